/*
 * Encodes a synthetic two-colour image, decodes the result and checks what came out: size,
 * component count, baseline coding, chroma without subsampling, quantisation tables and channel
 * order. The expected tables are worked out here from the standard ones, so they do not lean on
 * the encoder's own tables. An image without content must come back as an error.
 */
#include "ai/jpeg_encode.h"

#include <gtest/gtest.h>

#include "../support/jpeg_decode.h"

namespace vireo {
namespace {

// The example tables of the JPEG standard (Annex K), row by row.
constexpr std::uint16_t k_luma[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                                      14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                                      18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                                      49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr std::uint16_t k_chroma[64] = {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
                                        24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
                                        99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                                        99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// Scales by the usual libjpeg rule for qualities of 50 and above; lower ones need another
// percentage. Quality 82 gives 36 percent, so 16 becomes (576 + 50) / 100 = 6 and 99 becomes 36.
// At quality 100 the percentage is 0, and the clamp keeps each entry at 1, since a divisor of 0 is
// not allowed.
std::vector<std::uint16_t> scaled_table(const std::uint16_t (&table)[64], int quality) {
    int percent = 200 - 2 * quality;
    std::vector<std::uint16_t> out;
    for (auto entry : table)
        out.push_back(static_cast<std::uint16_t>(std::clamp((entry * percent + 50) / 100, 1, 255)));
    return out;
}

// Left half pure red, right half pure blue, in the screen's byte order.
Image two_colour_image(int width, int height) {
    // Rows carry 8 bytes of padding, 264 bytes for a width of 64, so code that took width * 4 as
    // the stride would shear the picture.
    Image image{width, height, static_cast<std::size_t>(width) * 4 + 8, PixelLayout::bgrx, {}};
    image.pixels.resize(image.stride * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* pixel = image.pixels.data() + y * image.stride + x * 4;
            bool left = x < width / 2;
            pixel[0] = left ? 0 : 255;  // blue
            pixel[1] = 0;
            pixel[2] = left ? 255 : 0;  // red
            pixel[3] = 0;
        }
    }
    return image;
}

TEST(EncodeJpeg, IsBaselineFullChromaWithTheScaledStandardTables) {
    auto jpeg = encode_jpeg(two_colour_image(64, 48), k_screenshot_quality);
    ASSERT_TRUE(jpeg) << jpeg.error();
    auto decoded = testing::decode_jpeg(*jpeg);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, 64);
    EXPECT_EQ(decoded->height, 48);
    EXPECT_EQ(decoded->components, 3);
    EXPECT_TRUE(decoded->baseline);
    EXPECT_FALSE(decoded->subsampled);
    // The literal 82 also pins k_screenshot_quality: a change there fails here.
    EXPECT_EQ(decoded->luma_table, scaled_table(k_luma, 82));
    EXPECT_EQ(decoded->chroma_table, scaled_table(k_chroma, 82));
    // SOF0 marks a baseline frame.
    bool has_sof0 = false;
    // Entropy-coded data cannot fake this pair, because a 0xFF byte in it is followed by a stuffed
    // zero or a restart marker.
    for (std::size_t i = 0; i + 1 < jpeg->size(); ++i)
        has_sof0 |= (*jpeg)[i] == 0xFF && (*jpeg)[i + 1] == 0xC0;
    EXPECT_TRUE(has_sof0);
}

TEST(EncodeJpeg, KeepsColoursInTheRightChannels) {
    auto decoded = testing::decode_jpeg(encode_jpeg(two_colour_image(64, 48), k_screenshot_quality).value());
    ASSERT_TRUE(decoded);
    auto pixel = [&](int x, int y) { return decoded->rgb.data() + (y * decoded->width + x) * 3; };
    // The colours meet at x = 32, a multiple of 8, so no 8x8 block mixes them. The tolerance of 6
    // covers rounding and quantisation; swapped channels would miss by about 255.
    EXPECT_NEAR(pixel(8, 20)[0], 255, 6);
    EXPECT_NEAR(pixel(8, 20)[2], 0, 6);
    EXPECT_NEAR(pixel(56, 20)[0], 0, 6);
    EXPECT_NEAR(pixel(56, 20)[2], 255, 6);
}

TEST(EncodeJpeg, AnEmptyImageIsAnEncoderError) {
    auto jpeg = encode_jpeg(Image{}, k_screenshot_quality);
    ASSERT_FALSE(jpeg);
    EXPECT_FALSE(jpeg.error().empty());
}

}  // namespace
}  // namespace vireo
