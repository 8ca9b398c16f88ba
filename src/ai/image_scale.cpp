/*
 * Resizes images of four bytes per pixel in two separate passes, one per axis. For each axis a
 * table of source positions and fixed-point weights is built once; each output row is then a
 * weighted sum of source rows, kept in a 16-bit buffer, from which a second weighted sum across
 * columns makes the final bytes. Vector code takes the front of a row and returns how far it got,
 * and slower loops carry on from there, so the variants must round alike. The tables are only read
 * after construction, which lets the whole-image function give separate row ranges to two threads.
 */
#include "ai/image_scale.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
// Defined for every x86-64 build, even one not compiled for AVX2: the functions below enable the
// instructions through their target attribute, and a run-time check decides whether they are
// called.
#define VIREO_SCALE_AVX2 1
#endif

namespace vireo {
namespace {

// Weights are fractions of 2^14, so that a weight pair fits the 16-bit lanes of a multiply-add.
// Between the passes each value keeps 7 fractional bits: 255 × 2^7 still fits 16 bits, and the
// error of both steps stays far below the half level that rounding at the end could turn into a
// different byte.
constexpr int k_weight_bits = 14;
constexpr int k_between_bits = 7;
// The first pass drops 7 of the 14 weight bits; the second drops its own 14 and the 7 left over,
// 21 in all. A flat area of 200 becomes 200 × 16384 >> 7 = 25600 between the passes, and 25600 ×
// 16384 >> 21 = 200 at the end.
constexpr int k_vertical_shift = k_weight_bits - k_between_bits;
constexpr int k_horizontal_shift = k_weight_bits + k_between_bits;
constexpr std::int32_t k_weight_one = 1 << k_weight_bits;

// Builds the table for one axis; both sizes must be positive. Shrinking 4 pixels to 2 gives output
// 0 the centre 1.0 and a radius of 2, so source pixels 0, 1 and 2 weigh 0.75, 0.75 and 0.25 before
// they are divided by their sum.
ImageScaler::Taps filter_taps(int source_size, int target_size) {
    double ratio = static_cast<double>(source_size) / target_size;
    // When enlarging, the radius stays at one source pixel, which makes the filter plain linear
    // interpolation; a radius shrunk with the ratio could fall between two pixel centres and find
    // no weight.
    double scale = std::max(ratio, 1.0);
    double support = scale;  // the triangle reaches one (scaled) source pixel each way
    std::vector<int> firsts(static_cast<std::size_t>(target_size));
    std::vector<std::vector<std::int32_t>> quantised(static_cast<std::size_t>(target_size));
    int most = 1;
    for (int out = 0; out < target_size; ++out) {
        // Pixel centres lie at half positions, so the half is added before scaling and taken into
        // account again in the distance; without it the image would shift.
        double centre = (out + 0.5) * ratio;
        int left = std::clamp(static_cast<int>(std::floor(centre - support)), 0, source_size - 1);
        // The end is exclusive and at least one past `left`, so the window holds a pixel even at
        // the image's edge. Pixels cut off there are made up for by dividing by the sum.
        int right = std::clamp(static_cast<int>(std::ceil(centre + support)), left + 1, source_size);
        std::vector<double> weights;
        double sum = 0;
        for (int i = left; i < right; ++i) {
            double distance = std::abs((i + 0.5 - centre) / scale);
            double weight = distance < 1.0 ? 1.0 - distance : 0.0;
            weights.push_back(weight);
            sum += weight;
        }
        if (sum <= 0) {  // cannot happen while the radius is at least half a pixel; stay defined anyway
            weights.assign(1, 1.0);
            sum = 1;
        }
        // Source pixels outside the triangle cost time and add nothing.
        std::size_t begin = 0;
        std::size_t end = weights.size();
        // Rounding the window outwards takes in pixels at a distance of one or more. At equal
        // sizes output 1 sees the weights 0, 1, 0 and keeps only the middle one, so the pixel
        // passes unchanged. One weight is left in any case.
        while (end - begin > 1 && weights[begin] == 0)
            ++begin;
        while (end - begin > 1 && weights[end - 1] == 0)
            --end;
        auto& fixed = quantised[static_cast<std::size_t>(out)];
        std::int32_t total = 0;
        std::size_t largest = begin;
        for (std::size_t i = begin; i < end; ++i) {
            fixed.push_back(static_cast<std::int32_t>(std::lround(weights[i] / sum * k_weight_one)));
            total += fixed.back();
            // A strict comparison keeps the first of equal weights. The largest takes the rounding
            // error below because it changes least in proportion: 7022 + 7022 + 2341 = 16385 in
            // the 4 to 2 case, so the first becomes 7021.
            if (weights[i] > weights[largest])
                largest = i;
        }
        // The fixed-point weights must sum to exactly one, or flat areas would drift.
        fixed[largest - begin] += k_weight_one - total;
        // The position must move along with the trimmed zeros, since `fixed` starts at `begin`,
        // not at `left`.
        firsts[static_cast<std::size_t>(out)] = left + static_cast<int>(begin);
        most = std::max(most, static_cast<int>(fixed.size()));
    }
    ImageScaler::Taps taps;
    // Rounded up to even because the vector loops take weights in pairs: three taps become four.
    // Shorter lists keep zeros at their end, so the passes still read source values there, and
    // scale_rows must make those reads valid.
    taps.count = (most + 1) / 2 * 2;
    taps.first = std::move(firsts);
    taps.weights.assign(static_cast<std::size_t>(target_size) * static_cast<std::size_t>(taps.count), 0);
    for (std::size_t out = 0; out < quantised.size(); ++out) {
        for (std::size_t k = 0; k < quantised[out].size(); ++k)
            taps.weights[out * static_cast<std::size_t>(taps.count) + k] = static_cast<std::int16_t>(quantised[out][k]);
    }
    return taps;
}

// Two 16-bit weights side by side, as a multiply-add pairs them with two neighbouring values.
std::int32_t weight_pair_bits(const std::int16_t* weights) {
    // Going through the unsigned type keeps a sign extension of the first weight from overwriting
    // the second. Weights 3 and 5 give 5 × 65536 + 3 = 327683.
    return static_cast<std::int32_t>(static_cast<std::uint16_t>(weights[0]) |
                                     static_cast<std::uint32_t>(static_cast<std::uint16_t>(weights[1])) << 16);
}

#if defined(__SSE2__)
__m128i weight_pair(const std::int16_t* weights) {
    return _mm_set1_epi32(weight_pair_bits(weights));
}
#endif

#if defined(VIREO_SCALE_AVX2)
// The vertical sums of the plain version below, 32 bytes per step, for processors with AVX2.
// Widening 16 bytes to 16-bit lanes first keeps the results in order across the two 128-bit
// halves. Returns how many bytes it made.
__attribute__((target("avx2"))) std::size_t vertical_pass_avx2(const std::uint8_t* const* rows,
                                                               const std::int16_t* weights, int count,
                                                               std::size_t bytes, std::int16_t* between) {
    // Half of the divisor, 64 for a shift by 7, turns the truncating shift into rounding.
    const __m256i half = _mm256_set1_epi32(1 << (k_vertical_shift - 1));
    std::size_t x = 0;
    // Only whole blocks are taken, so no load reaches past `bytes`; the caller finishes the rest.
    for (; x + 32 <= bytes; x += 32) {
        __m256i sums[4] = {_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256(),
                           _mm256_setzero_si256()};
        // Rows are consumed two at a time, which relies on `count` being even: `rows[k + 1]` is
        // read without a check.
        for (int k = 0; k < count; k += 2) {
            const __m256i pair = _mm256_set1_epi32(weight_pair_bits(weights + k));
            for (std::size_t part = 0; part < 2; ++part) {
                const std::size_t at = x + part * 16;
                __m256i a = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k] + at)));
                __m256i b = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k + 1] + at)));
                __m256i& low = sums[part * 2];
                __m256i& high = sums[part * 2 + 1];
                // Interleaving puts each byte of row k beside the same byte of row k + 1, so one
                // multiply-add yields a × weight k + b × weight k + 1 in 32 bits. The unpack works
                // within each 128-bit half: `low` holds values 0-3 and 8-11, `high` 4-7 and 12-15.
                low = _mm256_add_epi32(low, _mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), pair));
                high = _mm256_add_epi32(high, _mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), pair));
            }
        }
        for (auto& sum : sums)
            sum = _mm256_srai_epi32(_mm256_add_epi32(sum, half), k_vertical_shift);
        // The pack also works per half and so undoes the split of the unpack, giving values 0 to
        // 15 in order. Its saturation never bites: the largest value is 255 × 128 = 32640.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(between + x), _mm256_packs_epi32(sums[0], sums[1]));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(between + x + 16), _mm256_packs_epi32(sums[2], sums[3]));
    }
    return x;
}

