#pragma once

#include <algorithm>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "util/image.h"

namespace vireo {

// The capture failure texts keep their wording on every platform.
inline constexpr char k_display_list_failed[] = "无法读取 Mac 屏幕列表：";
inline constexpr char k_no_display[] = "没有找到可截图的 Mac 显示器。";
inline constexpr char k_capture_failed[] = "Mac 屏幕截图失败：";
inline constexpr char k_capture_failed_hint[] = "。请在系统设置中允许本应用录屏。";

// One monitor of the desktop, where the window system lays it out, in physical pixels. A monitor
// of size zero stands for the whole desktop, when the window system lists none.
struct DisplayMonitor {
    std::string name;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool primary = false;

    bool operator==(const DisplayMonitor&) const = default;
};

// Takes pictures of the desktop's monitors with every window on them, in the resolution the
// window system delivers. Errors are complete user texts built from the constants above.
class ScreenCapture {
public:
    virtual ~ScreenCapture() = default;
    // The monitors in the window system's order; never empty on success.
    virtual std::expected<std::vector<DisplayMonitor>, std::string> monitors() = 0;
    // A picture of one of the monitors `monitors` listed.
    virtual std::expected<Image, std::string> capture_monitor(const DisplayMonitor& monitor) = 0;
};

// The primary monitor, else the first; `monitors` is never empty.
inline const DisplayMonitor& primary_monitor(std::span<const DisplayMonitor> monitors) {
    auto primary = std::ranges::find_if(monitors, &DisplayMonitor::primary);
    return primary != monitors.end() ? *primary : monitors.front();
}

// A picture of the primary monitor.
inline std::expected<Image, std::string> capture_primary_monitor(ScreenCapture& capture) {
    auto monitors = capture.monitors();
    if (!monitors)
        return std::unexpected(monitors.error());
    if (monitors->empty())
        return std::unexpected(std::string(k_no_display));
    return capture.capture_monitor(primary_monitor(*monitors));
}

}  // namespace vireo
