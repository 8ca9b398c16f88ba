#include "platform/linux/screen_capture_x11.h"

#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include <xcb/shm.h>
#include <xcb/xcb.h>

#include "platform/linux/x11_monitors.h"

namespace vireo {
namespace {

// xcb allocates replies and errors with malloc, so they must go through free, not delete.
struct FreeDeleter {
    void operator()(void* reply) const { std::free(reply); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeDeleter>;

using Rect = MonitorRect;

std::string x_error(const char* request, const xcb_generic_error_t* error) {
    // A broken connection yields neither reply nor error; the text then shows code 0.
    return std::string(request) + " failed (X error code " + std::to_string(error ? error->error_code : 0) + ")";
}

std::string capture_failed(const std::string& description) {
    return k_capture_failed + description + k_capture_failed_hint;
}

// How the server lays out the root window's pixels; only 32-bit little-endian true colour is
// taken as it is.
std::expected<PixelLayout, std::string> pixel_layout(xcb_connection_t* connection, const xcb_screen_t& screen) {
    const xcb_setup_t* setup = xcb_get_setup(connection);
    int bits_per_pixel = 0;
    // Depth and storage size differ: a root of depth 24 is commonly stored in 32 bits per pixel,
    // and only this list tells which.
    for (auto formats = xcb_setup_pixmap_formats_iterator(setup); formats.rem; xcb_format_next(&formats)) {
        if (formats.data->depth == screen.root_depth)
            bits_per_pixel = formats.data->bits_per_pixel;
    }
    std::uint32_t red_mask = 0;
    for (auto depths = xcb_screen_allowed_depths_iterator(&screen); depths.rem; xcb_depth_next(&depths)) {
        for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem; xcb_visualtype_next(&visuals)) {
            if (visuals.data->visual_id == screen.root_visual)
                red_mask = visuals.data->red_mask;
        }
    }
    if (bits_per_pixel == 32 && setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST) {
        // In little-endian order a red mask of 0xFF0000 puts red in the third byte of a pixel, and
        // 0xFF puts it in the first. A 30-bit screen with a mask of 0x3FF00000 matches neither and
        // ends in the error, as does a root visual that was not found, whose mask stays 0.
        if (red_mask == 0xFF0000)
            return PixelLayout::bgrx;
        if (red_mask == 0xFF)
            return PixelLayout::rgba;
    }
    return std::unexpected(capture_failed("unsupported pixel format (depth " + std::to_string(screen.root_depth) +
                                          ", " + std::to_string(bits_per_pixel) + " bits per pixel)"));
}

// Memory shared with the server. Marked for removal at once, so it goes away with the last
// detach even if this process dies; unmapped when neither the segment nor an image needs it.
class SharedMemory {
public:
    explicit SharedMemory(std::size_t size) : m_size(size) {
        int id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
        if (id < 0)
            return;
        void* address = shmat(id, nullptr, 0);
        // Must follow shmat: with nobody attached, removal would destroy the segment at once.
        // Linux still lets the server attach by id while this mapping lives. It also runs when
        // shmat failed, so that no segment is left behind.
        shmctl(id, IPC_RMID, nullptr);
        if (address == MAP_FAILED)
            return;
        m_id = id;
        m_address = static_cast<std::uint8_t*>(address);
    }
    ~SharedMemory() {
        if (m_address)
            shmdt(m_address);
    }
    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;

    int id() const { return m_id; }
    std::size_t size() const { return m_size; }
    const std::uint8_t* data() const { return m_address; }

