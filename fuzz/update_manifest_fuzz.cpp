#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "updates/update_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view body(reinterpret_cast<const char*>(data), size);
    auto manifest = vireo::decode_update_manifest(body);
    if (!manifest) {
        if (manifest.error().empty())
            std::abort();
        return 0;
    }
    // A decoded manifest is passed on to the page as JSON: writing it must not throw, and what
    // is written decodes to the same manifest.
    vireo::Json written = *manifest;
    auto again = vireo::decode_update_manifest(written.dump());
    if (!again || again->version != manifest->version || again->publishedAt != manifest->publishedAt ||
        again->notes != manifest->notes || again->url != manifest->url || again->sha256 != manifest->sha256 ||
        again->size != manifest->size)
        std::abort();
    // The checks that follow decoding take any text.
    (void)vireo::is_sha256_hex(manifest->sha256);
    return 0;
}
