#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "util/image.h"

namespace vireo {

// A picture no screen comes near; a JPEG that claims more is refused before its pixels are made.
inline constexpr int k_max_decoded_side = 16384;
inline constexpr long k_max_decoded_pixels = 64L * 1024 * 1024;

// The pixels of a JPEG file, RGBA. The error is the decoder's own description.
std::expected<Image, std::string> decode_jpeg(std::span<const std::uint8_t> bytes);

}  // namespace vireo