// The horizontal pass below for two output pixels at a time, one in each 128-bit half. Returns how
// many pixels it made.
__attribute__((target("avx2"))) int horizontal_pass_avx2(const std::int16_t* between, const ImageScaler::Taps& columns,
                                                         int width, std::uint8_t* out) {
    const int count = columns.count;
    const __m256i half = _mm256_set1_epi32(1 << (k_horizontal_shift - 1));
    int x = 0;
    // With an odd width the last pixel is left to the caller's loop.
    for (; x + 2 <= width; x += 2) {
        const std::int16_t* left = between + static_cast<std::size_t>(columns.first[static_cast<std::size_t>(x)]) * 4;
        const std::int16_t* right =
            between + static_cast<std::size_t>(columns.first[static_cast<std::size_t>(x) + 1]) * 4;
        const std::int16_t* weights =
            columns.weights.data() + static_cast<std::size_t>(x) * static_cast<std::size_t>(count);
        __m256i sum = _mm256_setzero_si256();
        for (int k = 0; k < count; k += 2, left += 8, right += 8) {
            __m256i two =
                _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(left))),
                                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(right)), 1);
            // Each half holds two neighbouring pixels; shifting by 8 bytes brings the second over
            // the first, so that equal channels lie side by side for the multiply-add.
            __m256i paired = _mm256_unpacklo_epi16(two, _mm256_srli_si256(two, 8));
            // The low half gets the weights of output pixel x, the high half those of x + 1, which
            // start `count` entries later.
            __m256i pairs = _mm256_inserti128_si256(_mm256_set1_epi32(weight_pair_bits(weights + k)),
                                                    _mm_set1_epi32(weight_pair_bits(weights + count + k)), 1);
            sum = _mm256_add_epi32(sum, _mm256_madd_epi16(paired, pairs));
        }
        sum = _mm256_srai_epi32(_mm256_add_epi32(sum, half), k_horizontal_shift);
        // Narrowing to 16 bits and then to unsigned bytes also clamps to 0-255. The four channels
        // end up in the lowest four bytes of each half.
        __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(sum, sum), sum);
        // On this little-endian processor the top byte of the word is the pixel's fourth byte, so
        // the computed value there is replaced by 255.
        std::uint32_t pixels[2] = {
            static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm256_castsi256_si128(bytes))) | 0xFF000000u,
            static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm256_extracti128_si256(bytes, 1))) | 0xFF000000u};
        std::memcpy(out + static_cast<std::size_t>(x) * 4, pixels, sizeof pixels);
    }
    return x;
}

