#pragma once

#include <expected>
#include <string>

#include "util/image.h"

namespace vireo {

// The capture failure texts keep their wording on every platform.
inline constexpr char k_display_list_failed[] = "无法读取 Mac 屏幕列表：";
inline constexpr char k_no_display[] = "没有找到可截图的 Mac 显示器。";
inline constexpr char k_capture_failed[] = "Mac 屏幕截图失败：";
inline constexpr char k_capture_failed_hint[] = "。请在系统设置中允许本应用录屏。";

// Takes a picture of the main display with every window on it, in the resolution the window
// system delivers. Errors are complete user texts built from the constants above.
class ScreenCapture {
public:
    virtual ~ScreenCapture() = default;
    virtual std::expected<Image, std::string> capture_main_display() = 0;
};

}  // namespace vireo
