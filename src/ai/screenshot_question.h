#pragma once

#include <chrono>
#include <expected>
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

// Photographs the main display without the application's own windows and asks the vision model
// about it with `prompt`, after the window's earlier exchanges; the answer streams like a text
// question's.
std::expected<std::string, std::string> capture_and_stream(const AiServices& services, ScreenCapture& capture,
                                                           const ApiConfig& config, std::string_view prompt,
                                                           const Conversation& history = {});

}  // namespace vireo
