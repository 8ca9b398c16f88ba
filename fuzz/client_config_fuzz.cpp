#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "updates/client_config.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view body(reinterpret_cast<const char*>(data), size);
    auto config = vireo::decode_client_config(body);
    if (!config) {
        if (config.error().empty())
            std::abort();
        return 0;
    }
    // What the decoder accepts is a JSON object whose `mockBaseUrl` is that very string...
    auto plain = nlohmann::json::parse(body, nullptr, false);
    if (!plain.is_object() || !plain.contains("mockBaseUrl") || plain["mockBaseUrl"] != config->mockBaseUrl)
        std::abort();
    // ...and the value written back out decodes to itself.
    auto again = vireo::decode_client_config(nlohmann::json{{"mockBaseUrl", config->mockBaseUrl}}.dump());
    if (!again || again->mockBaseUrl != config->mockBaseUrl)
        std::abort();
    return 0;
}
