/*
 * Turns the text of a keyboard shortcut into modifier bits and one X keysym, or into an error text
 * for the user. The text is cut at its plus signs, then each part is trimmed and tried first as a
 * modifier name and then as a key. A key is tried as a single character, then as a listed name,
 * then as a function key. The parts are views into the caller's text, and no state is kept between
 * calls.
 */
#include "platform/linux/shortcut_text.h"

#include <X11/XF86keysym.h>
#include <X11/keysym.h>

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

namespace vireo {
namespace {

struct NamedKey {
    std::string_view name;
    std::uint32_t keysym;
};

// Names as a browser's KeyboardEvent.key gives them, plus the usual short forms.
constexpr std::array k_named_keys{
    NamedKey{"Space", XK_space},
    NamedKey{"Enter", XK_Return},
    NamedKey{"Return", XK_Return},
    NamedKey{"Tab", XK_Tab},
    NamedKey{"Escape", XK_Escape},
    NamedKey{"Esc", XK_Escape},
    NamedKey{"Backspace", XK_BackSpace},
    NamedKey{"Delete", XK_Delete},
    NamedKey{"Del", XK_Delete},
    NamedKey{"Insert", XK_Insert},
    NamedKey{"Home", XK_Home},
    NamedKey{"End", XK_End},
    NamedKey{"PageUp", XK_Page_Up},
    NamedKey{"PageDown", XK_Page_Down},
    NamedKey{"ArrowUp", XK_Up},
    NamedKey{"ArrowDown", XK_Down},
    NamedKey{"ArrowLeft", XK_Left},
    NamedKey{"ArrowRight", XK_Right},
    NamedKey{"Up", XK_Up},
    NamedKey{"Down", XK_Down},
    NamedKey{"Left", XK_Left},
    NamedKey{"Right", XK_Right},
    NamedKey{"PrintScreen", XK_Print},
    NamedKey{"Pause", XK_Pause},
    NamedKey{"ScrollLock", XK_Scroll_Lock},
    NamedKey{"ContextMenu", XK_Menu},
    NamedKey{"AudioVolumeUp", XF86XK_AudioRaiseVolume},
    NamedKey{"AudioVolumeDown", XF86XK_AudioLowerVolume},
    NamedKey{"AudioVolumeMute", XF86XK_AudioMute},
    NamedKey{"MediaPlayPause", XF86XK_AudioPlay},
    NamedKey{"MediaStop", XF86XK_AudioStop},
    NamedKey{"MediaTrackNext", XF86XK_AudioNext},
    NamedKey{"MediaTrackPrevious", XF86XK_AudioPrev},
};

struct ModifierName {
    std::string_view name;
    unsigned modifier;
};

constexpr std::array k_modifier_names{
    ModifierName{"Ctrl", k_modifier_ctrl},   ModifierName{"Control", k_modifier_ctrl},
    ModifierName{"Alt", k_modifier_alt},     ModifierName{"Shift", k_modifier_shift},
    ModifierName{"Super", k_modifier_super},
};

// Folds only A to Z, so the result does not depend on the locale, and bytes above 0x7F must match
// exactly. Texts of different length are never equal.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

std::string_view trim_spaces(std::string_view part) {
    while (!part.empty() && part.front() == ' ')
        part.remove_prefix(1);
    while (!part.empty() && part.back() == ' ')
        part.remove_suffix(1);
    return part;
}

// The one Unicode scalar value that `text` encodes in UTF-8, if it is exactly one.
std::optional<char32_t> single_scalar(std::string_view text) {
    if (text.empty())
        return std::nullopt;
    // Plain char may be signed, which would make bytes above 0x7F negative and spoil the
    // comparisons and shifts below.
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(0);
    std::size_t length = lead < 0x80           ? 1
                         : (lead >> 5) == 0x6  ? 2
                         : (lead >> 4) == 0xE  ? 3
                         : (lead >> 3) == 0x1E ? 4
                                               : 0;
    // Length 0 marks a byte that cannot start a sequence. The size check also turns away names:
    // "Tab" has an ASCII lead byte, so its length is 1 while its size is 3, and key_symbol goes on
    // to the name table.
    if (length == 0 || text.size() != length)
        return std::nullopt;
    // The lead byte of an n-byte sequence carries 7 - n value bits, and 0x7F >> n masks just
    // those. For "€" (E2 82 AC) the mask is 0x0F, the lead gives 2, and the loop makes that 0x82
    // and then 0x20AC.
    char32_t value = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80)
            return std::nullopt;
        value = (value << 6) | (byte(i) & 0x3F);
    }
    // Indexed by length, this refuses overlong forms: C0 AF decodes to 0x2F, but two bytes must
    // give at least 0x80. Surrogates and values above 0x10FFFF are no scalar values either.
    constexpr char32_t k_smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < k_smallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return std::nullopt;
    return value;
}

