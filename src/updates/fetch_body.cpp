#include "updates/fetch_body.h"

#include <algorithm>

namespace vireo {
namespace {

bool is_success(long status) {
    return status >= 200 && status <= 299;
}

}  // namespace

std::expected<std::string, FetchFailure> fetch_body(const HttpClient& client, const std::string& url,
                                                    std::optional<std::uint64_t> max_body_bytes) {
    // The sink sees the final response's status with its first bytes: that is how a failure while
    // reading the body is told apart from a failure to get any response.
    bool body_started = false;
    long failed_status = 0;
    std::string body;
    auto collect = [&](long status, std::string_view chunk) {
        body_started = true;
        if (!is_success(status)) {
            failed_status = status;
            return false;
        }
        // Grow as usual but never past the limit: at 512 MiB a doubling would reserve 1 GiB.
        if (max_body_bytes && body.size() + chunk.size() > body.capacity()) {
            std::uint64_t wanted = std::max<std::uint64_t>(body.capacity() * 2, body.size() + chunk.size());
            body.reserve(std::min(wanted, *max_body_bytes));
        }
        body.append(chunk);
        return true;
    };
    auto response = client.send({.url = url, .max_body_bytes = max_body_bytes}, collect);
    if (failed_status != 0)
        return std::unexpected(FetchFailure{.kind = FetchFailure::Kind::status, .status = failed_status});
    if (!response) {
        auto kind = body_started ? FetchFailure::Kind::body_unreadable : FetchFailure::Kind::no_response;
        return std::unexpected(FetchFailure{.kind = kind, .detail = response.error()});
    }
    if (!is_success(response->status))
        return std::unexpected(FetchFailure{.kind = FetchFailure::Kind::status, .status = response->status});
    if (response->body_too_large)
        return std::unexpected(FetchFailure{.kind = FetchFailure::Kind::too_large, .status = response->status});
    return body;
}

}  // namespace vireo
