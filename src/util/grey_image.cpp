#include "util/grey_image.h"

#include <cstddef>

namespace vireo {

std::vector<std::uint8_t> grey_pixels(const Image& image) {
    const auto width = static_cast<std::size_t>(image.width);
    std::vector<std::uint8_t> grey(width * static_cast<std::size_t>(image.height));
    // Offsets of red and blue in a pixel; green is always the second byte.
    const std::size_t red = image.layout == PixelLayout::rgba ? 0 : 2;
    const std::size_t blue = 2 - red;
    for (int y = 0; y < image.height; ++y) {
        const std::uint8_t* pixel = image.row(y);
        std::uint8_t* out = grey.data() + static_cast<std::size_t>(y) * width;
        for (std::size_t x = 0; x < width; ++x, pixel += 4) {
            // ITU-R BT.601 luma in fixed point: 0.299 R + 0.587 G + 0.114 B.
            out[x] = static_cast<std::uint8_t>((77 * pixel[red] + 150 * pixel[1] + 29 * pixel[blue] + 128) >> 8);
        }
    }
    return grey;
}

}  // namespace vireo
