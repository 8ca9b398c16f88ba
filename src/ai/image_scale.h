#pragma once

#include <utility>

#include "util/image.h"

namespace vireo {

inline constexpr int k_max_image_side = 1600;

// The size a screenshot is sent at: the longer side at most `max_side`, the aspect kept.
std::pair<int, int> scaled_size(int width, int height, int max_side = k_max_image_side);

// Resamples with a triangle filter whose radius grows with the reduction, so every output pixel
// averages all the source pixels it covers: vertically first into fractional values, then
// horizontally, rounding halves away from zero at the end. Keeps the layout; the fourth byte of
// the result is 255.
Image scale_image(const Image& source, int width, int height);

}  // namespace vireo
