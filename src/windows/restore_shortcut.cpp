/*
 * Hides a practice window and brings it back through a system-wide shortcut.
 * hide_practice_window() stores the label of the hidden window in the shared state, and
 * restore_hidden_window() reads it on a key press and clears it once the window is shown. The
 * other half manages the shortcut itself: set_restore_shortcut() vets the text and swaps the
 * registration, keeping the stored text in step with what the shell has registered. An empty
 * stored text means that there is no shortcut to release.
 */
#include "windows/restore_shortcut.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "util/text.h"
#include "windows/practice_windows.h"
#include "windows/window_catalogue.h"

namespace vireo {
namespace {

constexpr char k_state_unavailable[] = "练习窗口状态不可用。";
constexpr char k_shortcut_state_unavailable[] = "快捷键状态不可用。";
constexpr char k_shortcut_invalid[] = "恢复键格式无效。";
// Counted in UTF-8 bytes after trimming, not in characters.
constexpr std::size_t k_max_shortcut_bytes = 64;
constexpr std::array<std::string_view, 3> k_mouse_button_names{"MouseMiddle", "MouseX1", "MouseX2"};
// The settings page can record mouse buttons, which only a Windows build listens for.
constexpr char k_mouse_buttons_refused[] = "Linux 版请使用键盘组合键恢复窗口；鼠标侧键监听仅在 Windows 可用。";

constexpr char k_shortcut_refused[] = "快捷键格式无效或已被其他程序占用：";
constexpr char k_character_needs_modifier[] = "单个字符按键必须搭配 Ctrl、Alt 或 Super";
constexpr char k_editing_key_needs_modifier[] = "编辑和方向键必须搭配 Ctrl、Alt 或 Super";

// Keys that typing and moving through text need: grabbed system-wide without Ctrl, Alt or Super,
// they would stop working in every program.
constexpr std::array<std::string_view, 22> k_editing_keys{
    "Space",     "Enter",      "Return", "Tab",  "Escape", "Esc",      "Backspace", "Delete",
    "Del",       "Insert",     "Home",   "End",  "PageUp", "PageDown", "ArrowUp",   "ArrowDown",
    "ArrowLeft", "ArrowRight", "Up",     "Down", "Left",   "Right"};

bool same_ignoring_ascii_case(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

// Whether `text` is exactly one character in UTF-8 (any printable key gives one).
bool is_one_character(std::string_view text) {
    if (text.empty())
        return false;
    auto lead = static_cast<unsigned char>(text.front());
    // Judged by the lead byte and the total size: "é" is C3 A9, whose lead promises 2 bytes, and
    // it has 2. Continuation bytes are not examined.
    std::size_t length = lead < 0x80           ? 1
                         : (lead >> 5) == 0x6  ? 2
                         : (lead >> 4) == 0xE  ? 3
                         : (lead >> 3) == 0x1E ? 4
                                               : 0;
    return length == text.size();
}

// Why a shortcut would take a key away from typing, or nothing. Modifier names and the "+"
// rules are those the shortcut service reads; texts it cannot read are left for it to refuse.
std::optional<std::string_view> takes_a_typing_key(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // Reaching start == size is allowed, so "Ctrl+" yields "Ctrl" and an empty key. "Alt++" yields
    // "Alt", then a "+" found right at the start of the next part becomes the key, and start moves
    // past the end.
    while (start <= text.size()) {
        std::size_t end = text.find('+', start);
        // A "+" where the key belongs ("Alt++", "+") is that key.
        if (end == start && (end + 1 == text.size() || text[end + 1] == '+')) {
            parts.push_back(text.substr(start, 1));
            start = end + 2;
            continue;
        }
        if (end == std::string_view::npos) {
            parts.push_back(text.substr(start));
            break;
        }
        parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    bool guarded = false;
    // The last part is the key, so it is left out. Shift alone does not guard: "Shift+A" still
    // types a letter and is refused below, while "Shift+F5" passes.
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        std::string_view name = trim(parts[i]);
        if (same_ignoring_ascii_case(name, "Ctrl") || same_ignoring_ascii_case(name, "Control") ||
            same_ignoring_ascii_case(name, "Alt") || same_ignoring_ascii_case(name, "Super"))
            guarded = true;
        else if (!same_ignoring_ascii_case(name, "Shift"))
            return std::nullopt;
    }
    if (guarded || parts.empty())
        return std::nullopt;
    std::string_view key = trim(parts.back());
    if (is_one_character(key))
        return k_character_needs_modifier;
    if (std::ranges::any_of(k_editing_keys, [&](std::string_view name) { return same_ignoring_ascii_case(key, name); }))
        return k_editing_key_needs_modifier;
    return std::nullopt;
}

// The outer optional is empty when the state cannot be locked, the inner one when no window is
// hidden. The label is returned as a copy, so the caller can use the shell and
// forget_hidden_window() without holding the lock.
std::optional<std::optional<std::string>> remembered_window(PracticeWindowState& state) {
    auto hidden = state.hidden_window.lock();
    if (!hidden)
        return std::nullopt;
    return **hidden;
}

}  // namespace

// The label is stored only after hide() succeeds, so a window that stayed visible is not
// remembered. There is one slot: hiding a second window overwrites the first label.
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

// Other key states are ignored, so letting go of the key does not trigger a second restore.
void restore_hidden_window(Shell& shell, PracticeWindowState& state, ShortcutState key) {
    if (key != ShortcutState::pressed)
        return;
    auto remembered = remembered_window(state);
    if (!remembered || !*remembered)
        return;
    auto window = shell.window(**remembered);
    // The window was destroyed while hidden; its label is dropped so that later presses do not
    // look for it again.
    if (!window) {
        (void)forget_hidden_window(state);
        return;
    }
    // On failure the label is kept, so the next press can try again.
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
    // Compared with exact case, unlike the key names in takes_a_typing_key().
    for (std::string_view button : k_mouse_button_names) {
        if (wanted == button)
            return std::unexpected(std::string(k_mouse_buttons_refused));
    }
    if (auto reason = takes_a_typing_key(wanted))
        return std::unexpected(k_shortcut_refused + std::string(*reason));

    // Copied in a scope of its own, so the lock is released before the shell calls below.
    std::string current;
    {
        auto slot = state.restore_shortcut.lock();
        if (!slot)
            return std::unexpected(std::string(k_shortcut_state_unavailable));
        current = **slot;
    }
    // Registering the text already in force is skipped, since it would compete with its own
    // registration.
    if (wanted == current)
        return {};

    // The new shortcut is registered before the old one is released: if it is refused, the old one
    // keeps working.
    if (auto registered = shell.register_shortcut(wanted); !registered)
        return std::unexpected(k_shortcut_refused + registered.error());
    if (!current.empty()) {
        // If the old shortcut cannot be released, the new one is withdrawn again, so the stored
        // text still names the one in use.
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

// A refusal is logged and does not stop start-up. The slot is then emptied, so choosing the same
// default later makes a real attempt to register it instead of returning early as unchanged, and
// nothing is unregistered first.
void register_default_restore_shortcut(Shell& shell, PracticeWindowState& state, std::ostream& log) {
    auto registered = shell.register_shortcut(k_default_restore_shortcut);
    if (registered)
        return;
    log << "default restore shortcut unavailable: " << registered.error() << std::endl;
    if (auto slot = state.restore_shortcut.lock())
        (*slot)->clear();
}

}  // namespace vireo
