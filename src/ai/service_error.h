#pragma once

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

bool is_success_status(long status);

// Sends a request whose answer is one JSON document and reads it: no answer at all fails with
// `failed_prefix` + the client's text, a non-success status with `service_error_text`, a body
// that breaks off or is not JSON with `not_json_prefix` + the cause, and a request stopped through
// its abort flag with k_answer_stopped.
std::expected<nlohmann::json, std::string> exchange_json(const HttpClient& client, const HttpRequest& request,
                                                         std::string_view failed_prefix,
                                                         std::string_view not_json_prefix);

}  // namespace vireo
