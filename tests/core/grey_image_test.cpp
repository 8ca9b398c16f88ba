#include "util/grey_image.h"

#include <gtest/gtest.h>

namespace vireo {
namespace {

// Pure red, green and blue give their own brightness in either byte order; padding past the width
// of a row is not read.
TEST(GreyImage, BrightnessIsTheSameInEitherByteOrder) {
    for (PixelLayout layout : {PixelLayout::rgba, PixelLayout::bgrx}) {
        Image image{.width = 4, .height = 2, .stride = 20, .layout = layout};
        image.pixels.assign(40, 0xEE);
        auto put = [&](int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
            std::uint8_t* p = image.pixels.data() + y * 20 + x * 4;
            p[layout == PixelLayout::rgba ? 0 : 2] = r, p[1] = g, p[layout == PixelLayout::rgba ? 2 : 0] = b;
        };
        put(0, 0, 255, 0, 0), put(1, 0, 0, 255, 0), put(2, 0, 0, 0, 255), put(3, 0, 255, 255, 255);
        put(0, 1, 0, 0, 0), put(1, 1, 128, 128, 128), put(2, 1, 10, 200, 30), put(3, 1, 255, 255, 255);
        EXPECT_EQ(grey_pixels(image), (std::vector<std::uint8_t>{77, 149, 29, 255, 0, 128, 124, 255}))
            << (layout == PixelLayout::rgba ? "rgba" : "bgrx");
    }
}

}  // namespace
}  // namespace vireo
