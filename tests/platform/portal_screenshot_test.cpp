#include "platform/linux/portal_screenshot.h"

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <gtest/gtest.h>

#include "../support/private_session_bus.h"

namespace vireo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::PrivateBus;

// GDBus holds incoming calls to these signatures, so on_call can rely on the options being the
// second argument.
constexpr char k_portal_xml[] =
    "<node><interface name='org.freedesktop.portal.Screenshot'>"
    "<method name='Screenshot'><arg type='s' direction='in'/><arg type='a{sv}' direction='in'/>"
    "<arg type='o' direction='out'/></method>"
    "<property name='version' type='u' access='read'/></interface></node>";
constexpr char k_request_xml[] =
    "<node><interface name='org.freedesktop.portal.Request'><method name='Close'/></interface></node>";

// Plays the desktop portal on the private bus: owns its name, answers Screenshot with the handle
// the caller can predict, then answers the request the way it was told.
class StandInPortal {
public:
    // What follows the handle: success with a file address, response code 1, response code 2, or
    // no Response at all.
    enum class Reply { picture, cancelled, other_end, silence };

    StandInPortal(Reply reply, std::string uri = {}) : m_reply(reply), m_uri(std::move(uri)) {
        // The thread reads the bus address from the environment, so the private bus has to be in
        // use before it starts.
        PrivateBus::use();
        m_thread = std::thread([this] { run(); });
        std::unique_lock lock(m_mutex);
        // Returns only when the thread has registered the portal object and requested its name, so
        // a capture made next does not run ahead of the setup.
        m_changed.wait(lock, [this] { return m_owned; });
    }
    ~StandInPortal() {
        // Ends the loop from outside; the join then waits for run() to unregister and close while
        // the members are still alive.
        g_main_loop_quit(m_loop);
        m_thread.join();
    }

    int closes() const { return m_closes.load(); }
    // The options of the latest Screenshot call as printed text, empty before the first. Copied
    // under the lock because the portal thread writes it.
    std::string options() {
        std::scoped_lock lock(m_mutex);
        return m_options;
    }

private:
    void run() {
        GMainContext* context = g_main_context_new();
        // Objects registered from here on get their calls on this context, and so on this thread.
        g_main_context_push_thread_default(context);
        m_loop = g_main_loop_new(context, FALSE);
        GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
            std::getenv("DBUS_SESSION_BUS_ADDRESS"),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        m_bus = bus;
        GDBusNodeInfo* portal = g_dbus_node_info_new_for_xml(k_portal_xml, nullptr);
        m_request_info = g_dbus_node_info_new_for_xml(k_request_xml, nullptr);
        static const GDBusInterfaceVTable portal_vtable = {
            &StandInPortal::on_call, &StandInPortal::on_get, nullptr, {}};
        // In place before the name is requested, so a caller that can reach the name can also
        // reach the object.
        guint object = g_dbus_connection_register_object(bus, "/org/freedesktop/portal/desktop", portal->interfaces[0],
                                                         &portal_vtable, this, nullptr, nullptr);
        GVariant* owned =
            g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                        "RequestName", g_variant_new("(su)", "org.freedesktop.portal.Desktop", 4u),
                                        nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        if (owned)
            g_variant_unref(owned);
        {
            // The flag changes under the mutex so that the constructor cannot miss the wake-up.
            std::scoped_lock lock(m_mutex);
            m_owned = true;
        }
        m_changed.notify_all();
        g_main_loop_run(m_loop);
        // Request objects live until the loop ends, so a Close is still received long after the
        // Screenshot call was answered. They are removed before the connection closes and their
        // interface description is released.
        for (guint id : m_request_objects)
            g_dbus_connection_unregister_object(bus, id);
        g_dbus_connection_unregister_object(bus, object);
        g_dbus_connection_close_sync(bus, nullptr, nullptr);
        g_object_unref(bus);
        g_dbus_node_info_unref(portal);
        g_dbus_node_info_unref(m_request_info);
        g_main_loop_unref(m_loop);
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    }

    static GVariant* on_get(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GError**,
                            gpointer) {
        return g_variant_new_uint32(2);
    }

