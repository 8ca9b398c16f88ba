/*
 * Sends requests that expect one JSON document and words the errors of AI services.
 * `exchange_json` sorts each outcome into a stop, a missing answer, an error status, an unreadable
 * body or parsed JSON. The texts for error statuses come from `service_error_text`, which joins
 * the code, its reason phrase and an excerpt of the body.
 */
#include "ai/service_error.h"

#include <algorithm>
#include <utility>

#include "ai/request_stop.h"
#include "util/text.h"

namespace vireo {
namespace {

// Keeps a long error page from filling the message; it applies to bodies and to reported reasons
// alike.
constexpr std::size_t k_body_excerpt_chars = 800;

// The reason phrases of the IANA HTTP status code registry.
constexpr std::pair<long, std::string_view> k_reasons[] = {
    {100, "Continue"},
    {101, "Switching Protocols"},
    {102, "Processing"},
    {103, "Early Hints"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {207, "Multi-Status"},
    {208, "Already Reported"},
    {226, "IM Used"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Content Too Large"},
    {414, "URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Content"},
    {423, "Locked"},
    {424, "Failed Dependency"},
    {425, "Too Early"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {506, "Variant Also Negotiates"},
    {507, "Insufficient Storage"},
    {508, "Loop Detected"},
    {510, "Not Extended"},
    {511, "Network Authentication Required"},
};

}  // namespace

// The fallback covers codes missing from the table, so 418 gives "418 <unknown status code>".
std::string status_with_reason(long status) {
    auto found = std::ranges::find(k_reasons, status, &std::pair<long, std::string_view>::first);
    std::string_view reason = found != std::end(k_reasons) ? found->second : "<unknown status code>";
    return std::to_string(status) + " " + std::string(reason);
}

// The body may hold any bytes, so it is made valid UTF-8 before it is cut by characters. An empty
// body leaves the text ending after the colon.
std::string service_error_text(long status, std::string_view body) {
    std::string text = to_valid_utf8(body);
    return "AI 接口返回 " + status_with_reason(status) + "：" + std::string(first_chars(text, k_body_excerpt_chars));
}

std::string service_reported_error_text(std::string_view reason) {
    std::string text = to_valid_utf8(reason);
    return "AI 接口返回错误：" + std::string(first_chars(text, k_body_excerpt_chars));
}

// Covers the whole 2xx range, so 204 counts as success; in `exchange_json` its empty body then
// fails as not JSON.
bool is_success_status(long status) {
    return status >= 200 && status <= 299;
}

std::expected<nlohmann::json, std::string> exchange_json(const HttpClient& client, HttpRequest request,
                                                         std::string_view failed_prefix,
                                                         std::string_view not_json_prefix) {
    // A limit set by the caller stands; only a request without one gets the default.
    if (!request.max_body_bytes)
        request.max_body_bytes = k_max_reply_bytes;
    auto response = client.exchange(request);
    if (!response) {
        // Comes before the status checks, so that a stop is reported as a stop and not as a failed
        // connection.
        if (response.error().aborted)
            return std::unexpected(std::string(k_answer_stopped));
        long status = response.error().status;
        // Without a status, the client's own text is all there is to report. A 401 whose body
        // broke off is still reported as 401, with no excerpt; a 200 that broke off counts as an
        // unreadable document.
        if (status == 0)
            return std::unexpected(std::string(failed_prefix) + response.error().detail);
        if (!is_success_status(status))
            return std::unexpected(service_error_text(status, ""));
        return std::unexpected(std::string(not_json_prefix) + response.error().detail);
    }
    // Tested before the size, so that an oversized error reply still shows its status and the
    // start of its body.
    if (!is_success_status(response->status))
        return std::unexpected(service_error_text(response->status, response->body));
    if (response->body_too_large)
        return std::unexpected(std::string(not_json_prefix) + k_reply_too_large);
    // The parser throws on malformed text; catching it here keeps every JSON failure in the
    // returned error.
    try {
        return nlohmann::json::parse(response->body);
    } catch (const nlohmann::json::exception& error) {
        return std::unexpected(std::string(not_json_prefix) + error.what());
    }
}

}  // namespace vireo
