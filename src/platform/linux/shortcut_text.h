#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace vireo {

enum ShortcutModifier : unsigned {
    k_modifier_ctrl = 1U << 0,
    k_modifier_alt = 1U << 1,
    k_modifier_shift = 1U << 2,
    k_modifier_super = 1U << 3,
};

// A shortcut text read into modifiers and one X keysym. Nothing here asks the X server: whether
// the keyboard has that key is decided when the shortcut is grabbed.
struct ParsedShortcut {
    unsigned modifiers = 0;
    std::uint32_t keysym = 0;

    bool operator==(const ParsedShortcut&) const = default;
};

// Reads texts such as "Ctrl+Alt+R", "Shift+F8", "Ctrl+Shift+!", "Space" or "Alt++": modifier
// names ("Ctrl"/"Control", "Alt", "Shift", "Super") in any order and letter case, then exactly
// one key: a single character, or a key name as browsers report it ("Enter", "ArrowUp", "F1" to
// "F24", "PageDown", ...). Errors are texts for the user.
std::expected<ParsedShortcut, std::string> parse_shortcut(std::string_view text);

}  // namespace vireo
