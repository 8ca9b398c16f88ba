/*
 * Extracts one text field from a JSON body and hands out a shared HTTP client, with failures
 * returned as text.
 */
#include "updates/client_config.h"

#include "updates/json_record.h"

namespace vireo {

std::expected<ClientConfig, std::string> decode_client_config(std::string_view body) {
    auto record = JsonRecord::parse(body, {"mockBaseUrl"});
    if (!record)
        return std::unexpected(record.error());
    auto mock_base_url = record->text("mockBaseUrl");
    if (!mock_base_url)
        return std::unexpected(mock_base_url.error());
    return ClientConfig{.mockBaseUrl = std::move(*mock_base_url)};
}

std::expected<std::shared_ptr<const HttpClient>, std::string> service_http_client() {
    // Initialised once, even when threads race to make the first call; a failure is kept too, so
    // later calls return it without retrying.
    static const auto outcome = [] {
        auto client = HttpClient::create(
            {.connect_timeout = std::chrono::seconds(8), .request_timeout = std::chrono::seconds(12)});
        if (!client)
            client = std::unexpected("无法创建授权网络客户端：" + client.error());
        return client;
    }();
    return outcome;
}

}  // namespace vireo
