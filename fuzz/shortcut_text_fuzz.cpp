#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/linux/shortcut_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto parsed = vireo::parse_shortcut(text);
    if (parsed) {
        // A shortcut always names one key and only the four modifiers.
        if (parsed->keysym == 0 || (parsed->modifiers & ~0xFU) != 0)
            std::abort();
    } else if (parsed.error().empty()) {
        std::abort();
    }
    return 0;
}
