#include "platform/linux/portal_screenshot.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string_view>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <glib/gstdio.h>

#include "platform/linux/gobject_ptr.h"
#include "platform/linux/portal_request.h"
#include "platform/linux/x11_monitors.h"

namespace vireo {
namespace {

using namespace std::chrono;

struct ScreenSizeInX {
    int width = 0;
    int height = 0;
};

constexpr char k_screenshot_interface[] = "org.freedesktop.portal.Screenshot";
// A request that timed out is closed; the portal gets this long to take that.
constexpr int k_close_timeout_ms = 2000;

// Response codes of a portal request.
constexpr guint32 k_response_success = 0;

std::string capture_failed(std::string_view description) {
    return k_capture_failed + std::string(description) + k_capture_failed_hint;
}

// A main context of this thread's own for as long as it lives, so the portal's signal reaches
// this worker and no other loop runs our callbacks.
class ThreadContext {
public:
    // GDBus delivers a signal to the context that was the thread's default when the subscription
    // was made, so this object must exist before the subscription.
    ThreadContext() : m_context(g_main_context_new()) { g_main_context_push_thread_default(m_context); }
    ~ThreadContext() {
        // The pop must happen on the thread that did the push, and in reverse order if contexts
        // are nested.
        g_main_context_pop_thread_default(m_context);
        g_main_context_unref(m_context);
    }
    ThreadContext(const ThreadContext&) = delete;
    ThreadContext& operator=(const ThreadContext&) = delete;
    GMainContext* get() const { return m_context; }

private:
    GMainContext* m_context;
};

// The portal's answer to one request. Shared with the signal subscription, which may outlive
// the wait by a queued delivery.
struct PortalAnswer {
    // The other two fields mean something only once this is set.
    bool arrived = false;
    guint32 response = 0;
    GVariantPtr results;
};
using SharedAnswer = std::shared_ptr<PortalAnswer>;

void on_response(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                 gpointer data) {
    // `data` is the subscription's own shared pointer on the heap, so the answer exists for as
    // long as a delivery can come. The first answer wins and later ones are ignored.
    auto& answer = **static_cast<SharedAnswer*>(data);
    if (answer.arrived || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})")))
        return;
    // "@a{sv}" hands out a new reference, which `answer.results` takes over and releases.
    GVariant* results = nullptr;
    g_variant_get(parameters, "(u@a{sv})", &answer.response, &results);
    answer.results.reset(results);
    answer.arrived = true;
}

// Listens for the Response of the request at `handle`, from the portal only.
class ResponseSubscription {
public:
    // The heap copy of `answer` belongs to GDBus from here on, which deletes it through the last
    // argument once the subscription is gone.
    ResponseSubscription(GDBusConnection* bus, const std::string& handle, SharedAnswer answer) : m_bus(bus) {
        m_id = g_dbus_connection_signal_subscribe(bus, k_portal_name, k_portal_request_interface, "Response",
                                                  handle.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &on_response,
                                                  new SharedAnswer(std::move(answer)),
                                                  [](gpointer data) { delete static_cast<SharedAnswer*>(data); });
    }
    ~ResponseSubscription() { g_dbus_connection_signal_unsubscribe(m_bus, m_id); }
    ResponseSubscription(const ResponseSubscription&) = delete;
    ResponseSubscription& operator=(const ResponseSubscription&) = delete;

private:
    GDBusConnection* m_bus;
    guint m_id = 0;
};

// Empty for an error raised locally, such as a timeout in GIO, because there is no D-Bus name to
// read. The name GLib returns is allocated and freed here.
std::string remote_error_name(const GError* error) {
    if (!g_dbus_error_is_remote_error(error))
        return {};
    char* name = g_dbus_error_get_remote_error(error);
    std::string text = name ? name : "";
    g_free(name);
    return text;
}

// No portal at all, or one without a screenshot backend for this desktop.
bool means_no_portal(const GError* error) {
    if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD) ||
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_INTERFACE) ||
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT) ||
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND) ||
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SPAWN_EXEC_FAILED) ||
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SPAWN_CHILD_EXITED) ||
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SPAWN_FAILED))
        return true;
    // Catches the bus's other activation errors by their common prefix, for example
    // "org.freedesktop.DBus.Error.Spawn.ChildSignaled".
    return remote_error_name(error).starts_with("org.freedesktop.DBus.Error.Spawn.");
}