    // Serves both the portal object and the request objects it creates, telling them apart by
    // interface. Screenshot is the only portal method declared, so the method's name is not looked
    // at.
    static void on_call(GDBusConnection* bus, const gchar* sender, const gchar*, const gchar* interface,
                        const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
        auto& self = *static_cast<StandInPortal*>(data);
        if (std::string_view(interface) == "org.freedesktop.portal.Request") {
            // Only counted: the request object stays registered and no Response follows.
            ++self.m_closes;
            g_dbus_method_invocation_return_value(invocation, nullptr);
            return;
        }
        (void)method;
        GVariant* options = g_variant_get_child_value(parameters, 1);
        // Used when the caller sends no handle_token, since a failed lookup does not touch its
        // target.
        const char* token = "t";
        g_variant_lookup(options, "handle_token", "&s", &token);
        {
            std::scoped_lock lock(self.m_mutex);
            // Printed without type annotations, so a boolean option reads 'interactive': <false>,
            // the form the test searches for. The text is allocated by GLib and freed after the
            // copy.
            char* text = g_variant_print(options, FALSE);
            self.m_options = text;
            g_free(text);
        }
        // Drops the colon and replaces the dots, so a caller named ":1.42" gets a handle below
        // "1_42", a path it can foresee and listen on before calling.
        std::string name = sender + 1;
        for (char& c : name) {
            if (c == '.')
                c = '_';
        }
        std::string handle = "/org/freedesktop/portal/desktop/request/" + name + "/" + token;
        // Not earlier: the token is borrowed from the options and has just been copied into the
        // handle.
        g_variant_unref(options);
        static const GDBusInterfaceVTable request_vtable = {&StandInPortal::on_call, nullptr, nullptr, {}};
        // Registered before the handle is returned, so the caller can close the request as soon as
        // it knows its path. The list of ids belongs to the portal thread and needs no lock.
        self.m_request_objects.push_back(g_dbus_connection_register_object(
            bus, handle.c_str(), self.m_request_info->interfaces[0], &request_vtable, data, nullptr, nullptr));
        // Goes out before the Response, so the caller receives the handle first.
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", handle.c_str()));
        // The request stays open, which leaves the caller's own timeout as the only way out.
        if (self.m_reply == Reply::silence)
            return;
        GVariantBuilder results;
        g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
        guint32 code = 0;
        if (self.m_reply == Reply::picture)
            g_variant_builder_add(&results, "{sv}", "uri", g_variant_new_string(self.m_uri.c_str()));
        else
            code = self.m_reply == Reply::cancelled ? 1 : 2;
        // Addressed to the caller alone. Building the variant uses up the results, so there is
        // nothing to clear.
        g_dbus_connection_emit_signal(bus, sender, handle.c_str(), "org.freedesktop.portal.Request", "Response",
                                      g_variant_new("(ua{sv})", code, &results), nullptr);
    }

    Reply m_reply;
    std::string m_uri;
    std::thread m_thread;
    GMainLoop* m_loop = nullptr;
    GDBusConnection* m_bus = nullptr;
    GDBusNodeInfo* m_request_info = nullptr;
    std::vector<guint> m_request_objects;
    // Guards m_owned and m_options, the two plain values both threads use after the start.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_owned = false;
    std::string m_options;
    // Atomic, since the portal thread counts while the test thread reads and neither takes the
    // mutex.
    std::atomic<int> m_closes{0};
};

// A picture as the portal writes it: left half red, right half blue, with alpha.
fs::path write_picture(int width, int height) {
    GdkPixbuf* picture = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, width, height);
    guchar* pixels = gdk_pixbuf_get_pixels(picture);
    // Rows may be padded, so a row's start is found with the stride and not with width times 4.
    int stride = gdk_pixbuf_get_rowstride(picture);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            guchar* p = pixels + y * stride + x * 4;
            bool left = x < width / 2;
            p[0] = left ? 220 : 20;
            p[1] = 30;
            p[2] = left ? 40 : 200;
            p[3] = 255;
        }
    }
    fs::path file = fs::temp_directory_path() / ("Screenshot-vireo-" + std::to_string(getpid()) + ".png");
    // PNG is lossless, so the test can compare exact colours. EXPECT and not ASSERT, because a
    // fatal assertion cannot be used in a function that returns a value.
    EXPECT_TRUE(gdk_pixbuf_save(picture, file.c_str(), "png", nullptr, nullptr));
    g_object_unref(picture);
    return file;
}

TEST(PortalScreenCapture, ReadsThePortalsPictureAndDeletesItsFile) {
    fs::path file = write_picture(320, 200);
    char* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
    StandInPortal portal(StandInPortal::Reply::picture, uri);
    g_free(uri);

    PortalScreenCapture capture;
    auto image = capture_primary_monitor(capture);
    ASSERT_TRUE(image) << image.error();
    EXPECT_EQ(image->width, 320);
    EXPECT_EQ(image->height, 200);
    EXPECT_EQ(image->layout, PixelLayout::rgba);
    // Four bytes a pixel. In a picture 320 wide the colour changes at x = 160, so x = 10 lies in
    // the red half and x = 300 in the blue one.
    const std::uint8_t* left = image->row(100) + 10 * 4;
    const std::uint8_t* right = image->row(100) + 300 * 4;
    EXPECT_EQ((std::array<int, 3>{left[0], left[1], left[2]}), (std::array<int, 3>{220, 30, 40}));
    EXPECT_EQ((std::array<int, 3>{right[0], right[1], right[2]}), (std::array<int, 3>{20, 30, 200}));
    // The client takes over the file with the response and has to remove it once it has read the
    // picture.
    EXPECT_FALSE(fs::exists(file)) << "the portal's file is left behind";
    // Without a dialog of the portal's own.
    EXPECT_NE(portal.options().find("'interactive': <false>"), std::string::npos) << portal.options();
}

