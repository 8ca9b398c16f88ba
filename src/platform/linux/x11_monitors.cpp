/*
 * Reads the monitor layout of an X screen through RandR and opens the xcb connection this needs.
 * `connect_x_display` yields the connection and a screen number, which `xcb_screen_of` can turn
 * into the screen that the two listing functions take. `x_monitors` does the RandR query, and
 * `x_display_monitors` converts its result and turns an empty list into an error. Without RandR
 * the former succeeds with nothing, while the latter reports the whole screen as one monitor.
 */
#include "platform/linux/x11_monitors.h"

#include <cstdlib>

#include <xcb/randr.h>

#include "platform/screen_capture.h"

namespace vireo {
namespace {

// Monitors looked at, as on the platform the application was first written for.
constexpr int k_max_displays = 16;

// xcb allocates replies and errors with malloc and leaves them to the caller, so they must go back
// through free, not delete.
struct FreeDeleter {
    void operator()(void* reply) const { std::free(reply); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeDeleter>;

std::string atom_name(xcb_connection_t* connection, xcb_atom_t atom) {
    Reply<xcb_get_atom_name_reply_t> reply(
        xcb_get_atom_name_reply(connection, xcb_get_atom_name(connection, atom), nullptr));
    // With no reply the name is simply empty; the null error argument above means the reason is
    // dropped.
    if (!reply)
        return {};
    // The name in the reply has no terminating zero, so its length must be passed along.
    return std::string(xcb_get_atom_name_name(reply.get()),
                       static_cast<std::size_t>(xcb_get_atom_name_name_length(reply.get())));
}

}  // namespace

// Walks the screen list `number` steps: with two screens, 1 gives the second, while 2 runs off the
// end and gives null.
const xcb_screen_t* xcb_screen_of(xcb_connection_t* connection, int number) {
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < number && screens.rem; ++i)
        xcb_screen_next(&screens);
    return screens.rem ? screens.data : nullptr;
}

std::expected<std::vector<XMonitor>, std::string> x_monitors(xcb_connection_t* connection, const xcb_screen_t& screen,
                                                             int limit, MonitorNames names) {
    std::vector<XMonitor> found;
    // This reply is cached by the connection and belongs to it, so unlike the others it must not
    // be wrapped in Reply.
    const xcb_query_extension_reply_t* randr = xcb_get_extension_data(connection, &xcb_randr_id);
    if (!randr || !randr->present)
        return found;
    xcb_generic_error_t* raw_error = nullptr;
    // The final 1 asks for active monitors only.
    Reply<xcb_randr_get_monitors_reply_t> monitors(
        xcb_randr_get_monitors_reply(connection, xcb_randr_get_monitors(connection, screen.root, 1), &raw_error));
    Reply<xcb_generic_error_t> error(raw_error);
    // A lost connection can leave both reply and error null, and the text then carries code 0.
    if (!monitors)
        return std::unexpected(k_display_list_failed + std::string("RRGetMonitors failed (X error code ") +
                               std::to_string(error ? error->error_code : 0) + ")");
    auto list = xcb_randr_get_monitors_monitors_iterator(monitors.get());
    // Each entry is followed by its own list of outputs and so varies in length; only the xcb
    // iterator can step to the next.
    for (int i = 0; list.rem && i < limit; ++i, xcb_randr_monitor_info_next(&list)) {
        const auto& monitor = *list.data;
        found.push_back(
            XMonitor{.name = names == MonitorNames::read ? atom_name(connection, monitor.name) : std::string(),
                     .rect = {monitor.x, monitor.y, monitor.width, monitor.height},
                     .primary = monitor.primary != 0});
    }
    return found;
}

std::expected<std::vector<DisplayMonitor>, std::string> x_display_monitors(xcb_connection_t* connection,
                                                                           const xcb_screen_t& screen) {
    // Checked here as well because `x_monitors` returns an empty list when RandR is absent, which
    // below would count as having no display. A 1920x1080 screen without RandR becomes one primary
    // monitor "screen" of that size at 0,0.
    const xcb_query_extension_reply_t* randr = xcb_get_extension_data(connection, &xcb_randr_id);
    if (!randr || !randr->present)
        return std::vector<DisplayMonitor>{
            {.name = "screen", .width = screen.width_in_pixels, .height = screen.height_in_pixels, .primary = true}};
    auto monitors = x_monitors(connection, screen, k_max_displays, MonitorNames::read);
    if (!monitors)
        return std::unexpected(monitors.error());
    if (monitors->empty())
        return std::unexpected(std::string(k_no_display));
    std::vector<DisplayMonitor> found;
    for (const auto& monitor : *monitors)
        found.push_back({.name = monitor.name,
                         .x = monitor.rect.x,
                         .y = monitor.rect.y,
                         .width = monitor.rect.width,
                         .height = monitor.rect.height,
                         .primary = monitor.primary});
    return found;
}

std::expected<XcbConnection, std::string> connect_x_display(int& screen_number) {
    XcbConnection connection(xcb_connect(nullptr, &screen_number));
    // xcb_connect returns a connection object even when it fails, so the error has to be asked
    // for; that object still needs disconnecting, which the owner does on return.
    if (int error = xcb_connection_has_error(connection.get())) {
        const char* display = std::getenv("DISPLAY");
        return std::unexpected(std::string("cannot connect to the X display \"") + (display ? display : "") +
                               "\" (xcb error " + std::to_string(error) + ")");
    }
    return connection;
}

}  // namespace vireo
