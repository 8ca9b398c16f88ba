#include "ai/warm_connections.h"

#include <vector>

#include "ai/role_service.h"

namespace vireo {
namespace {

constexpr char k_warm_failed[] = "无法预先连接 AI 服务：";

}  // namespace

std::expected<void, std::string> warm_service_connections(const AiServices& services, const ApiConfig& config) {
    auto text = service_target(config, Role::text);
    if (!text)
        return std::unexpected(text.error());
    auto client = services.http();
    if (!client)
        return std::unexpected(client.error());
    // Every role whose service is set up; one that is not yet fails when it is asked, not here.
    std::vector<std::string> urls{text->url("/chat/completions")};
    if (auto vision = service_target(config, Role::vision))
        urls.push_back(vision->url("/chat/completions"));
    if (auto speech = service_target(config, Role::speech))
        urls.push_back(speech->url("/audio/transcriptions"));
    // Requests to one origin share its connections: the client counts those already open.
    for (const auto& url : urls) {
        if (auto warmed = (*client)->warm(url, k_warm_connections_per_origin); !warmed)
            return std::unexpected(k_warm_failed + warmed.error());
    }
    return {};
}

}  // namespace vireo
