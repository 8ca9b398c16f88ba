#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "ai/stream_answer.h"
#include "platform/screen_capture.h"

namespace vireo {

// Long enough for the window system to take hidden windows off the screen.
inline constexpr std::chrono::milliseconds k_hide_pause{90};

// A capture without a single lit pixel is what a desktop gives a program it does not let read the
// screen; it is never sent.
inline constexpr char k_black_screenshot[] = "截图结果是全黑画面，已停止发送。当前桌面可能不允许本应用读取屏幕。";

// Shrinks and compresses a screenshot into the data URL a vision model is sent.
std::expected<std::string, std::string> screenshot_data_url(const Image& screenshot);

// A question may run over several screens: those captured before ("续截") go with the last one.
inline constexpr std::size_t k_max_earlier_screens = 3;
inline constexpr std::size_t k_max_screen_bytes = std::size_t{4} * 1024 * 1024;
inline constexpr char k_too_many_screens[] = "一个问题最多附带 3 张之前的截图。";
inline constexpr char k_not_a_jpeg_screen[] = "之前的截图不是有效的 JPEG 图片。";
inline constexpr char k_screen_too_large[] = "之前的截图超过 4 MB。";

// Screens captured before, as the page sends them back: at most three JPEG data URLs of at most
// 4 MB each.
std::expected<void, std::string> check_earlier_screens(std::span<const std::string> images);

// Photographs the main display without the application's own windows, which are back on the
// screen before this returns; `during_pause` runs while the window system takes them away.
std::expected<std::string, std::string> capture_screenshot(Shell& shell, ScreenCapture& capture,
                                                           const std::function<void()>& during_pause = {});

// Photographs the main display without the application's own windows and asks the vision model
// about it, after the screens captured before it, with `prompt` and the window's earlier
// exchanges; the answer streams like a text question's.
std::expected<std::string, std::string> capture_and_stream(const AiServices& services, ScreenCapture& capture,
                                                           const ApiConfig& config, std::string_view prompt,
                                                           const Conversation& history = {},
                                                           std::span<const std::string> earlier_screens = {});

}  // namespace vireo
