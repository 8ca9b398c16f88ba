#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "ai/http_client.h"

namespace vireo {

// Why a GET did not yield a body, in the order in which the endpoints report it.
struct FetchFailure {
    enum class Kind {
        no_response,      // no final response head arrived (also when a redirect's target failed)
        status,           // the final status is outside 200-299, whether or not its body arrived whole
        too_large,        // the body was announced or arrived larger than the limit
        body_unreadable,  // a success head arrived, then the body broke off or timed out
    };
    Kind kind;
    long status = 0;
    std::string detail;  // the transfer's own text for no_response and body_unreadable
};

// GETs `url` (redirects followed) and reads the whole body of a success response. A failure
// status ends the transfer without reading its body.
//
// Small documents (the update manifest, the client configuration) are read with this bound.
inline constexpr std::uint64_t k_max_document_bytes = std::uint64_t{1} << 20;
std::expected<std::string, FetchFailure> fetch_body(const HttpClient& client, const std::string& url,
                                                    std::optional<std::uint64_t> max_body_bytes = std::nullopt);

}  // namespace vireo
