#pragma once

#include <chrono>
#include <expected>
#include <string>
#include <vector>

#include "platform/screen_capture.h"

namespace vireo {

inline constexpr char k_no_screenshot_portal[] =
    "当前 Wayland 桌面没有提供截图接口（xdg-desktop-portal），无法截取屏幕。请安装 xdg-desktop-portal "
    "及对应的桌面后端，或改用 X11 会话。";
inline constexpr char k_screenshot_refused[] = "截图权限被拒绝。请在系统设置中允许本应用截图后重试。";
inline constexpr char k_screenshot_permission_timeout[] =
    "等待系统截图授权超时。请在系统弹出的对话框中允许截图后重试。";

// GNOME asks once, with a dialog, before the first screenshot an application takes without the
// user's hand; the user gets this long to answer it.
inline constexpr std::chrono::seconds k_portal_answer_timeout{60};

// Takes the screenshot through the desktop portal (org.freedesktop.portal.Screenshot, without a
// dialog of its own), the one way a Wayland desktop lets a program see the screen. The portal
// writes the whole desktop to a file: it is read, deleted at once, and cut to the monitor as the X
// server (XWayland) lays the monitors out. Each call blocks its thread until the portal answers or
// `answer_timeout` passes.
class PortalScreenCapture final : public ScreenCapture {
public:
    explicit PortalScreenCapture(std::chrono::milliseconds answer_timeout = k_portal_answer_timeout);
    std::expected<std::vector<DisplayMonitor>, std::string> monitors() override;
    std::expected<Image, std::string> capture_monitor(const DisplayMonitor& monitor) override;

private:
    std::chrono::milliseconds m_answer_timeout;
};

// The part of a picture of the whole desktop that shows `display`, where the desktop is
// `desktop_width` × `desktop_height` in the X server's pixels and the picture may be in other
// (scaled) pixels. Nothing when the display lies outside the picture.
struct CropRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};
std::expected<CropRect, std::string> display_in_picture(int picture_width, int picture_height, int desktop_width,
                                                        int desktop_height, CropRect display);

}  // namespace vireo
