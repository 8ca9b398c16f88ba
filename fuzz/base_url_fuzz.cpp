#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include <curl/curl.h>

#include "ai/role_service.h"
#include "ai/service_urls.h"

namespace {

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// The authority the HTTP client will connect to, as libcurl itself parses the base URL.
std::string connected_host(const std::string& base) {
    std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
    if (!url || curl_url_set(url.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK)
        return {};
    char* host = nullptr;
    char* port = nullptr;
    if (curl_url_get(url.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK)
        return {};
    std::string authority = host;
    curl_free(host);
    if (curl_url_get(url.get(), CURLUPART_PORT, &port, 0) == CURLUE_OK) {
        authority += std::string(":") + port;
        curl_free(port);
    }
    return authority;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view endpoint(reinterpret_cast<const char*>(data), size);
    auto base = vireo::normalize_base_url(endpoint);
    if (!base)
        return base.error() == vireo::k_base_url_error || base.error() == vireo::k_base_url_characters_error
                   ? 0
                   : (std::abort(), 0);
    // A base keeps its scheme and loses its trailing slashes, and the request URLs extend it. (An
    // endpoint with no host, such as "https:///chat/completions", keeps only "https:" and then
    // fails at the request with the HTTP client's own text.)
    if (!base->starts_with("http") || base->ends_with("/"))
        std::abort();
    vireo::ApiConfig config{.endpoint = std::string(endpoint), .model = "m", .visionModel = "v", .sttModel = "s"};
    auto target = vireo::service_target(config, vireo::Role::text);
    if (!target || target->base_url != *base || target->url("/chat/completions") != *base + "/chat/completions")
        std::abort();
    // A service may go without a key only when the host the request really reaches is private:
    // the host read from the base must never call a public host private.
    std::string reached = connected_host(*base);
    if (target->private_address && !reached.empty() && !vireo::is_private_host(reached))
        std::abort();
    return 0;
}
