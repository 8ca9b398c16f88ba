#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace vireo {

// Byte order of the four bytes of a pixel. The fourth byte is alpha or padding and is never used
// for colour.
enum class PixelLayout { rgba, bgrx };

// Pixels that belong to someone else (a screen capture's shared memory, say), kept from being
// reused or freed for as long as `owner` is held.
struct LentPixels {
    std::shared_ptr<const void> owner;
    std::span<const std::uint8_t> bytes;
};

// 8-bit pixels, row after row from the top; a row is `stride` bytes (at least width × 4). The
// pixels are either the image's own or, when `lent` has an owner, read-only ones lent to it.
struct Image {
    int width = 0;
    int height = 0;
    std::size_t stride = 0;
    PixelLayout layout = PixelLayout::rgba;
    std::vector<std::uint8_t> pixels;
    LentPixels lent;

    std::span<const std::uint8_t> bytes() const {
        return lent.owner ? lent.bytes : std::span<const std::uint8_t>(pixels);
    }
    const std::uint8_t* row(int y) const { return bytes().data() + static_cast<std::size_t>(y) * stride; }
};

}  // namespace vireo
