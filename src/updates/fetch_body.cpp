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
    long failed_status = 0;
    std::string body;
    auto collect = [&](long status, std::string_view chunk) {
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
    auto response = client.exchange({.url = url, .max_body_bytes = max_body_bytes}, collect);
    if (failed_status != 0)
        return std::unexpected(FetchFailure{.kind = FetchFailure::Kind::status, .status = failed_status});
    if (!response) {
        // The failure's status is that of a final response head that had arrived: the body broke
        // off, possibly before its first byte. An error status still counts as that status.
        const HttpFailure& failure = response.error();
        if (failure.status == 0)
            return std::unexpected(FetchFailure{.kind = FetchFailure::Kind::no_response, .detail = failure.detail});
        if (!is_success(failure.status))
            return std::unexpected(FetchFailure{.kind = FetchFailure::Kind::status, .status = failure.status});
        return std::unexpected(FetchFailure{
            .kind = FetchFailure::Kind::body_unreadable, .status = failure.status, .detail = failure.detail});
    }
    if (!is_success(response->status))
        return std::unexpected(FetchFailure{.kind = FetchFailure::Kind::status, .status = response->status});
    if (response->body_too_large)
        return std::unexpected(FetchFailure{.kind = FetchFailure::Kind::too_large, .status = response->status});
    return body;
}

}  // namespace vireo
