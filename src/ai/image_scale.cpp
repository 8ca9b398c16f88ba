#include "ai/image_scale.h"

#include <algorithm>
#include <cmath>
#include <thread>

namespace vireo {
namespace {

// The source positions and normalised weights that make up one output coordinate.
struct Taps {
    int first = 0;
    std::vector<float> weights;
};

std::vector<Taps> filter_taps(int source_size, int target_size) {
    double ratio = static_cast<double>(source_size) / target_size;
    double scale = std::max(ratio, 1.0);
    double support = scale;  // the triangle reaches one (scaled) source pixel each way
    std::vector<Taps> taps(target_size);
    for (int out = 0; out < target_size; ++out) {
        double centre = (out + 0.5) * ratio;
        int left = std::clamp(static_cast<int>(std::floor(centre - support)), 0, source_size - 1);
        int right = std::clamp(static_cast<int>(std::ceil(centre + support)), left + 1, source_size);
        std::vector<double> weights;
        double sum = 0;
        for (int i = left; i < right; ++i) {
            double distance = std::abs((i + 0.5 - centre) / scale);
            double weight = distance < 1.0 ? 1.0 - distance : 0.0;
            weights.push_back(weight);
            sum += weight;
        }
        taps[out].first = left;
        for (double weight : weights)
            taps[out].weights.push_back(static_cast<float>(sum > 0 ? weight / sum : 0.0));
    }
    return taps;
}

std::uint8_t to_byte(float value) {
    // std::round rounds halves away from zero.
    return static_cast<std::uint8_t>(std::clamp(std::round(value), 0.0f, 255.0f));
}

void scale_rows(const Image& source, Image& target, const std::vector<Taps>& rows, const std::vector<Taps>& columns,
                int first_row, int end_row) {
    const std::size_t row_values = static_cast<std::size_t>(source.width) * 4;
    std::vector<float> column_sums(row_values);
    for (int y = first_row; y < end_row; ++y) {
        // Vertical pass for one output row, kept fractional.
        std::fill(column_sums.begin(), column_sums.end(), 0.0f);
        const Taps& row_taps = rows[y];
        for (std::size_t k = 0; k < row_taps.weights.size(); ++k) {
            const float weight = row_taps.weights[k];
            const std::uint8_t* in = source.row(row_taps.first + static_cast<int>(k));
            for (std::size_t i = 0; i < row_values; ++i)
                column_sums[i] += weight * static_cast<float>(in[i]);
        }
        // Horizontal pass over the fractional row.
        std::uint8_t* out = target.pixels.data() + static_cast<std::size_t>(y) * target.stride;
        for (int x = 0; x < target.width; ++x) {
            const Taps& column_taps = columns[x];
            const float* in = column_sums.data() + static_cast<std::size_t>(column_taps.first) * 4;
            float c0 = 0, c1 = 0, c2 = 0;
            for (std::size_t k = 0; k < column_taps.weights.size(); ++k) {
                const float weight = column_taps.weights[k];
                c0 += weight * in[k * 4];
                c1 += weight * in[k * 4 + 1];
                c2 += weight * in[k * 4 + 2];
            }
            std::uint8_t* pixel = out + static_cast<std::size_t>(x) * 4;
            pixel[0] = to_byte(c0);
            pixel[1] = to_byte(c1);
            pixel[2] = to_byte(c2);
            pixel[3] = 255;
        }
    }
}

}  // namespace

std::pair<int, int> scaled_size(int width, int height, int max_side) {
    int longest = std::max(width, height);
    if (longest <= max_side)
        return {width, height};
    double factor = static_cast<double>(max_side) / longest;
    auto side = [&](int size) { return std::max(1, static_cast<int>(std::round(size * factor))); };
    return {side(width), side(height)};
}

Image scale_image(const Image& source, int width, int height) {
    Image target{.width = width,
                 .height = height,
                 .stride = static_cast<std::size_t>(width) * 4,
                 .layout = source.layout,
                 .pixels = std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4)};
    auto rows = filter_taps(source.height, height);
    auto columns = filter_taps(source.width, width);

    // Rows are independent: large images are split between two threads.
    unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 2u);
    if (static_cast<long>(width) * height < 256L * 256)
        threads = 1;
    int split = height / static_cast<int>(threads);
    std::vector<std::jthread> helpers;
    for (unsigned t = 1; t < threads; ++t) {
        int first = split * static_cast<int>(t);
        int end = t + 1 == threads ? height : first + split;
        helpers.emplace_back([&, first, end] { scale_rows(source, target, rows, columns, first, end); });
    }
    scale_rows(source, target, rows, columns, 0, threads > 1 ? split : height);
    return target;
}

}  // namespace vireo