// The wait can run out in GIO on our side or be reported as an error from the bus, so both error
// domains are checked.
bool means_timeout(const GError* error) {
    return g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMEOUT) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMED_OUT);
}

// Rounded up, so that a wait of this long never ends before the deadline.
int remaining_ms(steady_clock::time_point deadline) {
    // 0.3 ms left becomes 1, and so does a deadline already past. A negative number must not get
    // out: GDBus reads -1 as its default timeout, and the cast to guint for the timer would turn
    // it into weeks.
    auto left = std::chrono::ceil<milliseconds>(deadline - steady_clock::now()).count();
    return static_cast<int>(std::max<long long>(left, 1));
}

// Asks the portal for a picture of the whole desktop and waits for its answer; the result is the
// picture's file name.
std::expected<std::string, std::string> request_screenshot(steady_clock::time_point deadline) {
    GError* raw_error = nullptr;
    GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw_error));
    GErrorPtr bus_error(raw_error);
    // Without a session bus no portal can be reached, so the caller gets the same message as for a
    // missing portal.
    if (!bus)
        return std::unexpected(std::string(k_no_screenshot_portal));

    // Declared before the subscription, so it is pushed first, and on an early return it is popped
    // only after the subscription has gone.
    ThreadContext context;
    auto answer = std::make_shared<PortalAnswer>();
    std::string token = portal_handle_token();
    std::string handle = portal_request_path(bus.get(), token);
    // In place before the call is sent; a quick portal could otherwise answer while nobody
    // listens.
    auto subscription = std::make_unique<ResponseSubscription>(bus.get(), handle, answer);

    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    // Not interactive: the portal is asked for the picture directly, without its dialog of
    // screenshot options.
    g_variant_builder_add(&options, "{sv}", "interactive", g_variant_new_boolean(FALSE));
    g_variant_builder_add(&options, "{sv}", "modal", g_variant_new_boolean(FALSE));
    // Waits for the request handle only; the picture comes with the Response. Both waits count
    // against the same deadline, so time spent here shortens the loop below.
    GVariantPtr reply(g_dbus_connection_call_sync(bus.get(), k_portal_name, k_portal_path, k_screenshot_interface,
                                                  "Screenshot", g_variant_new("(sa{sv})", "", &options),
                                                  G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, remaining_ms(deadline),
                                                  nullptr, &raw_error));
    GErrorPtr call_error(raw_error);
    if (!reply) {
        if (means_no_portal(call_error.get()))
            return std::unexpected(std::string(k_no_screenshot_portal));
        if (means_timeout(call_error.get()))
            return std::unexpected(std::string(k_screenshot_permission_timeout));
        return std::unexpected(capture_failed(call_error->message));
    }
    const char* returned = nullptr;
    g_variant_get(reply.get(), "(&o)", &returned);
    if (handle != returned) {
        // A portal older than the naming rule chose its own path.
        handle = returned;
        // The new listener is made before the old one is dropped, and both fill the same `answer`.
        // `handle` has changed as well, so a later Close reaches the real request.
        subscription = std::make_unique<ResponseSubscription>(bus.get(), handle, answer);
    }

    bool timed_out = false;
    // Wakes the loop below: a blocking iteration would otherwise sleep for as long as no signal
    // arrives. It has to be attached to this thread's context, the one being run.
    GSource* timer = g_timeout_source_new(static_cast<guint>(remaining_ms(deadline)));
    g_source_set_callback(
        timer,
        [](gpointer flag) {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        },
        &timed_out, nullptr);
    g_source_attach(timer, context.get());
    while (!answer->arrived && !timed_out)
        g_main_context_iteration(context.get(), TRUE);
    // The callback points at the local `timed_out`, so the source must be gone before this
    // function returns. Destroying it again after it has fired does no harm, and our own reference
    // still needs the unref.
    g_source_destroy(timer);
    g_source_unref(timer);
    subscription.reset();

    // Tests the answer and not the timer: a Response that came in together with the timeout still
    // counts.
    if (!answer->arrived) {
        // Takes the permission dialog away, if one is still up.
        GVariantPtr closed(g_dbus_connection_call_sync(bus.get(), k_portal_name, handle.c_str(),
                                                       k_portal_request_interface, "Close", nullptr, nullptr,
                                                       G_DBUS_CALL_FLAGS_NONE, k_close_timeout_ms, nullptr, nullptr));
        return std::unexpected(std::string(k_screenshot_permission_timeout));
    }
    // 1: the user said no; 2: ended otherwise, which is how a stored refusal answers.
    if (answer->response != k_response_success)
        return std::unexpected(std::string(k_screenshot_refused));
    // Points into `answer->results`, so it stays valid while `answer` holds them.
    const char* uri = nullptr;
    if (!answer->results || !g_variant_lookup(answer->results.get(), "uri", "&s", &uri))
        return std::unexpected(capture_failed("the screenshot portal answered without a picture"));
    char* path = g_filename_from_uri(uri, nullptr, nullptr);
    if (!path)
        return std::unexpected(capture_failed(std::string("the screenshot portal gave no local file: ") + uri));
    std::string file = path;
    g_free(path);
    return file;
}

