/*
 * Checks how scaled_size picks a target size and how scale_image resamples to one. Noise images go
 * through both scale_image and reference_scale, a slow version in double precision, and no byte
 * may differ by more than one. The final tests need no reference, since their results can be
 * worked out by hand. The random source has a fixed seed, so a failure repeats.
 */
#include "ai/image_scale.h"

#include <cmath>
#include <random>

#include <gtest/gtest.h>

namespace vireo {
namespace {

// The resampling written straight from its definition, in double precision and without any of
// the shortcuts of the real one: a full fractional intermediate image, every source pixel visited.
Image reference_scale(const Image& source, int width, int height) {
    // The share of each source pixel in output pixel `out`, falling off linearly from its centre.
    // For 2 pixels to 1, the factor and radius are 2 and the centre is 1.0. Both source centres,
    // 0.5 and 1.5, lie 0.25 radii away, weigh 0.75 and become 0.5 each.
    auto weights = [](int source_size, int target_size, int out) {
        double factor = static_cast<double>(source_size) / target_size;
        // Never below one source pixel. At equal sizes the neighbours then lie at distance 1 and
        // weigh nothing, so the axis is copied unchanged.
        double radius = std::max(factor, 1.0);
        double centre = (out + 0.5) * factor;
        std::vector<double> w(source_size);
        double sum = 0;
        for (int i = 0; i < source_size; ++i) {
            double distance = std::abs(i + 0.5 - centre) / radius;
            w[i] = distance < 1 ? 1 - distance : 0;
            sum += w[i];
        }
        // Makes the weights sum to 1. Near an edge part of the triangle falls outside the image,
        // and without this step the border would come out darker.
        for (double& value : w)
            value /= sum;
        return w;
    };
    // As wide as the source and as high as the target, with three colours a pixel. It keeps
    // fractions, so rounding happens once, at the very end.
    std::vector<double> vertical(static_cast<std::size_t>(source.width) * height * 3);
    for (int y = 0; y < height; ++y) {
        auto w = weights(source.height, height, y);
        for (int x = 0; x < source.width; ++x) {
            for (int c = 0; c < 3; ++c) {
                double sum = 0;
                for (int i = 0; i < source.height; ++i)
                    sum += w[i] * source.row(i)[x * 4 + c];
                vertical[(static_cast<std::size_t>(y) * source.width + x) * 3 + c] = sum;
            }
        }
    }
    // The output rows have no padding, which lets the test compare the pixel buffers byte by byte.
    Image out{width, height, static_cast<std::size_t>(width) * 4, source.layout,
              std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4)};
    for (int x = 0; x < width; ++x) {
        auto w = weights(source.width, width, x);
        for (int y = 0; y < height; ++y) {
            for (int c = 0; c < 3; ++c) {
                double sum = 0;
                for (int i = 0; i < source.width; ++i)
                    sum += w[i] * vertical[(static_cast<std::size_t>(y) * source.width + i) * 3 + c];
                out.pixels[(static_cast<std::size_t>(y) * width + x) * 4 + c] =
                    static_cast<std::uint8_t>(std::clamp(std::round(sum), 0.0, 255.0));
            }
            // The fourth byte is set to 255 whatever the source holds, and the comparison covers
            // it too.
            out.pixels[(static_cast<std::size_t>(y) * width + x) * 4 + 3] = 255;
        }
    }
    return out;
}

// The padding bytes are random as well, so code that took them for pixels would give visibly
// different results.
Image noise_image(int width, int height, std::size_t padding, unsigned seed) {
    std::mt19937 random(seed);
    std::size_t stride = static_cast<std::size_t>(width) * 4 + padding;
    Image image{width, height, stride, PixelLayout::bgrx, std::vector<std::uint8_t>(stride * height)};
    for (auto& byte : image.pixels)
        byte = static_cast<std::uint8_t>(random());
    return image;
}

struct SizeCase {
    int width, height, scaled_width, scaled_height;
};

class ScaledSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(ScaledSize, KeepsTheLongerSideAtMost1600) {
    auto c = GetParam();
    EXPECT_EQ(scaled_size(c.width, c.height), std::pair(c.scaled_width, c.scaled_height));
}

INSTANTIATE_TEST_SUITE_P(Sizes, ScaledSize,
                         ::testing::Values(SizeCase{2880, 1800, 1600, 1000}, SizeCase{3024, 1964, 1600, 1039},
                                           SizeCase{1600, 900, 1600, 900}, SizeCase{1601, 1601, 1600, 1600},
                                           SizeCase{1800, 2880, 1000, 1600}, SizeCase{100000, 1, 1600, 1},
                                           SizeCase{3200, 3, 1600, 2}, SizeCase{3200, 1, 1600, 1}));

struct ScaleCase {
    const char* name;
    int width, height, scaled_width, scaled_height;
};

class ScaleImage : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(ScaleImage, MatchesTheDefinitionWithinOneLevel) {
    auto c = GetParam();
    // Twelve bytes of padding a row make the stride differ from width * 4.
    Image source = noise_image(c.width, c.height, 12, 7);
    Image scaled = scale_image(source, c.scaled_width, c.scaled_height);
    Image expected = reference_scale(source, c.scaled_width, c.scaled_height);
    // The loop below indexes both buffers by one size, so a mismatch has to stop the test here.
    ASSERT_EQ(scaled.pixels.size(), expected.pixels.size());
    EXPECT_EQ(scaled.layout, PixelLayout::bgrx);
    // Collects the largest difference, so a failure prints one number instead of a line for each
    // byte.
    int worst = 0;
    for (std::size_t i = 0; i < scaled.pixels.size(); ++i)
        worst = std::max(worst, std::abs(scaled.pixels[i] - expected.pixels[i]));
    EXPECT_LE(worst, 1);
}

// The cases cover whole and fractional ratios, a single output pixel, an axis that keeps its size
// and an image of 600 by 400.
INSTANTIATE_TEST_SUITE_P(Images, ScaleImage,
                         ::testing::Values(ScaleCase{"Halve", 16, 10, 8, 5}, ScaleCase{"Odd", 37, 23, 11, 7},
                                           ScaleCase{"ToOnePixel", 9, 4, 1, 1}, ScaleCase{"OneAxisOnly", 20, 6, 7, 6},
                                           ScaleCase{"ScreenLikeRatio", 288, 180, 160, 100},
                                           ScaleCase{"LargeEnoughForTwoThreads", 600, 400, 333, 222}),
                         [](const auto& info) { return std::string(info.param.name); });

// Weights that do not sum exactly to 1 would shift a flat colour. The value 255 sits at the upper
// end, where a sum slightly too large must not wrap round to 0.
TEST(ScaleImage, FlatColourStaysExact) {
    Image source{30, 20, 120, PixelLayout::rgba, {}};
    for (int i = 0; i < 30 * 20; ++i)
        source.pixels.insert(source.pixels.end(), {200, 17, 255, 0});
    Image scaled = scale_image(source, 11, 7);
    for (int i = 0; i < 11 * 7; ++i) {
        ASSERT_EQ(scaled.pixels[i * 4], 200);
        ASSERT_EQ(scaled.pixels[i * 4 + 1], 17);
        ASSERT_EQ(scaled.pixels[i * 4 + 2], 255);
    }
}

// Two source pixels averaged half and half give x.5, which rounds up (away from zero).
TEST(ScaleImage, HalvesRoundAwayFromZero) {
    // The averages are 10.5, 0.5 and 127, giving 11, 1 and 127. Rounding halves to even would give
    // 10 and 0 for the first two.
    Image source{2, 1, 8, PixelLayout::rgba, {10, 0, 0, 0, 11, 1, 254, 0}};
    Image scaled = scale_image(source, 1, 1);
    EXPECT_EQ(scaled.pixels[0], 11);
    EXPECT_EQ(scaled.pixels[1], 1);
    EXPECT_EQ(scaled.pixels[2], 127);
}

}  // namespace
}  // namespace vireo