// Accepts "F1" to "F24" with either case of the letter. The function keysyms are consecutive, so
// "F8" is XK_F1 + 7.
std::optional<std::uint32_t> function_key(std::string_view name) {
    if (name.size() < 2 || (name[0] != 'F' && name[0] != 'f'))
        return std::nullopt;
    int number = 0;
    for (char digit : name.substr(1)) {
        if (digit < '0' || digit > '9')
            return std::nullopt;
        number = number * 10 + (digit - '0');
        // Checked after each digit, so the number never grows past 249 and a long run of digits
        // cannot overflow it.
        if (number > 24)
            return std::nullopt;
    }
    // Refuses "F0" and leading zeros, so "F05" is not another spelling of "F5".
    if (number < 1 || name[1] == '0')
        return std::nullopt;
    return static_cast<std::uint32_t>(XK_F1 + number - 1);
}

// The case of a single character is kept: "r" gives 0x72 and "R" gives 0x52. Beyond Latin-1 the
// offset applies, so "€" (U+20AC) becomes 0x010020AC.
std::optional<std::uint32_t> key_symbol(std::string_view name) {
    if (auto scalar = single_scalar(name)) {
        // Control characters are no keys one can name.
        if (*scalar < 0x20 || (*scalar >= 0x7F && *scalar < 0xA0))
            return std::nullopt;
        // Latin-1 keysyms are the code points themselves; the rest of Unicode has its own range.
        return *scalar <= 0xFF ? static_cast<std::uint32_t>(*scalar)
                               : 0x01000000U + static_cast<std::uint32_t>(*scalar);
    }
    for (const auto& key : k_named_keys) {
        if (equal_ignoring_ascii_case(key.name, name))
            return key.keysym;
    }
    return function_key(name);
}

std::optional<unsigned> modifier(std::string_view name) {
    for (const auto& entry : k_modifier_names) {
        if (equal_ignoring_ascii_case(entry.name, name))
            return entry.modifier;
    }
    return std::nullopt;
}

// Splits at "+", where a "+" that stands where a key belongs ("Alt++", "+") is that key.
std::vector<std::string_view> split_parts(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // The bound includes the end of the text, so "Ctrl+" yields "Ctrl" and an empty part, which
    // parse_shortcut then reports.
    while (start <= text.size()) {
        std::size_t end = text.find('+', start);
        if (end == start && (end + 1 == text.size() || text[end + 1] == '+')) {
            parts.push_back(text.substr(start, 1));
            // Steps over the key and the separator after it. In "Alt++" the second plus is at 4,
            // so start becomes 6, past the size of 5, and no empty part follows.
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
    return parts;
}

std::string quoted(std::string_view text) {
    return "“" + std::string(text) + "”";
}

}  // namespace

std::expected<ParsedShortcut, std::string> parse_shortcut(std::string_view text) {
    if (trim_spaces(text).empty())
        return std::unexpected(std::string("快捷键为空"));
    std::vector<std::string_view> parts = split_parts(text);
    ParsedShortcut shortcut;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        std::string_view part = trim_spaces(parts[i]);
        if (part.empty())
            return std::unexpected("快捷键" + quoted(text) + "中有空的组成部分");
        bool last = i + 1 == parts.size();
        if (auto found = modifier(part)) {
            if (last)
                return std::unexpected("快捷键" + quoted(text) + "缺少修饰键以外的按键");
            // A modifier given twice, as in "Ctrl+Control+R", sets the same bit again and is
            // accepted.
            shortcut.modifiers |= *found;
            continue;
        }
        // The key is looked up before its position is checked, so an unknown name before the last
        // part is reported as unknown, not as misplaced.
        auto keysym = key_symbol(part);
        if (!keysym)
            return std::unexpected("无法识别的按键" + quoted(part));
        if (!last)
            return std::unexpected("快捷键" + quoted(text) + "只能有一个普通按键，且须放在最后");
        shortcut.keysym = *keysym;
    }
    return shortcut;
}

}  // namespace vireo