// The size of the X server's desktop, through which our windows see the screen; nothing when
// the X server cannot be reached.
std::optional<ScreenSizeInX> x_desktop_size() {
    int screen_number = 0;
    auto connection = connect_x_display(screen_number);
    if (!connection)
        return std::nullopt;
    const xcb_screen_t* screen = xcb_screen_of(connection->get(), screen_number);
    if (!screen)
        return std::nullopt;
    return ScreenSizeInX{screen->width_in_pixels, screen->height_in_pixels};
}

// Reads the picture and cuts out the monitor. The pixels stay in the decoded picture; the image
// only points into it.
std::expected<Image, std::string> monitor_of(const std::string& file, const DisplayMonitor& monitor) {
    GError* raw_error = nullptr;
    GdkPixbuf* raw_picture = gdk_pixbuf_new_from_file(file.c_str(), &raw_error);
    GErrorPtr error(raw_error);
    if (!raw_picture)
        return std::unexpected(capture_failed(std::string("cannot read the portal's picture: ") + error->message));
    std::shared_ptr<GdkPixbuf> picture(raw_picture, g_object_unref);
    int width = gdk_pixbuf_get_width(raw_picture);
    int height = gdk_pixbuf_get_height(raw_picture);
    int channels = gdk_pixbuf_get_n_channels(raw_picture);
    auto stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(raw_picture));
    if (gdk_pixbuf_get_bits_per_sample(raw_picture) != 8 || (channels != 3 && channels != 4))
        return std::unexpected(capture_failed("the portal's picture has an unsupported pixel format"));

    CropRect crop{0, 0, width, height};
    auto desktop = x_desktop_size();
    if (desktop && monitor.width > 0 && monitor.height > 0) {
        auto inside = display_in_picture(width, height, desktop->width, desktop->height,
                                         CropRect{monitor.x, monitor.y, monitor.width, monitor.height});
        if (!inside)
            return std::unexpected(inside.error());
        crop = *inside;
    }
    const std::uint8_t* pixels = gdk_pixbuf_read_pixels(raw_picture);
    const std::uint8_t* first = pixels + static_cast<std::size_t>(crop.y) * stride +
                                static_cast<std::size_t>(crop.x) * static_cast<std::size_t>(channels);
    if (channels == 4) {
        std::size_t span =
            stride * static_cast<std::size_t>(crop.height - 1) + static_cast<std::size_t>(crop.width) * 4;
        return Image{.width = crop.width,
                     .height = crop.height,
                     .stride = stride,
                     .layout = PixelLayout::rgba,
                     .pixels = {},
                     .lent = LentPixels{.owner = std::shared_ptr<const void>(picture, pixels), .bytes = {first, span}}};
    }
    // Three bytes a pixel: widened to the four the encoder reads.
    Image image{.width = crop.width,
                .height = crop.height,
                .stride = static_cast<std::size_t>(crop.width) * 4,
                .layout = PixelLayout::rgba,
                .pixels = std::vector<std::uint8_t>(static_cast<std::size_t>(crop.width) * crop.height * 4)};
    for (int y = 0; y < crop.height; ++y) {
        const std::uint8_t* in = first + static_cast<std::size_t>(y) * stride;
        std::uint8_t* out = image.pixels.data() + static_cast<std::size_t>(y) * image.stride;
        for (int x = 0; x < crop.width; ++x, in += 3, out += 4) {
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
            out[3] = 0xFF;
        }
    }
    return image;
}

}  // namespace

