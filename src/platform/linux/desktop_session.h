#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vireo {

// What the environment and the X server tell about the desktop the program was started in.
struct SessionClues {
    std::string wayland_display;               // WAYLAND_DISPLAY
    std::string session_type;                  // XDG_SESSION_TYPE
    std::string x_display;                     // DISPLAY
    std::vector<std::string> x_monitor_names;  // RandR monitors of that display, when it answers
};

enum class DisplayServer { x11, wayland };

struct DesktopSession {
    DisplayServer server = DisplayServer::x11;
    // Our windows live on X11: the X server itself, or XWayland on a Wayland desktop.
    bool has_x_display = false;

    bool is_wayland() const { return server == DisplayServer::wayland; }
    // A Wayland desktop without XWayland: the program cannot place or keep its windows there.
    bool lacks_xwayland() const { return is_wayland() && !has_x_display; }
};

// Said at start, in one line, instead of half-working on a Wayland desktop without XWayland.
inline constexpr char k_needs_xwayland[] =
    "Vireo AI 需要 XWayland：当前是 Wayland 桌面，但没有可用的 X 显示（DISPLAY 未设置）。请安装 xwayland "
    "软件包，或在桌面设置中启用 XWayland 后重新登录。";

DesktopSession classify_session(const SessionClues& clues);

// Reads the environment, and the X server's monitor names only when the environment does not
// already tell a Wayland desktop.
SessionClues read_session_clues();

DesktopSession detect_desktop_session();

}  // namespace vireo
