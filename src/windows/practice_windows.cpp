/*
 * Replaces the application's windows with one floating practice window and carries out simple
 * window commands by label. show_practice_window() runs under the lock from hold_window_opening():
 * it destroys the old practice windows, clears the remembered hidden label, builds and shows the
 * new window, and removes the main window last. The destroy, forget and lock helpers are shared
 * with the preview and restore code, so changes to them reach beyond this sequence. Failures
 * return as text for the caller.
 */
#include "windows/practice_windows.h"

#include "windows/window_catalogue.h"

namespace vireo {
namespace {

constexpr char k_size_out_of_range[] = "练习窗口尺寸超出允许范围。";
constexpr char k_state_unavailable[] = "练习窗口状态不可用。";
constexpr int k_practice_margin = 24;

}  // namespace

// The function-local static gives callers one process-wide mutex. The caller owns the returned
// lock and must keep it in a variable for the whole opening; asking again on the same thread while
// holding it would deadlock.
std::unique_lock<std::mutex> hold_window_opening() {
    static std::mutex opening;
    return std::unique_lock(opening);
}

// The outcome of switching protection off is ignored, so a refusal there does not keep the window
// from being destroyed.
std::expected<void, std::string> unprotect_and_destroy(Shell& shell, const WindowRef& window) {
    (void)apply_capture_protection(shell, window, false);
    return window.destroy();
}

std::expected<void, std::string> forget_hidden_window(PracticeWindowState& state) {
    auto hidden = state.hidden_window.lock();
    if (!hidden)
        return std::unexpected(std::string(k_state_unavailable));
    (*hidden)->reset();
    return {};
}

std::expected<CaptureProtectionStatus, std::string> show_practice_window(Shell& shell, ManagedStates& states,
                                                                         std::string_view label,
                                                                         bool capture_protection, double width,
                                                                         double height) {
    // The choice is recorded first, so it holds even when a later step fails.
    store_preference(states.capture_protection, capture_protection);
    auto opening = hold_window_opening();

    // Both labels are cleared whichever one is being opened, so an exam window does not survive
    // the opening of an interview window.
    for (const char* old_label : {k_exam_label, k_interview_label}) {
        auto old = shell.window(old_label);
        if (!old)
            continue;
        if (auto destroyed = unprotect_and_destroy(shell, *old); !destroyed)
            return std::unexpected("无法销毁旧的" + std::string(old_label) + "窗口：" + destroyed.error());
    }
    // The remembered label may name a window destroyed just above; left in place, it could make
    // the restore key act on the new window of the same name.
    if (auto forgotten = forget_hidden_window(states.practice_windows); !forgotten)
        return std::unexpected(forgotten.error());

    if (!fits_practice_size(width, height))
        return std::unexpected(std::string(k_size_out_of_range));
    if (auto built = build_practice_window(shell, label, PracticePage::practice, width, height); !built)
        return std::unexpected(built.error());
    WindowRef window(shell, std::string(label));
    place_at_top_right(shell, window, k_practice_margin, k_practice_margin);
    CaptureProtectionStatus status = apply_capture_protection(shell, window, capture_protection);
    if (auto shown = window.show(); !shown)
        return std::unexpected("无法显示练习窗口：" + shown.error());
    (void)shell.emit_state(label, k_capture_protection_event, status);
    (void)window.set_focus();

    // Comes last on purpose: when building or showing fails, the function has returned already and
    // the main window is still there.
    if (auto main = shell.window(k_main_label)) {
        if (auto destroyed = main->destroy(); !destroyed)
            return std::unexpected("无法销毁主窗口：" + destroyed.error());
    }
    return status;
}

// Label and size are checked before the look-up, so a bad request is reported as such even when
// the window is gone.
std::expected<void, std::string> resize_practice_window(Shell& shell, std::string_view label, double width,
                                                        double height) {
    if (!is_practice_label(label))
        return std::unexpected(std::string(k_practice_label_invalid));
    if (!fits_practice_size(width, height))
        return std::unexpected(std::string(k_size_out_of_range));
    auto window = shell.window(label);
    if (!window)
        return std::unexpected(window_missing_text(label));
    if (auto resized = window->resize(width, height); !resized)
        return std::unexpected("无法调整练习窗口尺寸：" + resized.error());
    return {};
}

// Uses the check for application windows, not the practice-only one that resizing uses.
std::expected<void, std::string> start_window_drag(Shell& shell, std::string_view label) {
    if (!is_app_window_label(label))
        return std::unexpected(std::string(k_window_label_invalid));
    auto window = shell.window(label);
    if (!window)
        return std::unexpected(window_missing_text(label));
    if (auto dragging = window->start_drag(); !dragging)
        return std::unexpected("无法拖动窗口：" + dragging.error());
    return {};
}

std::expected<void, std::string> minimize_main(Shell& shell) {
    auto main = shell.window(k_main_label);
    if (!main)
        return std::unexpected(std::string("找不到主窗口。"));
    if (auto minimized = main->minimize(); !minimized)
        return std::unexpected("无法最小化主窗口：" + minimized.error());
    return {};
}

}  // namespace vireo