// With a desktop of 3840x1080 and a picture of 7680x2160 both scales are 2, so a display at 1920,0
// of 1920x1080 becomes the crop 3840,0 of 3840x2160. If the desktop's size is unknown the whole
// picture is returned, which also avoids a division by zero.
std::expected<CropRect, std::string> display_in_picture(int picture_width, int picture_height, int desktop_width,
                                                        int desktop_height, CropRect display) {
    if (desktop_width <= 0 || desktop_height <= 0)
        return CropRect{0, 0, picture_width, picture_height};
    // The picture may be in the compositor's pixels while the layout is in XWayland's.
    double scale_x = static_cast<double>(picture_width) / desktop_width;
    double scale_y = static_cast<double>(picture_height) / desktop_height;
    // Keeps every edge inside the picture, so the crop never addresses pixels beyond it.
    auto clamp = [](long value, int limit) { return static_cast<int>(std::clamp<long>(value, 0, limit)); };
    int left = clamp(std::lround(display.x * scale_x), picture_width);
    int top = clamp(std::lround(display.y * scale_y), picture_height);
    // Scales the edge, not the width, so that neighbouring displays still meet after rounding: at
    // a scale of 1.5 an edge at 1001 becomes 1502 for both of them.
    int right = clamp(std::lround((display.x + display.width) * scale_x), picture_width);
    int bottom = clamp(std::lround((display.y + display.height) * scale_y), picture_height);
    // A display wholly outside has both edges clamped to the same border: in a 1920 pixel wide
    // picture at scale 1, one starting at 2000 gets left and right 1920.
    if (right <= left || bottom <= top)
        return std::unexpected(std::string(k_no_display));
    return CropRect{left, top, right - left, bottom - top};
}

// The timeout covers the call and the wait for the user together; decoding is not counted.
PortalScreenCapture::PortalScreenCapture(std::chrono::milliseconds answer_timeout) : m_answer_timeout(answer_timeout) {}

std::expected<std::vector<DisplayMonitor>, std::string> PortalScreenCapture::monitors() {
    int screen_number = 0;
    auto connection = connect_x_display(screen_number);
    const xcb_screen_t* screen = connection ? xcb_screen_of(connection->get(), screen_number) : nullptr;
    // Without an X server to lay the desktop out, the portal's whole picture is the one monitor.
    if (!screen)
        return std::vector<DisplayMonitor>{{.primary = true}};
    return x_display_monitors(connection->get(), *screen);
}

std::expected<Image, std::string> PortalScreenCapture::capture_monitor(const DisplayMonitor& monitor) {
    auto file = request_screenshot(steady_clock::now() + m_answer_timeout);
    if (!file)
        return std::unexpected(file.error());
    auto image = monitor_of(*file, monitor);
    // The portal leaves a new file behind on every call (GNOME: in the user's Pictures folder).
    g_remove(file->c_str());
    return image;
}

}  // namespace vireo
