#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "util/image.h"

namespace vireo {

inline constexpr int k_max_image_side = 1600;

// The size a screenshot is sent at: the longer side at most `max_side`, the aspect kept.
std::pair<int, int> scaled_size(int width, int height, int max_side = k_max_image_side);

// Resamples with a triangle filter whose radius grows with the reduction, so every output pixel
// averages all the source pixels it covers: vertically first into fractional values, then
// horizontally, rounding halves away from zero at the end. The work is split by output rows, so
// that callers can spread it over threads or hand finished rows on while the rest is being made.
class ImageScaler {
public:
    // Which source positions make up each output coordinate along one axis, and their weights in
    // fixed point, padded to an even count per coordinate.
    struct Taps {
        int count = 0;
        std::vector<int> first;
        std::vector<std::int16_t> weights;  // `count` per output coordinate
    };

    // `source` must outlive the scaler.
    ImageScaler(const Image& source, int width, int height);

    int width() const { return m_width; }
    int height() const { return m_height; }

    // Makes the output rows [first_row, end_row) into `out`, whose rows are `stride` bytes apart
    // (row `first_row` at `out`). Calls for different rows may run at the same time.
    void scale_rows(std::uint8_t* out, std::size_t stride, int first_row, int end_row) const;

private:
    const Image& m_source;
    int m_width;
    int m_height;
    Taps m_rows;
    Taps m_columns;
};

// The whole image at once, on up to two threads. Keeps the layout; the fourth byte of the result
// is 255.
Image scale_image(const Image& source, int width, int height);

}  // namespace vireo
