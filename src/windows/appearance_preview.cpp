/*
 * Opens, restyles, resizes and closes a preview that lives under the exam window's label. Opening
 * is a fixed sequence: check the size, take the opening lock, destroy the windows in the way,
 * build, place, set protection, show. Updates and resizes fail when no window has that label,
 * while closing succeeds without one. Since the label is shared, these calls act on whatever
 * window currently holds it.
 */
#include "windows/appearance_preview.h"

#include "windows/practice_windows.h"
#include "windows/window_catalogue.h"

namespace vireo {
namespace {

constexpr char k_preview_size_out_of_range[] = "预览窗口尺寸超出允许范围。";
constexpr char k_preview_not_open[] = "真实笔试预览窗口尚未打开。";
constexpr int k_preview_right_margin = 28;
constexpr int k_preview_top_margin = 72;

}  // namespace

std::expected<CaptureProtectionStatus, std::string> show_appearance_preview(Shell& shell,
                                                                            CaptureProtectionPreference& preference,
                                                                            double width, double height,
                                                                            bool capture_protection) {
    // Checked before anything is destroyed, so a bad size leaves the existing windows alone.
    if (!fits_practice_size(width, height))
        return std::unexpected(std::string(k_preview_size_out_of_range));
    // Held until the function returns, so another opening cannot slip in between the destroy and
    // the build.
    auto opening = hold_window_opening();
    if (auto stray = shell.window(k_style_preview_label))
        (void)stray->destroy();
    if (auto old = shell.window(k_exam_label)) {
        if (auto destroyed = unprotect_and_destroy(shell, *old); !destroyed)
            return std::unexpected("无法重建真实笔试预览窗口：" + destroyed.error());
    }
    if (auto built = build_practice_window(shell, k_exam_label, PracticePage::appearance, width, height); !built)
        return std::unexpected(built.error());
    WindowRef window(shell, k_exam_label);
    place_at_top_right(shell, window, k_preview_right_margin, k_preview_top_margin);
    // Stored once the window has been built: a failed build leaves the earlier preference
    // standing.
    store_preference(preference, capture_protection);
    // Applied before show(), so the setting has been requested by the time the window is asked to
    // appear.
    CaptureProtectionStatus status = apply_capture_protection(shell, window, capture_protection);
    if (auto shown = window.show(); !shown)
        return std::unexpected("无法显示真实笔试预览窗口：" + shown.error());
    (void)shell.emit_state(k_exam_label, k_capture_protection_event, status);
    return status;
}

std::expected<void, std::string> update_appearance_preview(Shell& shell, const Json& style) {
    if (!shell.window(k_exam_label))
        return std::unexpected(std::string(k_preview_not_open));
    if (auto emitted = shell.emit(k_appearance_preview_event, style); !emitted)
        return std::unexpected("无法同步预览样式：" + emitted.error());
    return {};
}

std::expected<void, std::string> resize_appearance_preview(Shell& shell, double width, double height) {
    if (!fits_practice_size(width, height))
        return std::unexpected(std::string(k_preview_size_out_of_range));
    auto window = shell.window(k_exam_label);
    if (!window)
        return std::unexpected(std::string(k_preview_not_open));
    if (auto resized = window->resize(width, height); !resized)
        return std::unexpected("无法调整预览窗口尺寸：" + resized.error());
    return {};
}

std::expected<void, std::string> close_appearance_preview(Shell& shell, PracticeWindowState& state) {
    if (auto window = shell.window(k_exam_label)) {
        if (auto destroyed = unprotect_and_destroy(shell, *window); !destroyed)
            return std::unexpected("无法关闭真实笔试预览窗口：" + destroyed.error());
    }
    // Runs even when no window was found, so no label stays remembered for the restore key.
    return forget_hidden_window(state);
}

}  // namespace vireo
