#include "ai/screenshot_question.h"

#include <thread>
#include <vector>

#include "ai/image_scale.h"
#include "ai/jpeg_encode.h"
#include "ai/scaled_jpeg.h"
#include "util/base64.h"

namespace vireo {
namespace {

constexpr char k_compress_failed[] = "截图压缩失败：";
constexpr char k_data_url_prefix[] = "data:image/jpeg;base64,";

// The application's windows that are on the screen now, taken off it until `show_again`.
std::vector<WindowRef> hide_visible_windows(Shell& shell) {
    std::vector<WindowRef> hidden;
    for (const auto& label : shell.window_labels()) {
        auto window = shell.window(label);
        if (!window)
            continue;
        auto visible = window->is_visible();
        if (!visible || !*visible)
            continue;
        (void)window->hide();
        hidden.push_back(*window);
    }
    return hidden;
}

void show_again(const std::vector<WindowRef>& windows) {
    for (const auto& window : windows)
        (void)window.show();
}

}  // namespace

std::expected<std::string, std::string> screenshot_data_url(const Image& screenshot) {
    auto [width, height] = scaled_size(screenshot.width, screenshot.height);
    auto jpeg = scale_and_encode_jpeg(screenshot, width, height, k_screenshot_quality);
    if (!jpeg)
        return std::unexpected(k_compress_failed + jpeg.error());
    return k_data_url_prefix + base64_encode(*jpeg);
}

std::expected<std::string, std::string> capture_and_stream(const AiServices& services, ScreenCapture& capture,
                                                           const ApiConfig& config, std::string_view prompt) {
    auto hidden = hide_visible_windows(services.shell);
    std::this_thread::sleep_for(k_hide_pause);
    std::expected<std::string, std::string> image_url;
    {
        auto screenshot = capture.capture_main_display();
        if (screenshot)
            image_url = screenshot_data_url(*screenshot);
        else
            image_url = std::unexpected(std::move(screenshot.error()));
    }
    // Back on the screen whatever happened, and before anything goes over the network.
    show_again(hidden);
    if (!image_url)
        return std::unexpected(image_url.error());
    return stream_answer(services, config, *image_url, config.visionModel, prompt);
}

}  // namespace vireo
