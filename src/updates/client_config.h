#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "ai/http_client.h"

namespace vireo {

// What the product's service tells the desktop client at "/api/client-config".
struct ClientConfig {
    std::string mockBaseUrl;
};

// Only `mockBaseUrl` is read: missing, repeated or not a string is an error; other keys are ignored.
std::expected<ClientConfig, std::string> decode_client_config(std::string_view body);

// Where a request gets its HTTP client; tests hand in clients with short timeouts.
using HttpClientProvider = std::function<std::expected<std::shared_ptr<const HttpClient>, std::string>()>;

// The client for the product's own service (8 s to connect, 12 s in all), built on first use; a
// failed build is held and reported as "无法创建授权网络客户端：" + why.
std::expected<std::shared_ptr<const HttpClient>, std::string> service_http_client();

}  // namespace vireo
