#include "ai/screenshot_question.h"

#include <chrono>
#include <cstring>
#include <functional>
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

std::expected<void, std::string> check_earlier_screens(std::span<const std::string> images) {
    if (images.size() > k_max_earlier_screens)
        return std::unexpected(std::string(k_too_many_screens));
    for (const auto& image : images) {
        if (!image.starts_with(k_data_url_prefix))
            return std::unexpected(std::string(k_not_a_jpeg_screen));
        std::string_view payload = std::string_view(image).substr(std::strlen(k_data_url_prefix));
        // Base64 is four characters for three bytes: a longer text cannot be within the bound.
        if (payload.size() / 4 * 3 > k_max_screen_bytes + 2)
            return std::unexpected(std::string(k_screen_too_large));
        auto bytes = base64_decode_strict(payload);
        if (!bytes || bytes->size() < 3 || (*bytes)[0] != 0xFF || (*bytes)[1] != 0xD8 || (*bytes)[2] != 0xFF)
            return std::unexpected(std::string(k_not_a_jpeg_screen));
        if (bytes->size() > k_max_screen_bytes)
            return std::unexpected(std::string(k_screen_too_large));
    }
    return {};
}

std::expected<std::string, std::string> capture_screenshot(Shell& shell, ScreenCapture& capture,
                                                           const std::function<void()>& during_pause) {
    auto hidden = hide_visible_windows(shell);
    mark_question("windows-hidden");
    auto pause_over = std::chrono::steady_clock::now() + k_hide_pause;
    if (during_pause)
        during_pause();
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
    return image_url;
}

std::expected<std::string, std::string> capture_and_stream(const AiServices& services, ScreenCapture& capture,
                                                           const ApiConfig& config, std::string_view prompt,
                                                           const Conversation& history,
                                                           std::span<const std::string> earlier_screens) {
    mark_question("screenshot-question");
    // A question that cannot be asked is told before the windows leave the screen.
    auto target = service_target(config, Role::vision);
    if (!target)
        return std::unexpected(target.error());
    if (auto checked = check_earlier_screens(earlier_screens); !checked)
        return std::unexpected(checked.error());
    // The key is read while the window system takes the windows away, but never through an unlock
    // prompt, which would stand in the picture: a locked keyring is asked once the windows are back.
    std::expected<ResolvedService, std::string> service = std::unexpected(std::string());
    auto image_url = capture_screenshot(services.shell, capture, [&] {
        service = with_key(services.secrets, *target, UnlockPrompt::never);
        mark_question("key-read-ahead");
    });
    if (!image_url)
        return std::unexpected(image_url.error());
    if (!service)
        service = with_key(services.secrets, *target, UnlockPrompt::allowed);
    if (!service)
        return std::unexpected(service.error());
    // Oldest first: the screens in the order the question runs down them.
    std::vector<std::string> images(earlier_screens.begin(), earlier_screens.end());
    images.push_back(std::move(*image_url));
    return stream_answer(services, config, *service, images, prompt, history);
}

}  // namespace vireo
