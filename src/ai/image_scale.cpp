#include "ai/image_scale.h"

#include <algorithm>
#include <cmath>
#include <cstring>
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

// Four channels of one pixel, so that each step handles a whole pixel at once (SSE on x86-64).
using Pixel = float __attribute__((vector_size(16)));
using PixelBytes = std::uint8_t __attribute__((vector_size(4)));
using PixelInts = std::int32_t __attribute__((vector_size(16)));

Pixel load(const std::uint8_t* bytes) {
    PixelBytes raw;
    std::memcpy(&raw, bytes, sizeof raw);
    return __builtin_convertvector(raw, Pixel);
}

void store(std::uint8_t* bytes, Pixel value) {
    const Pixel zero = {0, 0, 0, 0};
    const Pixel top = {255, 255, 255, 255};
    value = value < zero ? zero : value;
    value = value > top ? top : value;
    // Non-negative by now, so adding one half and truncating rounds halves away from zero.
    PixelInts rounded = __builtin_convertvector(value + 0.5f, PixelInts);
    PixelBytes out = __builtin_convertvector(rounded, PixelBytes);
    out[3] = 255;
    std::memcpy(bytes, &out, sizeof out);
}

// Source rows converted to floating point once each, however many output rows use them. Output
// rows are made in order, so the rows in use slide down the image and a small ring suffices.
class RowCache {
public:
    RowCache(const Image& source, std::size_t capacity)
        : m_source(source),
          m_rows(capacity, std::vector<Pixel>(static_cast<std::size_t>(source.width))),
          m_held(capacity, -1) {}

    const Pixel* row(int y) {
        std::size_t slot = static_cast<std::size_t>(y) % m_rows.size();
        if (m_held[slot] != y) {
            const std::uint8_t* in = m_source.row(y);
            for (auto& pixel : m_rows[slot]) {
                pixel = load(in);
                in += 4;
            }
            m_held[slot] = y;
        }
        return m_rows[slot].data();
    }

private:
    const Image& m_source;
    std::vector<std::vector<Pixel>> m_rows;
    std::vector<int> m_held;
};

void scale_rows(const Image& source, Image& target, const std::vector<Taps>& rows, const std::vector<Taps>& columns,
                int first_row, int end_row) {
    const auto width = static_cast<std::size_t>(source.width);
    std::size_t most_taps = 1;
    for (int y = first_row; y < end_row; ++y)
        most_taps = std::max(most_taps, rows[static_cast<std::size_t>(y)].weights.size());
    RowCache cache(source, most_taps + 1);
    std::vector<Pixel> column_sums(width);
    std::vector<const Pixel*> inputs;
    for (int y = first_row; y < end_row; ++y) {
        // Vertical pass for one output row, kept fractional.
        const Taps& row_taps = rows[static_cast<std::size_t>(y)];
        inputs.clear();
        for (std::size_t k = 0; k < row_taps.weights.size(); ++k)
            inputs.push_back(cache.row(row_taps.first + static_cast<int>(k)));
        std::fill(column_sums.begin(), column_sums.end(), Pixel{0, 0, 0, 0});
        for (std::size_t k = 0; k < inputs.size(); ++k) {
            const float weight = row_taps.weights[k];
            const Pixel* in = inputs[k];
            for (std::size_t x = 0; x < width; ++x)
                column_sums[x] += weight * in[x];
        }
        // Horizontal pass over the fractional row.
        std::uint8_t* out = target.pixels.data() + static_cast<std::size_t>(y) * target.stride;
        for (std::size_t x = 0; x < static_cast<std::size_t>(target.width); ++x) {
            const Taps& column_taps = columns[x];
            const Pixel* in = column_sums.data() + column_taps.first;
            Pixel sum = {0, 0, 0, 0};
            for (std::size_t k = 0; k < column_taps.weights.size(); ++k)
                sum += column_taps.weights[k] * in[k];
            store(out + x * 4, sum);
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
