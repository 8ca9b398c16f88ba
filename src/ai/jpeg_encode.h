#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "util/image.h"

namespace vireo {

inline constexpr int k_screenshot_quality = 82;

// Baseline JPEG, three YCbCr components without chroma subsampling, the standard quantisation
// tables scaled for `quality`; the fourth byte of each pixel is dropped. The error is the
// encoder's own description.
std::expected<std::vector<std::uint8_t>, std::string> encode_jpeg(const Image& image, int quality);

}  // namespace vireo