// Set during static initialisation; until then it reads as false, which merely selects the slower
// loops with the same results.
const bool k_has_avx2 = __builtin_cpu_supports("avx2");
#endif

// One output row's vertical pass over every byte of the source rows (all four channels).
void vertical_pass(const std::uint8_t* const* rows, const std::int16_t* weights, int count, std::size_t bytes,
                   std::int16_t* between) {
    // Shared by the three stages, each starting where the one before stopped. For 120 bytes AVX2
    // makes 96, SSE2 the next 16 and the plain loop the last 8.
    std::size_t x = 0;
#if defined(VIREO_SCALE_AVX2)
    if (k_has_avx2)
        x = vertical_pass_avx2(rows, weights, count, bytes, between);
#endif
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i half = _mm_set1_epi32(1 << (k_vertical_shift - 1));
    for (; x + 16 <= bytes; x += 16) {
        __m128i sums[4] = {zero, zero, zero, zero};
        for (int k = 0; k < count; k += 2) {
            const __m128i pair = weight_pair(weights + k);
            __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k] + x));
            __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k + 1] + x));
            // Bytes of the two rows are interleaved first and widened with zeros afterwards, which
            // gives the same pairs as the AVX2 version, already in order.
            __m128i low = _mm_unpacklo_epi8(a, b);
            __m128i high = _mm_unpackhi_epi8(a, b);
            sums[0] = _mm_add_epi32(sums[0], _mm_madd_epi16(_mm_unpacklo_epi8(low, zero), pair));
            sums[1] = _mm_add_epi32(sums[1], _mm_madd_epi16(_mm_unpackhi_epi8(low, zero), pair));
            sums[2] = _mm_add_epi32(sums[2], _mm_madd_epi16(_mm_unpacklo_epi8(high, zero), pair));
            sums[3] = _mm_add_epi32(sums[3], _mm_madd_epi16(_mm_unpackhi_epi8(high, zero), pair));
        }
        for (auto& sum : sums)
            sum = _mm_srai_epi32(_mm_add_epi32(sum, half), k_vertical_shift);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(between + x), _mm_packs_epi32(sums[0], sums[1]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(between + x + 8), _mm_packs_epi32(sums[2], sums[3]));
    }