    // Set while an image reads these pixels: the server must not write a new picture over them.
    // Cleared with release order by the image's last owner, read with acquire order before reuse.
    std::atomic<bool> lent{false};

private:
    std::size_t m_size;
    int m_id = -1;
    // Null means that allocation or mapping failed; the owner tests this through `data()`.
    std::uint8_t* m_address = nullptr;
};

// Shared memory attached on the connection, so the server can write images into it.
class SharedSegment {
public:
    SharedSegment(xcb_connection_t* connection, std::size_t size)
        : m_connection(connection), m_memory(std::make_shared<SharedMemory>(size)) {
        if (!m_memory->data())
            return;
        m_segment = xcb_generate_id(connection);
        // The check waits for the server's verdict, so a refusal, as from a server on another
        // machine, is known before any image is requested into the segment.
        Reply<xcb_generic_error_t> error(
            xcb_request_check(connection, xcb_shm_attach_checked(connection, m_segment, m_memory->id(), 0)));
        m_attached = !error;
    }
    ~SharedSegment() {
        // Runs before the members are destroyed, so the server is told to detach while this side
        // still holds the memory.
        if (m_attached)
            xcb_request_check(m_connection, xcb_shm_detach_checked(m_connection, m_segment));
    }
    SharedSegment(const SharedSegment&) = delete;
    SharedSegment& operator=(const SharedSegment&) = delete;

    bool usable() const { return m_attached; }
    bool lent() const { return m_memory->lent.load(std::memory_order_acquire); }
    std::size_t size() const { return m_memory->size(); }
    xcb_shm_seg_t segment() const { return m_segment; }

    // Hands the pixels to an image without copying them; until its last copy is gone, the next
    // capture takes a segment of its own.
    LentPixels lend(std::size_t size) const {
        // Relaxed is enough here: the flag is set under the capture mutex, and the next capture
        // reads it under the same mutex.
        m_memory->lent.store(true, std::memory_order_relaxed);
        // The deleter's own reference keeps the pixels mapped even after this segment is replaced
        // or the whole capture object is gone. The deleter frees nothing itself, it only clears
        // the flag.
        auto memory = m_memory;
        std::shared_ptr<const void> owner(
            memory->data(), [memory](const void*) { memory->lent.store(false, std::memory_order_release); });
        return LentPixels{.owner = std::move(owner), .bytes = {memory->data(), size}};
    }

private:
    xcb_connection_t* m_connection;
    std::shared_ptr<SharedMemory> m_memory;
    xcb_shm_seg_t m_segment = 0;
    bool m_attached = false;
};

// Nothing means that shared memory did not work out, for whatever reason; the caller then takes
// the plain path.
std::optional<Image> capture_shared(xcb_connection_t* connection, std::unique_ptr<SharedSegment>& segment,
                                    xcb_window_t root, const Rect& rect, PixelLayout layout) {
    const xcb_query_extension_reply_t* shm = xcb_get_extension_data(connection, &xcb_shm_id);
    if (!shm || !shm->present)
        return std::nullopt;
    // Four bytes per pixel, without row padding: 1920 × 1080 gives 8,294,400 bytes. The cast comes
    // first so that the product is computed in size_t.
    std::size_t size = static_cast<std::size_t>(rect.width) * rect.height * 4;
    // Replacing a lent segment detaches it from the server, but its memory stays with the image. A
    // segment that could not be attached keeps its size and is not lent, so it is kept as well,
    // and captures of that size go straight to the plain path without trying again.
    if (!segment || segment->size() != size || segment->lent())
        segment = std::make_unique<SharedSegment>(connection, size);
    if (!segment->usable())
        return std::nullopt;
    // The error is not asked for, because the plain request that follows a failure reports its
    // own.
    Reply<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(
        connection,
        xcb_shm_get_image(connection, root, static_cast<std::int16_t>(rect.x), static_cast<std::int16_t>(rect.y),
                          static_cast<std::uint16_t>(rect.width), static_cast<std::uint16_t>(rect.height), ~0u,
                          XCB_IMAGE_FORMAT_Z_PIXMAP, segment->segment(), 0),
        nullptr));
    if (!reply || reply->size < size)
        return std::nullopt;
    return Image{.width = rect.width,
                 .height = rect.height,
                 .stride = static_cast<std::size_t>(rect.width) * 4,
                 .layout = layout,
                 .pixels = {},
                 .lent = segment->lend(size)};
}

std::expected<Image, std::string> capture_plain(xcb_connection_t* connection, xcb_window_t root, const Rect& rect,
                                                PixelLayout layout) {
    // xcb fills this in when the server refuses, for example for a rectangle that reaches outside
    // the screen; the owner below frees it.
    xcb_generic_error_t* raw_error = nullptr;
    Reply<xcb_get_image_reply_t> reply(xcb_get_image_reply(
        connection,
        xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, root, static_cast<std::int16_t>(rect.x),
                      static_cast<std::int16_t>(rect.y), static_cast<std::uint16_t>(rect.width),
                      static_cast<std::uint16_t>(rect.height), ~0u),
        &raw_error));
    Reply<xcb_generic_error_t> error(raw_error);
    if (!reply)
        return std::unexpected(capture_failed(x_error("GetImage", error.get())));
    std::size_t size = static_cast<std::size_t>(rect.width) * rect.height * 4;
    const std::uint8_t* data = xcb_get_image_data(reply.get());
    if (static_cast<std::size_t>(xcb_get_image_data_length(reply.get())) < size)
        return std::unexpected(capture_failed("the image holds fewer pixels than the display"));
    // The pixels are copied because the reply that holds them is freed on return.
    return Image{.width = rect.width,
                 .height = rect.height,
                 .stride = static_cast<std::size_t>(rect.width) * 4,
                 .layout = layout,
                 .pixels = std::vector<std::uint8_t>(data, data + size)};
}

}  // namespace

