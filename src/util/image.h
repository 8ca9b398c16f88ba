#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vireo {

// Byte order of the four bytes of a pixel. The fourth byte is alpha or padding and is never used
// for colour.
enum class PixelLayout { rgba, bgrx };

// 8-bit pixels, row after row from the top; a row is `stride` bytes (at least width × 4).
struct Image {
    int width = 0;
    int height = 0;
    std::size_t stride = 0;
    PixelLayout layout = PixelLayout::rgba;
    std::vector<std::uint8_t> pixels;

    const std::uint8_t* row(int y) const { return pixels.data() + static_cast<std::size_t>(y) * stride; }
};

}  // namespace vireo
