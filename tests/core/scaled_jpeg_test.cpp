/*
 * Compares scale_and_encode_jpeg, which works in bands while encoding, with the plain sequence of
 * scale_image and encode_jpeg, and demands the same bytes from both. The sizes are chosen around
 * the band height, so that whole, partial and single-row last bands are all met. Two further tests
 * cover a source that already has the requested size and an empty target, which must give an
 * error.
 */
#include "ai/scaled_jpeg.h"

#include <random>

#include <gtest/gtest.h>

#include "ai/image_scale.h"
#include "ai/jpeg_encode.h"

namespace vireo {
namespace {

// Noise with some structure, so that a row or band put in the wrong place changes the bytes.
Image test_image(int width, int height, PixelLayout layout, unsigned seed) {
    std::mt19937 random(seed);
    // Each row carries 8 bytes of padding, left at zero, so code that takes a row to be width × 4
    // bytes long goes wrong: at width 600 a row is 2408 bytes.
    std::size_t stride = static_cast<std::size_t>(width) * 4 + 8;
    Image image{width, height, stride, layout, std::vector<std::uint8_t>(stride * height)};
    for (int y = 0; y < height; ++y) {
        // Runs over bytes, not pixels. The noise touches the low five bits only, so the slope
        // beneath it remains and the value stays within 0 to 255.
        for (int x = 0; x < width * 4; ++x)
            image.pixels[y * stride + x] = static_cast<std::uint8_t>((x * 3 + y * 5) % 256 ^ (random() & 31));
    }
    return image;
}

struct BandCase {
    const char* name;
    int width, height, scaled_width, scaled_height;
    PixelLayout layout;
};

class ScaleAndEncodeJpeg : public ::testing::TestWithParam<BandCase> {};

// Scaling in bands on two threads while encoding must not change a single byte of the result.
TEST_P(ScaleAndEncodeJpeg, EqualsScalingThenEncoding) {
    auto c = GetParam();
    Image source = test_image(c.width, c.height, c.layout, 11);
    auto overlapped = scale_and_encode_jpeg(source, c.scaled_width, c.scaled_height, k_screenshot_quality);
    ASSERT_TRUE(overlapped) << overlapped.error();
    auto sequential = encode_jpeg(scale_image(source, c.scaled_width, c.scaled_height), k_screenshot_quality);
    ASSERT_TRUE(sequential) << sequential.error();
    EXPECT_EQ(*overlapped, *sequential);
}

// 289 = 18 × 16 + 1 leaves a single row for the last band, and 256 = 16 × 16 leaves none over.
INSTANTIATE_TEST_SUITE_P(Sizes, ScaleAndEncodeJpeg,
                         ::testing::Values(
                             // Large enough for the second thread; the last band is partial (222 = 13 × 16 + 14).
                             BandCase{"TwoThreadsPartialLastBand", 600, 400, 333, 222, PixelLayout::bgrx},
                             BandCase{"TwoThreadsWholeBands", 640, 480, 320, 256, PixelLayout::rgba},
                             BandCase{"TwoThreadsOneRowInLastBand", 900, 580, 500, 289, PixelLayout::bgrx},
                             BandCase{"OnePartialBand", 37, 23, 11, 7, PixelLayout::bgrx},
                             BandCase{"ExactlyOneBand", 40, 33, 20, k_scaled_band_rows, PixelLayout::rgba},
                             BandCase{"OneRowPastABand", 50, 70, 25, k_scaled_band_rows + 1, PixelLayout::bgrx},
                             BandCase{"OnePixel", 9, 4, 1, 1, PixelLayout::bgrx}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ScaleAndEncodeJpeg, AnImageOfTheRequestedSizeIsEncodedAsItIs) {
    Image source = test_image(64, 40, PixelLayout::bgrx, 3);
    EXPECT_EQ(scale_and_encode_jpeg(source, 64, 40, k_screenshot_quality).value(),
              encode_jpeg(source, k_screenshot_quality).value());
}

TEST(ScaleAndEncodeJpeg, AnEmptyTargetIsAnEncoderError) {
    Image source = test_image(64, 40, PixelLayout::bgrx, 3);
    auto jpeg = scale_and_encode_jpeg(source, 0, 0, k_screenshot_quality);
    ASSERT_FALSE(jpeg);
    EXPECT_FALSE(jpeg.error().empty());
}

}  // namespace
}  // namespace vireo
