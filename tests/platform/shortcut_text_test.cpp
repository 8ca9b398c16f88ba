/*
 * Table-driven checks of parse_shortcut, which turns a text such as "Ctrl+Alt+R" into a modifier
 * mask and an X keysym, or into an error message. One suite lists texts that must parse, the other
 * texts that must be refused with an exact message.
 */
#include "platform/linux/shortcut_text.h"

#include <X11/XF86keysym.h>
#include <X11/keysym.h>

#include <gtest/gtest.h>

namespace vireo {
namespace {

struct ParseCase {
    std::string text;
    unsigned modifiers;
    std::uint32_t keysym;
};

class ShortcutTextReads : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ShortcutTextReads, WhatTheSettingsPageComposes) {
    auto parsed = parse_shortcut(GetParam().text);
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(parsed->modifiers, GetParam().modifiers);
    EXPECT_EQ(parsed->keysym, GetParam().keysym);
}

constexpr unsigned ctrl = k_modifier_ctrl, alt = k_modifier_alt, shift = k_modifier_shift, super = k_modifier_super;

// Names of modifiers match in any case, but a letter keeps its own: "R" gives XK_R and "r" gives
// XK_r. A plus at the very end is the key itself when it stands alone or follows a separator, as
// in "Alt++". A repeated modifier counts once. É has a Latin-1 keysym, while € is expected as
// 0x01000000 plus its code point 0x20AC.
INSTANTIATE_TEST_SUITE_P(
    Texts, ShortcutTextReads,
    ::testing::Values(ParseCase{"Ctrl+Alt+R", ctrl | alt, XK_R}, ParseCase{"ctrl+ALT+r", ctrl | alt, XK_r},
                      ParseCase{"Ctrl+Alt+Shift+Super+F24", ctrl | alt | shift | super, XK_F24},
                      ParseCase{"Shift+F8", shift, XK_F8}, ParseCase{"Space", 0, XK_space}, ParseCase{"A", 0, XK_A},
                      ParseCase{"Ctrl+7", ctrl, XK_7}, ParseCase{"Shift+!", shift, XK_exclam},
                      ParseCase{"Alt++", alt, XK_plus}, ParseCase{"+", 0, XK_plus},
                      ParseCase{"Ctrl+Shift+?", ctrl | shift, XK_question}, ParseCase{"Ctrl+Enter", ctrl, XK_Return},
                      ParseCase{"Alt+Tab", alt, XK_Tab}, ParseCase{"Ctrl+Escape", ctrl, XK_Escape},
                      ParseCase{"Super+ArrowUp", super, XK_Up}, ParseCase{"Ctrl+ArrowLeft", ctrl, XK_Left},
                      ParseCase{"Ctrl+PageDown", ctrl, XK_Page_Down}, ParseCase{"Ctrl + Alt + R", ctrl | alt, XK_R},
                      ParseCase{"Control+F1", ctrl, XK_F1}, ParseCase{"Alt+É", alt, XK_Eacute},
                      ParseCase{"Ctrl+€", ctrl, 0x010020AC}, ParseCase{"AudioVolumeMute", 0, XF86XK_AudioMute},
                      ParseCase{"Alt+Shift+Alt+Q", alt | shift, XK_Q}));

struct RefusalCase {
    std::string text;
    std::string error;
};

class ShortcutTextRefuses : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(ShortcutTextRefuses, WithATextForTheUser) {
    auto parsed = parse_shortcut(GetParam().text);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error(), GetParam().error);
}

// "Ctrl+" has an empty last part, unlike "Alt++", where the second plus is the key. Function keys
// end at F24, and neither F0 nor a leading zero is accepted. A cut-off UTF-8 sequence (C3), an
// overlong one (C0 AF) and a raw tab character are refused too, with their bytes repeated
// unchanged in the message.
INSTANTIATE_TEST_SUITE_P(
    Texts, ShortcutTextRefuses,
    ::testing::Values(RefusalCase{"", "快捷键为空"}, RefusalCase{"Ctrl+Alt", "快捷键“Ctrl+Alt”缺少修饰键以外的按键"},
                      RefusalCase{"Ctrl+", "快捷键“Ctrl+”中有空的组成部分"},
                      RefusalCase{"Ctrl++A", "快捷键“Ctrl++A”中有空的组成部分"},
                      RefusalCase{"R+Ctrl", "快捷键“R+Ctrl”只能有一个普通按键，且须放在最后"},
                      RefusalCase{"Ctrl+A+B", "快捷键“Ctrl+A+B”只能有一个普通按键，且须放在最后"},
                      RefusalCase{"Ctrl+Hyper+R", "无法识别的按键“Hyper”"},
                      RefusalCase{"mousex2", "无法识别的按键“mousex2”"}, RefusalCase{"F25", "无法识别的按键“F25”"},
                      RefusalCase{"F0", "无法识别的按键“F0”"}, RefusalCase{"F01", "无法识别的按键“F01”"},
                      RefusalCase{"CapsLock", "无法识别的按键“CapsLock”"},
                      RefusalCase{"Ctrl+\xC3", "无法识别的按键“\xC3”"},
                      RefusalCase{"Ctrl+\xC0\xAF", "无法识别的按键“\xC0\xAF”"},
                      RefusalCase{"Alt+\t", "无法识别的按键“\t”"}));

}  // namespace
}  // namespace vireo
