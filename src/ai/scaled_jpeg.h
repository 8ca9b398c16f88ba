#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "util/image.h"

namespace vireo {

// Output rows scaled together before the encoder may take them; two rows of 8 × 8 blocks.
inline constexpr int k_scaled_band_rows = 16;

// `encode_jpeg(scale_image(source, width, height), quality)`, byte for byte, in less time: bands
// of rows are scaled on two threads while the encoder already compresses the finished ones. An
// image already of that size is encoded as it is.
std::expected<std::vector<std::uint8_t>, std::string> scale_and_encode_jpeg(const Image& source, int width, int height,
                                                                            int quality);

}  // namespace vireo
