#include "ai/screenshot_question.h"

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "ai/api_key_store.h"
#include "ai/image_scale.h"
#include "ai/jpeg_encode.h"
#include "ai/role_service.h"
#include "ai/scaled_jpeg.h"
#include "util/base64.h"
#include "util/startup_trace.h"

namespace vireo {
namespace {

constexpr char k_compress_failed[] = "截图压缩失败：";
constexpr char k_data_url_prefix[] = "data:image/jpeg;base64,";

// True when no pixel has any colour. A desktop that does not let the program read the screen
// (the X root seen through XWayland) hands back such a picture as if the capture had worked; a
// real screen has at least one lit pixel, so the scan ends at once there. The fourth byte is
// alpha or padding and says nothing about what is shown.
bool is_entirely_black(const Image& image) {
    constexpr std::uint32_t k_colour_bytes = 0x00FFFFFF;  // bytes 0–2 of a little-endian pixel
    for (int y = 0; y < image.height; ++y) {
        const std::uint8_t* row = image.row(y);
        std::uint32_t lit = 0;
        for (int x = 0; x < image.width; ++x) {
            std::uint32_t pixel = 0;
            std::memcpy(&pixel, row + static_cast<std::size_t>(x) * 4, 4);
            lit |= pixel;
        }
        if ((lit & k_colour_bytes) != 0)
            return false;
    }
    return true;
}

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
                                                           const ApiConfig& config, std::string_view prompt,
                                                           const Conversation& history) {
    mark_question("screenshot-question");
    // A configuration that cannot ask anything is told before the windows leave the screen.
    auto target = service_target(config, Role::vision);
    if (!target)
        return std::unexpected(target.error());
    auto hidden = hide_visible_windows(services.shell);
    mark_question("windows-hidden");
    // The pause is the window system's; the request's key is read meanwhile, but never through an
    // unlock prompt, which would stand in the picture: a locked keyring is asked once the windows
    // are back.
    auto pause_over = std::chrono::steady_clock::now() + k_hide_pause;
    auto service = with_key(services.secrets, *target, UnlockPrompt::never);
    mark_question("key-read-ahead");
    std::this_thread::sleep_until(pause_over);
    mark_question("pause-over");
    std::expected<std::string, std::string> image_url;
    {
        auto screenshot = capture.capture_main_display();
        mark_question("captured");
        if (!screenshot)
            image_url = std::unexpected(std::move(screenshot.error()));
        else if (is_entirely_black(*screenshot))
            image_url = std::unexpected(std::string(k_black_screenshot));
        else
            image_url = screenshot_data_url(*screenshot);
        mark_question("encoded");
    }
    // Back on the screen whatever happened, and before anything goes over the network.
    show_again(hidden);
    mark_question("windows-shown");
    if (!image_url)
        return std::unexpected(image_url.error());
    if (!service)
        service = with_key(services.secrets, *target, UnlockPrompt::allowed);
    if (!service)
        return std::unexpected(service.error());
    return stream_answer(services, config, *service, *image_url, prompt, history);
}

}  // namespace vireo