#endif
    // Handles the tail, or the whole row without SSE2, and defines the arithmetic the vector
    // versions must match.
    for (; x < bytes; ++x) {
        std::int32_t sum = 0;
        for (int k = 0; k < count; ++k)
            sum += weights[k] * rows[k][x];
        between[x] = static_cast<std::int16_t>((sum + (1 << (k_vertical_shift - 1))) >> k_vertical_shift);
    }
}

// One output row's horizontal pass; every sum is non-negative, so adding one half before the
// shift rounds halves away from zero.
void horizontal_pass(const std::int16_t* between, const ImageScaler::Taps& columns, int width, std::uint8_t* out) {
    const int count = columns.count;
    int x = 0;
#if defined(VIREO_SCALE_AVX2)
    if (k_has_avx2)
        x = horizontal_pass_avx2(between, columns, width, out);
#endif
    for (; x < width; ++x) {
        // Positions count pixels, while the buffer holds four values for each, hence the factor.
        const std::int16_t* in = between + static_cast<std::size_t>(columns.first[static_cast<std::size_t>(x)]) * 4;
        const std::int16_t* weights =
            columns.weights.data() + static_cast<std::size_t>(x) * static_cast<std::size_t>(count);
#if defined(__SSE2__)
        __m128i sum = _mm_setzero_si128();
        const std::int16_t* pixels = in;
        for (int k = 0; k < count; k += 2, pixels += 8) {
            // Two neighbouring pixels, channel by channel side by side: c0 c0' c1 c1' c2 c2' c3 c3'.
            __m128i two = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels));
            __m128i paired = _mm_unpacklo_epi16(two, _mm_srli_si128(two, 8));
            sum = _mm_add_epi32(sum, _mm_madd_epi16(paired, weight_pair(weights + k)));
        }
        sum = _mm_srai_epi32(_mm_add_epi32(sum, _mm_set1_epi32(1 << (k_horizontal_shift - 1))), k_horizontal_shift);
        __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(sum, sum), sum);
        std::uint32_t pixel = static_cast<std::uint32_t>(_mm_cvtsi128_si32(bytes)) | 0xFF000000u;
        std::memcpy(out + static_cast<std::size_t>(x) * 4, &pixel, 4);
