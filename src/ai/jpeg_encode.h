#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <vector>

#include "util/image.h"

namespace vireo {

inline constexpr int k_screenshot_quality = 82;

// Baseline JPEG, three YCbCr components without chroma subsampling, the standard quantisation
// tables scaled for `quality`; the fourth byte of each pixel is dropped. The error is the
// encoder's own description.
std::expected<std::vector<std::uint8_t>, std::string> encode_jpeg(const Image& image, int quality);

// Gives the encoder row `row` (width × 4 bytes) when it needs it: once per row, from the top, each
// row readable until the encoding ends. Rows may still be in the making when encoding starts.
using JpegRowSource = std::function<const std::uint8_t*(int row)>;

// The same encoding, for pixels handed over row by row.
std::expected<std::vector<std::uint8_t>, std::string> encode_jpeg_rows(int width, int height, PixelLayout layout,
                                                                       int quality, const JpegRowSource& rows);

}  // namespace vireo
