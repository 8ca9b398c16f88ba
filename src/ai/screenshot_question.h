#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ai/conversation.h"
#include "ai/screen_monitor.h"
#include "ai/stream_answer.h"
#include "platform/screen_capture.h"
#include "platform/text_recognition.h"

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

// Where a question's screens come from and how their text is read.
struct ScreenReaders {
    ScreenCapture& capture;
    TextRecognition& text;
};

// Which monitor to photograph, for which window.
struct ScreenChoice {
    MonitorChoice monitor;
    std::string caller;  // the label of the window that asked; its centre picks the monitor
};

// Photographs the chosen monitor without the application's own windows, which are back on the
// screen before this returns; `during_pause` runs while the window system takes them away. Every
// window is told which monitor was taken ("screenshot-monitor"), with a notice when it is not the
// one asked for.
std::expected<Image, std::string> photograph_screen(Shell& shell, ScreenCapture& capture, const ScreenChoice& choice,
                                                    const std::function<void()>& during_pause = {});

// One screen of a question that runs over several, as the JPEG data URL a vision model is sent.
std::expected<std::string, std::string> capture_screenshot(Shell& shell, ScreenCapture& capture,
                                                           const ScreenChoice& choice);

inline constexpr char k_screen_text_label[] = "【截图文字】";
inline constexpr char k_no_screen_text[] = "截图中没有识别到文字，请确认题目在所选屏幕上。";

// What a screenshot question asks besides the service configuration.
struct ScreenQuestion {
    std::string prompt;
    Conversation history;
    // The screens captured before, oldest first, as JPEG data URLs.
    std::vector<std::string> earlier_screens;
    ScreenChoice choice;
};

// Photographs the chosen monitor without the application's own windows and asks about it, after
// the screens captured before it, with the question's prompt and the window's earlier exchanges:
// the vision model sees the pictures, or, when the configuration reads screens as text, the text
// model gets the text recognised on them. The answer streams like a text question's.
std::expected<std::string, std::string> capture_and_stream(const AiServices& services, const ScreenReaders& screens,
                                                           const ApiConfig& config, const ScreenQuestion& question);

}  // namespace vireo
