#pragma once

#include <cstdint>
#include <vector>

#include "util/image.h"

namespace vireo {

// The picture's brightness, one byte a pixel, rows of exactly `width` bytes: what text
// recognition reads, whatever the capture's byte order.
std::vector<std::uint8_t> grey_pixels(const Image& image);

}  // namespace vireo