// The connection and the segment attached on it; the segment goes before the connection.
struct X11ScreenCapture::Session {
    XcbConnection connection;
    int screen_number = 0;
    std::unique_ptr<SharedSegment> segment;

    // The segment's destructor sends its detach over a raw pointer to the connection, which must
    // still be open then.
    ~Session() { segment.reset(); }
};

X11ScreenCapture::X11ScreenCapture() = default;
X11ScreenCapture::~X11ScreenCapture() = default;

std::expected<const xcb_screen_t*, std::string> X11ScreenCapture::connected_screen() {
    // A server that went away (or a first capture) gets a new connection.
    if (!m_session || xcb_connection_has_error(m_session->connection.get())) {
        m_session.reset();
        auto session = std::make_unique<Session>();
        auto connection = connect_x_display(session->screen_number);
        if (!connection)
            return std::unexpected(k_display_list_failed + connection.error());
        session->connection = std::move(*connection);
        m_session = std::move(session);
    }
    const xcb_screen_t* screen = xcb_screen_of(m_session->connection.get(), m_session->screen_number);
    if (!screen)
        return std::unexpected(std::string(k_no_display));
    return screen;
}

std::expected<std::vector<DisplayMonitor>, std::string> X11ScreenCapture::monitors() {
    std::scoped_lock lock(m_mutex);
    auto screen = connected_screen();
    if (!screen)
        return std::unexpected(screen.error());
    return x_display_monitors(m_session->connection.get(), **screen);
}

std::expected<Image, std::string> X11ScreenCapture::capture_monitor(const DisplayMonitor& monitor) {
    std::scoped_lock lock(m_mutex);
    auto screen = connected_screen();
    if (!screen)
        return std::unexpected(screen.error());
    xcb_connection_t* connection = m_session->connection.get();
    // A monitor listed before the layout changed is cut to what the screen still holds.
    int left = std::max(monitor.x, 0);
    int top = std::max(monitor.y, 0);
    int right = std::min(monitor.x + monitor.width, static_cast<int>((*screen)->width_in_pixels));
    int bottom = std::min(monitor.y + monitor.height, static_cast<int>((*screen)->height_in_pixels));
    if (monitor.width == 0 && monitor.height == 0) {
        left = top = 0;
        right = (*screen)->width_in_pixels;
        bottom = (*screen)->height_in_pixels;
    }
    if (right <= left || bottom <= top)
        return std::unexpected(std::string(k_no_display));
    Rect rect{left, top, right - left, bottom - top};
    auto layout = pixel_layout(connection, **screen);
    if (!layout)
        return std::unexpected(layout.error());
    if (auto image = capture_shared(connection, m_session->segment, (*screen)->root, rect, *layout))
        return std::move(*image);
    return capture_plain(connection, (*screen)->root, rect, *layout);
}

}  // namespace vireo
