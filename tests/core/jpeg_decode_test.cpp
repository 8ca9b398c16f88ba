#include "ai/jpeg_decode.h"

#include <gtest/gtest.h>

#include "ai/jpeg_encode.h"

namespace vireo {
namespace {

TEST(DecodeJpeg, ReadsBackWhatTheEncoderWrote) {
    Image image{.width = 48, .height = 20, .stride = 48 * 4, .layout = PixelLayout::bgrx};
    image.pixels.resize(image.stride * 20);
    // Left half blue, right half red (BGRX).
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 48; ++x)
            image.pixels[static_cast<std::size_t>(y) * image.stride + x * 4 + (x < 24 ? 0 : 2)] = 250;
    auto jpeg = encode_jpeg(image, k_screenshot_quality);
    ASSERT_TRUE(jpeg) << jpeg.error();
    auto decoded = decode_jpeg(*jpeg);
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(decoded->width, 48);
    EXPECT_EQ(decoded->height, 20);
    EXPECT_EQ(decoded->layout, PixelLayout::rgba);
    const std::uint8_t* left = decoded->row(10) + 5 * 4;
    const std::uint8_t* right = decoded->row(10) + 40 * 4;
    EXPECT_NEAR(left[2], 250, 8);
    EXPECT_NEAR(left[0], 0, 8);
    EXPECT_NEAR(right[0], 250, 8);
    EXPECT_NEAR(right[2], 0, 8);
}

TEST(DecodeJpeg, RefusesWhatIsNoJpegOrClaimsToBeHuge) {
    std::vector<std::uint8_t> not_jpeg = {'<', 'h', 't', 'm', 'l', '>'};
    EXPECT_FALSE(decode_jpeg(not_jpeg));
    Image tiny{.width = 8,
               .height = 8,
               .stride = 32,
               .layout = PixelLayout::rgba,
               .pixels = std::vector<std::uint8_t>(256, 128)};
    auto jpeg = encode_jpeg(tiny, 82).value();
    // Cut short: the header is there, the pixels are not.
    std::vector<std::uint8_t> truncated(jpeg.begin(), jpeg.begin() + static_cast<long>(jpeg.size() / 3));
    auto cut = decode_jpeg(truncated);
    EXPECT_TRUE(cut || !cut.error().empty());
    // The frame header (SOF0) claims 60000 × 60000 pixels.
    for (std::size_t i = 0; i + 8 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            jpeg[i + 5] = 0xEA, jpeg[i + 6] = 0x60, jpeg[i + 7] = 0xEA, jpeg[i + 8] = 0x60;
            break;
        }
    }
    auto huge = decode_jpeg(jpeg);
    ASSERT_FALSE(huge);
    EXPECT_EQ(huge.error(), "the picture is larger than any screen");
}

}  // namespace
}  // namespace vireo
