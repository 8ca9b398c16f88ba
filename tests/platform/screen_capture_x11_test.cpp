#include "platform/linux/screen_capture_x11.h"

#include <array>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

namespace vireo {
namespace {

using namespace std::chrono_literals;

struct Rgb {
    int r, g, b;
};

// Reads four bytes per pixel: bgrx has blue at byte 0 and red at byte 2, and any other layout is
// taken as red first. The point must lie inside the image.
Rgb pixel_at(const Image& image, int x, int y) {
    const std::uint8_t* p = image.row(y) + x * 4;
    return image.layout == PixelLayout::bgrx ? Rgb{p[2], p[1], p[0]} : Rgb{p[0], p[1], p[2]};
}

// A plain X window of one colour at a known place, drawn by the server itself (its background).
class ColouredWindow {
public:
    ColouredWindow(int x, int y, int width, int height, std::uint32_t rgb) {
        m_connection = xcb_connect(nullptr, nullptr);
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        m_window = xcb_generate_id(m_connection);
        // The values follow the order of the mask bits, background pixel before override-redirect.
        // The 1 keeps a window manager from moving or framing the window, so it stays at the
        // requested place.
        std::uint32_t values[] = {rgb, 1};
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, screen->root, static_cast<std::int16_t>(x),
                          static_cast<std::int16_t>(y), static_cast<std::uint16_t>(width),
                          static_cast<std::uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(m_connection, m_window);
        xcb_aux_sync();
    }
    ~ColouredWindow() { xcb_disconnect(m_connection); }

private:
    // The server answers requests of one connection in order, so this reply proves that the create
    // and map requests before it were handled. Waiting for it also flushes them.
    void xcb_aux_sync() { free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr)); }

    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_window = 0;
};

TEST(X11ScreenCapture, CapturesTheWholeMainDisplayWithItsWindows) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under scripts/with-session --display";
    ColouredWindow window(100, 200, 300, 150, 0x20C040);
    std::this_thread::sleep_for(100ms);

    X11ScreenCapture capture;
    auto image = capture_primary_monitor(capture);
    ASSERT_TRUE(image) << image.error();
    // The private session's display is 1920 × 1080.
    EXPECT_EQ(image->width, 1920);
    EXPECT_EQ(image->height, 1080);
    ASSERT_GE(image->bytes().size(), image->stride * 1080);
    Rgb inside = pixel_at(*image, 250, 275);
    EXPECT_EQ(inside.r, 0x20);
    EXPECT_EQ(inside.g, 0xC0);
    EXPECT_EQ(inside.b, 0x40);
    Rgb outside = pixel_at(*image, 50, 50);
    EXPECT_FALSE(outside.r == 0x20 && outside.g == 0xC0 && outside.b == 0x40);
}

// The pixels are read where the server put them: a capture taken while an earlier image is still
// held must not overwrite that image, and the memory, once free again, must get the new picture.
TEST(X11ScreenCapture, AnImageStillHeldKeepsItsPixelsAcrossLaterCaptures) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under scripts/with-session --display";
    X11ScreenCapture capture;
    auto first_window = std::make_unique<ColouredWindow>(100, 200, 300, 150, 0x20C040);
    std::this_thread::sleep_for(100ms);
    auto first = capture_primary_monitor(capture);
    ASSERT_TRUE(first) << first.error();

    ColouredWindow second_window(100, 200, 300, 150, 0xD03070);
    std::this_thread::sleep_for(100ms);
    auto second = capture_primary_monitor(capture);
    ASSERT_TRUE(second) << second.error();
    Rgb held = pixel_at(*first, 250, 275);
    EXPECT_EQ((std::array{held.r, held.g, held.b}), (std::array{0x20, 0xC0, 0x40}));
    Rgb later = pixel_at(*second, 250, 275);
    EXPECT_EQ((std::array{later.r, later.g, later.b}), (std::array{0xD0, 0x30, 0x70}));

    // Both images gone: the next captures may reuse the memory, and must show the screen of now.
    first = std::unexpected(std::string());
    second = std::unexpected(std::string());
    first_window.reset();
    ColouredWindow third_window(100, 200, 300, 150, 0x1060F0);
    std::this_thread::sleep_for(100ms);
    for (int round = 0; round < 2; ++round) {
        auto again = capture_primary_monitor(capture);
        ASSERT_TRUE(again) << again.error();
        Rgb now = pixel_at(*again, 250, 275);
        EXPECT_EQ((std::array{now.r, now.g, now.b}), (std::array{0x10, 0x60, 0xF0})) << "round " << round;
    }
}

TEST(X11ScreenCaptureWithoutDisplay, ReportsTheDisplayListFailure) {
    ::setenv("DISPLAY", ":4711", 1);
    X11ScreenCapture capture;
    auto image = capture_primary_monitor(capture);
    ASSERT_FALSE(image);
    EXPECT_THAT(image.error(), ::testing::StartsWith("无法读取 Mac 屏幕列表："));
}

}  // namespace
}  // namespace vireo
