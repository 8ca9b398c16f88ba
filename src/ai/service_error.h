#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "ai/http_client.h"

namespace vireo {

// "401 Unauthorized"; a code without a standard reason phrase gets "<unknown status code>".
std::string status_with_reason(long status);

// The text for an AI service answer whose status is not a success: status and the start of the
// body, exactly as the service sent it.
std::string service_error_text(long status, std::string_view body);

// The text for an error that the service reported inside a success response: its own reason,
// at most 800 characters of it.
std::string service_reported_error_text(std::string_view reason);

bool is_success_status(long status);

// Whole replies read into memory (the connection test, transcription) are bounded by this; a
// larger one fails with the command's not-JSON text and `k_reply_too_large`.
inline constexpr std::uint64_t k_max_reply_bytes = std::uint64_t{1} << 20;
inline constexpr char k_reply_too_large[] = "响应超过 1 MB 限制。";

// Sends a request whose answer is one JSON document and reads it: no answer at all fails with
// `failed_prefix` + the client's text, a non-success status with `service_error_text`, a body
// that breaks off, is too large or is not JSON with `not_json_prefix` + the cause, and a request
// stopped through its abort flag with k_answer_stopped.
std::expected<nlohmann::json, std::string> exchange_json(const HttpClient& client, HttpRequest request,
                                                         std::string_view failed_prefix,
                                                         std::string_view not_json_prefix);

}  // namespace vireo
