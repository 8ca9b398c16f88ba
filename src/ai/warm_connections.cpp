/*
 * Builds the chat and transcription URLs from a checked configuration, then has the HTTP client
 * warm them in turn, stopping at the first failure.
 */
#include "ai/warm_connections.h"

#include <vector>

#include "ai/service_urls.h"

namespace vireo {
namespace {

constexpr char k_warm_failed[] = "无法预先连接 AI 服务：";

}  // namespace

std::expected<void, std::string> warm_service_connections(const AiServices& services, const ApiConfig& config) {
    if (auto valid = validate_service_config(config); !valid)
        return std::unexpected(valid.error());
    auto client = services.http();
    if (!client)
        return std::unexpected(client.error());
    std::vector<std::string> urls;
    // Both URLs are built before the first connection, so a bad one fails with nothing opened. The
    // loop variable is a copy, which is why its string can be moved out.
    for (auto url : {chat_completions_url(config.endpoint), transcriptions_url(config.endpoint)}) {
        if (!url)
            return std::unexpected(url.error());
        urls.push_back(std::move(*url));
    }
    // Requests to one origin share its connections: the client counts those already open.
    for (const auto& url : urls) {
        if (auto warmed = (*client)->warm(url, k_warm_connections_per_origin); !warmed)
            return std::unexpected(k_warm_failed + warmed.error());
    }
    return {};
}

}  // namespace vireo