// The name becomes part of the test's name, so it may hold only characters GoogleTest accepts
// there.
struct RefusalCase {
    const char* name;
    StandInPortal::Reply reply;
};

class PortalRefusal : public ::testing::TestWithParam<RefusalCase> {};

// Response codes 1 and 2 have to lead to the same message for the user.
TEST_P(PortalRefusal, IsReportedAsRefused) {
    StandInPortal portal(GetParam().reply);
    PortalScreenCapture capture;
    auto image = capture_primary_monitor(capture);
    ASSERT_FALSE(image);
    EXPECT_EQ(image.error(), "截图权限被拒绝。请在系统设置中允许本应用截图后重试。");
}

INSTANTIATE_TEST_SUITE_P(Answers, PortalRefusal,
                         ::testing::Values(RefusalCase{"UserSaidNo", StandInPortal::Reply::cancelled},
                                           RefusalCase{"StoredRefusal", StandInPortal::Reply::other_end}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PortalScreenCapture, AnUnansweredRequestTimesOutAndIsClosed) {
    StandInPortal portal(StandInPortal::Reply::silence);
    auto started = std::chrono::steady_clock::now();
    PortalScreenCapture capture(300ms);
    auto image = capture_primary_monitor(capture);
    ASSERT_FALSE(image);
    EXPECT_EQ(image.error(), "等待系统截图授权超时。请在系统弹出的对话框中允许截图后重试。");
    // The clock was started before the capture was made, so the time measured cannot be shorter
    // than the timeout unless the client gave up early.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 300ms);
    // Read without waiting, so the Close call must have reached the portal by the time the capture
    // returns.
    EXPECT_EQ(portal.closes(), 1);
}

TEST(PortalScreenCapture, WithoutAPortalTheDesktopIsNamed) {
    PrivateBus::use();
    PortalScreenCapture capture;
    auto image = capture_primary_monitor(capture);
    ASSERT_FALSE(image);
    EXPECT_EQ(image.error(),
              "当前 Wayland 桌面没有提供截图接口（xdg-desktop-portal），无法截取屏幕。请安装 xdg-desktop-portal "
              "及对应的桌面后端，或改用 X11 会话。");
}

// The display is given in the desktop's coordinates, the expected rectangle in the picture's
// pixels; the two differ when the picture is scaled.
struct CropCase {
    const char* name;
    int picture_width, picture_height, desktop_width, desktop_height;
    CropRect display;
    CropRect expected;
};

class DisplayInPicture : public ::testing::TestWithParam<CropCase> {};

TEST_P(DisplayInPicture, CutsOutTheMainDisplay) {
    const auto& c = GetParam();
    auto crop = display_in_picture(c.picture_width, c.picture_height, c.desktop_width, c.desktop_height, c.display);
    ASSERT_TRUE(crop) << crop.error();
    EXPECT_EQ((std::array{crop->x, crop->y, crop->width, crop->height}),
              (std::array{c.expected.x, c.expected.y, c.expected.width, c.expected.height}));
}

// ScaledPicture: 2560 / 1280 = 2, so x 640 becomes 1280 and the size 640x720 becomes 1280x1440.
// ClippedAtTheEdge: 800 + 400 passes the width of 1000 and 600 + 400 the height of 800, which
// leaves 200x200. With a desktop size of 0x0 there is no scale to work out, and the whole picture
// is used.
INSTANTIATE_TEST_SUITE_P(
    Layouts, DisplayInPicture,
    ::testing::Values(CropCase{"OneMonitor", 1280, 720, 1280, 720, {0, 0, 1280, 720}, {0, 0, 1280, 720}},
                      CropCase{"RightOfTwo", 3200, 1080, 3200, 1080, {1920, 0, 1280, 1024}, {1920, 0, 1280, 1024}},
                      // The picture in the compositor's pixels, twice XWayland's.
                      CropCase{"ScaledPicture", 2560, 1440, 1280, 720, {640, 0, 640, 720}, {1280, 0, 1280, 1440}},
                      CropCase{"ClippedAtTheEdge", 1000, 800, 1000, 800, {800, 600, 400, 400}, {800, 600, 200, 200}},
                      CropCase{"NoLayoutKnown", 640, 480, 0, 0, {0, 0, 0, 0}, {0, 0, 640, 480}}),
    [](const auto& info) { return std::string(info.param.name); });

// The display begins at x = 900 in a picture 800 wide, so clipping leaves nothing. That has to be
// an error and not an empty rectangle.
TEST(DisplayInPicture, ADisplayOutsideThePictureIsNoDisplay) {
    auto crop = display_in_picture(800, 600, 800, 600, {900, 0, 100, 100});
    ASSERT_FALSE(crop);
    EXPECT_EQ(crop.error(), "没有找到可截图的 Mac 显示器。");
}

}  // namespace
}  // namespace vireo
