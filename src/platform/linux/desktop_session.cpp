/*
 * Decides whether the desktop is X11 or Wayland in two steps: gathering clues from the environment
 * and the X server, then classifying them without further system calls. Either environment
 * variable or a single XWayland monitor name is enough for Wayland; with no such clue the answer
 * is X11.
 */
#include "platform/linux/desktop_session.h"

#include <algorithm>
#include <cstdlib>

#include "platform/linux/x11_monitors.h"

namespace vireo {
namespace {

constexpr std::string_view k_xwayland_monitor_prefix = "XWAYLAND";
constexpr int k_monitors_looked_at = 16;

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    // An unset variable and an empty one become the same clue.
    return value ? value : "";
}

bool environment_says_wayland(const SessionClues& clues) {
    return !clues.wayland_display.empty() || clues.session_type == "wayland";
}

}  // namespace

DesktopSession classify_session(const SessionClues& clues) {
    // A program started from a terminal or a launcher that dropped the session variables still
    // meets XWayland's monitors, which XWayland alone names this way.
    bool xwayland_monitor = std::ranges::any_of(
        clues.x_monitor_names, [](const std::string& name) { return name.starts_with(k_xwayland_monitor_prefix); });
    bool wayland = environment_says_wayland(clues) || xwayland_monitor;
    // For example, session type "x11", display ":0" and a monitor named "XWAYLAND0" give `wayland`
    // with `has_x_display` true.
    return DesktopSession{.server = wayland ? DisplayServer::wayland : DisplayServer::x11,
                          .has_x_display = !clues.x_display.empty()};
}

SessionClues read_session_clues() {
    SessionClues clues{.wayland_display = environment("WAYLAND_DISPLAY"),
                       .session_type = environment("XDG_SESSION_TYPE"),
                       .x_display = environment("DISPLAY"),
                       .x_monitor_names = {}};
    if (environment_says_wayland(clues) || clues.x_display.empty())
        return clues;
    int screen_number = 0;
    auto connection = connect_x_display(screen_number);
    // A failed connection is not an error: the monitor list stays empty and the environment alone
    // decides.
    if (!connection)
        return clues;
    const xcb_screen_t* screen = xcb_screen_of(connection->get(), screen_number);
    if (!screen)
        return clues;
    if (auto monitors = x_monitors(connection->get(), *screen, k_monitors_looked_at, MonitorNames::read)) {
        for (auto& monitor : *monitors)
            clues.x_monitor_names.push_back(std::move(monitor.name));
    }
    return clues;
}

DesktopSession detect_desktop_session() {
    return classify_session(read_session_clues());
}

}  // namespace vireo
