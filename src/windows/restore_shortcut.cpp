#include "windows/restore_shortcut.h"

#include <array>
#include <optional>

#include "util/text.h"
#include "windows/practice_windows.h"
#include "windows/window_catalogue.h"

namespace vireo {
namespace {

constexpr char k_state_unavailable[] = "练习窗口状态不可用。";
constexpr char k_shortcut_state_unavailable[] = "快捷键状态不可用。";
constexpr char k_shortcut_invalid[] = "恢复键格式无效。";
constexpr std::size_t k_max_shortcut_bytes = 64;
constexpr std::array<std::string_view, 3> k_mouse_button_names{"MouseMiddle", "MouseX1", "MouseX2"};
// The settings page can record mouse buttons, which only a Windows build listens for.
constexpr char k_mouse_buttons_refused[] = "Linux 版请使用键盘组合键恢复窗口；鼠标侧键监听仅在 Windows 可用。";

std::optional<std::optional<std::string>> remembered_window(PracticeWindowState& state) {
    auto hidden = state.hidden_window.lock();
    if (!hidden)
        return std::nullopt;
    return **hidden;
}

}  // namespace

std::expected<void, std::string> hide_practice_window(Shell& shell, PracticeWindowState& state,
                                                      std::string_view label) {
    if (!is_practice_label(label))
        return std::unexpected(std::string(k_practice_label_invalid));
    auto window = shell.window(label);
    if (!window)
        return std::unexpected(window_missing_text(label));
    if (auto hidden = window->hide(); !hidden)
        return std::unexpected("无法隐藏练习窗口：" + hidden.error());
    auto remembered = state.hidden_window.lock();
    if (!remembered)
        return std::unexpected(std::string(k_state_unavailable));
    **remembered = std::string(label);
    return {};
}

void restore_hidden_window(Shell& shell, PracticeWindowState& state, ShortcutState key) {
    if (key != ShortcutState::pressed)
        return;
    auto remembered = remembered_window(state);
    if (!remembered || !*remembered)
        return;
    auto window = shell.window(**remembered);
    if (!window) {
        (void)forget_hidden_window(state);
        return;
    }
    if (!window->show())
        return;
    (void)window->set_focus();
    (void)forget_hidden_window(state);
}

std::expected<void, std::string> set_restore_shortcut(Shell& shell, PracticeWindowState& state,
                                                      std::string_view shortcut) {
    std::string wanted(trim(shortcut));
    if (wanted.empty() || wanted.size() > k_max_shortcut_bytes)
        return std::unexpected(std::string(k_shortcut_invalid));
    for (std::string_view button : k_mouse_button_names) {
        if (wanted == button)
            return std::unexpected(std::string(k_mouse_buttons_refused));
    }

    std::string current;
    {
        auto slot = state.restore_shortcut.lock();
        if (!slot)
            return std::unexpected(std::string(k_shortcut_state_unavailable));
        current = **slot;
    }
    if (wanted == current)
        return {};

    if (auto registered = shell.register_shortcut(wanted); !registered)
        return std::unexpected("快捷键格式无效或已被其他程序占用：" + registered.error());
    if (!current.empty()) {
        if (auto released = shell.unregister_shortcut(current); !released) {
            (void)shell.unregister_shortcut(wanted);
            return std::unexpected("无法替换旧快捷键：" + released.error());
        }
    }
    auto slot = state.restore_shortcut.lock();
    if (!slot)
        return std::unexpected(std::string(k_shortcut_state_unavailable));
    **slot = std::move(wanted);
    return {};
}

void register_default_restore_shortcut(Shell& shell, PracticeWindowState& state, std::ostream& log) {
    auto registered = shell.register_shortcut(k_default_restore_shortcut);
    if (registered)
        return;
    log << "default restore shortcut unavailable: " << registered.error() << std::endl;
    if (auto slot = state.restore_shortcut.lock())
        (*slot)->clear();
}

}  // namespace vireo
