#include "ai/screenshot_question.h"

#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "ai/api_key_store.h"
#include "ai/image_scale.h"
#include "ai/jpeg_decode.h"
#include "ai/jpeg_encode.h"
#include "ai/role_service.h"
#include "ai/scaled_jpeg.h"
#include "util/base64.h"
#include "util/startup_trace.h"
#include "util/text.h"

namespace vireo {
namespace {

constexpr char k_compress_failed[] = "截图压缩失败：";
constexpr char k_data_url_prefix[] = "data:image/jpeg;base64,";

std::string_view data_url_payload(const std::string& image) {
    return std::string_view(image).substr(std::strlen(k_data_url_prefix));
}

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
        std::string_view payload = data_url_payload(image);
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

namespace {

// The monitor the choice names, and the frame of the window that asked, read before the windows
// leave the screen.
std::expected<ChosenMonitor, std::string> chosen_monitor(Shell& shell, ScreenCapture& capture,
                                                         const ScreenChoice& choice) {
    auto monitors = capture.monitors();
    if (!monitors)
        return std::unexpected(monitors.error());
    if (monitors->empty())
        return std::unexpected(std::string(k_no_display));
    std::optional<ScreenRect> window;
    if (choice.monitor.kind == MonitorChoiceKind::window && !choice.caller.empty()) {
        if (auto frame = shell.window_frame(choice.caller))
            window = *frame;
    }
    return choose_monitor(*monitors, choice.monitor, window);
}

void tell_monitor(Shell& shell, const ChosenMonitor& chosen) {
    (void)shell.emit(k_screenshot_monitor_event, Json{{"monitor", chosen.monitor.name}, {"notice", chosen.notice}});
}

}  // namespace

std::expected<Image, std::string> photograph_screen(Shell& shell, ScreenCapture& capture, const ScreenChoice& choice,
                                                    const std::function<void()>& during_pause) {
    auto chosen = chosen_monitor(shell, capture, choice);
    if (!chosen)
        return std::unexpected(chosen.error());
    auto hidden = hide_visible_windows(shell);
    mark_question("windows-hidden");
    auto pause_over = std::chrono::steady_clock::now() + k_hide_pause;
    if (during_pause)
        during_pause();
    std::this_thread::sleep_until(pause_over);
    mark_question("pause-over");
    auto screenshot = capture.capture_monitor(chosen->monitor);
    mark_question("captured");
    // Back on the screen whatever happened, and before anything goes over the network.
    show_again(hidden);
    mark_question("windows-shown");
    if (!screenshot)
        return std::unexpected(std::move(screenshot.error()));
    tell_monitor(shell, *chosen);
    if (is_entirely_black(*screenshot))
        return std::unexpected(std::string(k_black_screenshot));
    return screenshot;
}

std::expected<std::string, std::string> capture_screenshot(Shell& shell, ScreenCapture& capture,
                                                           const ScreenChoice& choice) {
    auto screenshot = photograph_screen(shell, capture, choice);
    if (!screenshot)
        return std::unexpected(screenshot.error());
    auto image_url = screenshot_data_url(*screenshot);
    mark_question("encoded");
    return image_url;
}

namespace {

// The text of one screen; an empty text when it holds none.
std::expected<std::string, std::string> screen_text(TextRecognition& text, const Image& screen) {
    auto read = text.recognize(screen);
    if (!read)
        return std::unexpected(read.error());
    return std::string(trim(*read));
}

// The text of every screen of the question, oldest first, one blank line between screens; the
// earlier screens are read from the JPEGs the page kept.
std::expected<std::string, std::string> question_text(const AiServices& services, TextRecognition& text,
                                                      std::span<const std::string> earlier_screens,
                                                      const Image& last_screen) {
    std::string joined;
    auto add = [&](std::expected<std::string, std::string> read) -> std::expected<void, std::string> {
        if (!read)
            return std::unexpected(read.error());
        if (services.stop && services.stop->stopped())
            return std::unexpected(std::string(k_answer_stopped));
        if (!read->empty())
            joined += (joined.empty() ? "" : "\n\n") + *read;
        return {};
    };
    for (const auto& earlier : earlier_screens) {
        auto bytes = base64_decode_strict(data_url_payload(earlier));
        auto picture = bytes ? decode_jpeg(*bytes) : std::unexpected(std::string("not base64"));
        if (!picture)
            return std::unexpected(std::string(k_not_a_jpeg_screen));
        if (auto added = add(screen_text(text, *picture)); !added)
            return std::unexpected(added.error());
    }
    if (auto added = add(screen_text(text, last_screen)); !added)
        return std::unexpected(added.error());
    if (joined.empty())
        return std::unexpected(std::string(k_no_screen_text));
    return joined;
}

// The text model's question: the page's prompt, then the screens' text under its label.
std::string with_screen_text(std::string_view prompt, const std::string& text) {
    std::string question(trim(prompt));
    if (!question.empty())
        question += "\n\n";
    return question + k_screen_text_label + "\n" + text;
}

}  // namespace

std::expected<std::string, std::string> capture_and_stream(const AiServices& services, const ScreenReaders& screens,
                                                           const ApiConfig& config, const ScreenQuestion& question) {
    mark_question("screenshot-question");
    bool as_text = reads_screens_as_text(config);
    // A question that cannot be asked is told before the windows leave the screen.
    auto target = service_target(config, as_text ? Role::text : Role::vision);
    if (!target)
        return std::unexpected(target.error());
    if (auto checked = check_earlier_screens(question.earlier_screens); !checked)
        return std::unexpected(checked.error());
    // The key is read while the window system takes the windows away, but never through an unlock
    // prompt, which would stand in the picture: a locked keyring is asked once the windows are back.
    std::expected<ResolvedService, std::string> service = std::unexpected(std::string());
    auto screenshot = photograph_screen(services.shell, screens.capture, question.choice, [&] {
        service = with_key(services.secrets, *target, UnlockPrompt::never);
        mark_question("key-read-ahead");
    });
    if (!screenshot)
        return std::unexpected(screenshot.error());
    if (as_text) {
        auto text = question_text(services, screens.text, question.earlier_screens, *screenshot);
        mark_question("recognised");
        if (!text)
            return std::unexpected(text.error());
        if (!service)
            service = with_key(services.secrets, *target, UnlockPrompt::allowed);
        if (!service)
            return std::unexpected(service.error());
        return stream_answer(services, config, *service, {}, with_screen_text(question.prompt, *text),
                             question.history);
    }
    auto image_url = screenshot_data_url(*screenshot);
    mark_question("encoded");
    if (!image_url)
        return std::unexpected(image_url.error());
    if (!service)
        service = with_key(services.secrets, *target, UnlockPrompt::allowed);
    if (!service)
        return std::unexpected(service.error());
    // Oldest first: the screens in the order the question runs down them.
    std::vector<std::string> images(question.earlier_screens.begin(), question.earlier_screens.end());
    images.push_back(std::move(*image_url));
    return stream_answer(services, config, *service, images, question.prompt, question.history);
}

}  // namespace vireo