#else
        // Only three channels are summed, as the fourth is written as 255 regardless.
        for (int c = 0; c < 3; ++c) {
            std::int32_t sum = 0;
            for (int k = 0; k < count; ++k)
                sum += weights[k] * in[k * 4 + c];
            sum = (sum + (1 << (k_horizontal_shift - 1))) >> k_horizontal_shift;
            out[static_cast<std::size_t>(x) * 4 + c] = static_cast<std::uint8_t>(std::clamp(sum, 0, 255));
        }
        out[static_cast<std::size_t>(x) * 4 + 3] = 255;
#endif
    }
}

}  // namespace

// Never enlarges. 3840x2160 with a limit of 1600 gives 1600x900; a 5000x1 strip would round to a
// height of 0 and is held at 1.
std::pair<int, int> scaled_size(int width, int height, int max_side) {
    int longest = std::max(width, height);
    if (longest <= max_side)
        return {width, height};
    double factor = static_cast<double>(max_side) / longest;
    auto side = [&](int size) { return std::max(1, static_cast<int>(std::round(size * factor))); };
    return {side(width), side(height)};
}

// Both tables are computed here once, so scale_rows only reads them. The sizes of the source and
// the target must be positive.
ImageScaler::ImageScaler(const Image& source, int width, int height)
    : m_source(source),
      m_width(width),
      m_height(height),
      m_rows(filter_taps(source.height, height)),
      m_columns(filter_taps(source.width, width)) {}

// The working buffers belong to the call, so concurrent calls share nothing they write, provided
// their output rows differ.
void ImageScaler::scale_rows(std::uint8_t* out, std::size_t stride, int first_row, int end_row) const {
    // Counts the pixels alone, not the source's stride, so padding at the end of a source row is
    // never scaled.
    const auto bytes = static_cast<std::size_t>(m_source.width) * 4;
    // Padded past the last source pixel: a tap pair may reach one pixel further than the image, and
    // taps padded to the common count further still; their weights are zero.
    std::vector<std::int16_t> between(bytes + static_cast<std::size_t>(m_columns.count + 2) * 4, 0);
    std::vector<const std::uint8_t*> rows(static_cast<std::size_t>(m_rows.count));
    for (int y = first_row; y < end_row; ++y) {
        const int first = m_rows.first[static_cast<std::size_t>(y)];
        // Padded taps can point below the image; they are given the last row, whose zero weight
        // there adds nothing. With 4 rows shrunk to 2, output row 1 starts at 1 with four taps,
        // and its fourth, row 4, becomes row 3.
        for (int k = 0; k < m_rows.count; ++k)
            rows[static_cast<std::size_t>(k)] = m_source.row(std::min(first + k, m_source.height - 1));
        vertical_pass(rows.data(), m_rows.weights.data() + static_cast<std::size_t>(y) * m_rows.count, m_rows.count,
                      bytes, between.data());
        horizontal_pass(between.data(), m_columns, m_width, out + static_cast<std::size_t>(y - first_row) * stride);
    }
}

Image scale_image(const Image& source, int width, int height) {
    Image target{.width = width,
                 .height = height,
                 .stride = static_cast<std::size_t>(width) * 4,
                 .layout = source.layout,
                 .pixels = std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4)};
    ImageScaler scaler(source, width, height);
    auto scale = [&](int first, int end) {
        scaler.scale_rows(target.pixels.data() + static_cast<std::size_t>(first) * target.stride, target.stride, first,
                          end);
    };

    // Rows are independent: large images are split between two threads.
    unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 2u);
    // Small results are not worth starting a thread for; the product is widened first so that it
    // is not computed in int.
    if (static_cast<long>(width) * height < 256L * 256)
        threads = 1;
    int split = height / static_cast<int>(threads);
    std::vector<std::jthread> helpers;
    for (unsigned t = 1; t < threads; ++t) {
        int first = split * static_cast<int>(t);
        // The last range takes the remainder: a height of 901 splits into rows 0-449 for the
        // caller and 450-900 for the helper.
        int end = t + 1 == threads ? height : first + split;
        // The bounds are copied because they are locals of this loop turn, which ends while the
        // thread may still be running.
        helpers.emplace_back([&, first, end] { scale(first, end); });
    }
    scale(0, threads > 1 ? split : height);
    return target;
}

}  // namespace vireo
