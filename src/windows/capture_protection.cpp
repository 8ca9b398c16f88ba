#include "windows/capture_protection.h"

#include "windows/window_catalogue.h"

namespace vireo {
namespace {

// The window sharing setting (macOS): older capture paths honour it, newer recorders may not,
// and the texts say so.
CaptureProtectionStatus sharing_setting_status(bool enabled) {
    if (enabled)
        return {true, false, "macos-compatibility",
                "已启用 macOS 系统窗口兼容隐私保护，可减少部分截图和录屏路径意外包含本应用窗口；采用新版 "
                "ScreenCaptureKit 的程序仍可能捕获。"};
    return {false, true, "none", "已关闭 macOS 窗口兼容隐私保护，窗口恢复正常共享。"};
}

CaptureProtectionStatus sharing_setting_failure(const std::string& error) {
    return {false, false, "unavailable", "无法应用 macOS 窗口兼容隐私保护：" + error + "。窗口将保持正常显示。"};
}

// Neither X11 nor a Wayland desktop (where the windows live on XWayland and any program may
// capture through the desktop's portal) can keep one window out of another program's
// screenshot: say that plainly, naming the desktop, instead of claiming a protection that is
// not there.
CaptureProtectionStatus no_exclusion_status(bool enabled, bool wayland) {
    if (enabled)
        return {false, false, "unavailable",
                std::string("当前 Linux 桌面（") + (wayland ? "Wayland" : "X11") +
                    "）不支持将窗口排除在截图和录屏之外，窗口将保持正常显示。"};
    return {false, true, "none", "已关闭窗口隐私保护，窗口保持正常共享。"};
}

}  // namespace

void to_json(Json& json, const CaptureProtectionStatus& status) {
    json = Json{{"enabled", status.enabled},
                {"supported", status.supported},
                {"mode", status.mode},
                {"message", status.message}};
}

CaptureProtectionStatus apply_capture_protection(Shell& shell, const WindowRef& window, bool enabled) {
    if (shell.capture_exclusion() == CaptureExclusion::unavailable)
        return no_exclusion_status(enabled, shell.desktop_traits().wayland);
    if (auto applied = window.set_content_protection(enabled); !applied)
        return sharing_setting_failure(applied.error());
    return sharing_setting_status(enabled);
}

void apply_and_announce(Shell& shell, const WindowRef& window, bool enabled) {
    (void)shell.emit(k_capture_protection_event, apply_capture_protection(shell, window, enabled));
}

void store_preference(CaptureProtectionPreference& preference, bool wanted) {
    preference.wanted.exchange(wanted, std::memory_order_seq_cst);
}

std::expected<CaptureProtectionStatus, std::string> set_capture_protection(Shell& shell,
                                                                           CaptureProtectionPreference& preference,
                                                                           std::string_view label, bool enabled) {
    if (!is_app_window_label(label))
        return std::unexpected(std::string(k_window_label_invalid));
    // Stored before the look-up: the choice holds for the windows to come even if this one is gone.
    store_preference(preference, enabled);
    auto window = shell.window(label);
    if (!window)
        return std::unexpected(window_missing_text(label));
    return apply_capture_protection(shell, *window, enabled);
}

void reapply_capture_protection(Shell& shell, const CaptureProtectionPreference& preference, std::string_view label) {
    if (!preference.wanted.load())
        return;
    if (auto window = shell.window(label))
        apply_and_announce(shell, *window, true);
}

}  // namespace vireo
