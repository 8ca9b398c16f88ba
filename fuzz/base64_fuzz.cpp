#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "util/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span<const std::uint8_t> bytes(data, size);
    // Any bytes survive encoding and strict decoding unchanged.
    std::string encoded = vireo::base64_encode(bytes);
    auto back = vireo::base64_decode_strict(encoded);
    if (!back || !std::equal(back->begin(), back->end(), bytes.begin(), bytes.end()))
        std::abort();

    // The strict decoder accepts only canonical text, so whatever it accepts encodes back to the
    // very same text; whatever it refuses carries a reason.
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto decoded = vireo::base64_decode_strict(text);
    if (decoded) {
        if (vireo::base64_encode(*decoded) != text)
            std::abort();
    } else if (decoded.error().empty()) {
        std::abort();
    }
    return 0;
}
