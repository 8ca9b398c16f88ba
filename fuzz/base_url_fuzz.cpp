#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ai/service_urls.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view endpoint(reinterpret_cast<const char*>(data), size);
    auto base = vireo::normalize_base_url(endpoint);
    if (!base)
        return base.error() == vireo::k_base_url_error ? 0 : (std::abort(), 0);
    // A base keeps its scheme and loses its trailing slashes, and the request URLs extend it. (An
    // endpoint with no host, such as "https:///chat/completions", keeps only "https:" and then
    // fails at the request with the HTTP client's own text.)
    if (!base->starts_with("http") || base->ends_with("/"))
        std::abort();
    auto chat = vireo::chat_completions_url(endpoint);
    if (!chat || *chat != *base + "/chat/completions")
        std::abort();
    return 0;
}
