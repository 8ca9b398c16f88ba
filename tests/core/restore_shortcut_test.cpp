/*
 * Checks how the restore shortcut is replaced and how a hidden practice window comes back. A
 * FakeShell records the register, unregister, show and focus calls in order, while
 * PracticeWindowState holds two lockable slots: the shortcut's text and the name of the window
 * hidden last. Setting a shortcut applies the text rules, registers the new one, releases the old
 * one and on success changes the stored text; hiding fills the other slot, and a press that shows
 * the window empties it. Tests compare exact call lists, so a change in the order of calls fails
 * them as well.
 */
#include "windows/restore_shortcut.h"

#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../support/expected_text.h"
#include "../support/poison.h"
#include "shell/fake_shell.h"
#include "util/text.h"

namespace vireo {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class RestoreShortcut : public ::testing::Test {
protected:
    RestoreShortcut() {
        // Shortcuts pressed in the fake shell run restore_hidden_window. The registration below
        // matches the text that a new PracticeWindowState already holds, and the calls made here
        // are cleared so that tests see only their own.
        EXPECT_TRUE(shell.install_global_shortcuts(
            [this](std::string_view, ShortcutState key) { restore_hidden_window(shell, state, key); }));
        EXPECT_TRUE(shell.register_shortcut("Ctrl+Alt+R"));
        shell.clear_calls();
    }

    std::string shortcut() { return **state.restore_shortcut.lock(); }
    std::optional<std::string> hidden() { return **state.hidden_window.lock(); }

    FakeShell shell;
    PracticeWindowState state;
};

// One call of set_restore_shortcut. An empty error means success; calls is the full list of shell
// calls in order, and stored is the text kept afterwards.
struct SetCase {
    std::string name;
    std::string text;
    std::string error;
    std::vector<std::string> calls;
    std::string stored;
};

class SetRestoreShortcut : public RestoreShortcut, public ::testing::WithParamInterface<SetCase> {};

TEST_P(SetRestoreShortcut, RegistersNewBeforeReleasingOld) {
    const SetCase& run = GetParam();
    shell.fail("Taken+X", "register", "Taken+X 已被其他程序占用");
    EXPECT_EQ(error_of(set_restore_shortcut(shell, state, run.text)), run.error);
    EXPECT_THAT(shell.calls(), ::testing::ElementsAreArray(run.calls));
    EXPECT_EQ(shortcut(), run.stored);
}

// 5 + 59 = 64 bytes, the longest text accepted; the case with one more y has 65 and is refused.
const std::string k_64_bytes = "Ctrl+" + std::string(59, 'x');

// The text is trimmed, the wide space U+3000 included, and then compared with letter case, so
// ctrl+alt+r replaces Ctrl+Alt+R. An empty call list with an error means the text was refused
// before the shell was asked. Registering first keeps the old shortcut working when the new one is
// taken.
INSTANTIATE_TEST_SUITE_P(
    Cases, SetRestoreShortcut,
    ::testing::Values(
        SetCase{"SameTextWithSpacesDoesNothing", " \tCtrl+Alt+R\u3000", "", {}, "Ctrl+Alt+R"},
        SetCase{"LetterCaseMakesANewShortcut",
                "ctrl+alt+r",
                "",
                {"register ctrl+alt+r", "unregister Ctrl+Alt+R"},
                "ctrl+alt+r"},
        SetCase{"Replaces", "Shift+F8", "", {"register Shift+F8", "unregister Ctrl+Alt+R"}, "Shift+F8"},
        SetCase{"OnlySpaces", "   ", "恢复键格式无效。", {}, "Ctrl+Alt+R"},
        SetCase{"SixtyFourBytesReachTheService",
                k_64_bytes,
                "",
                {"register " + k_64_bytes, "unregister Ctrl+Alt+R"},
                k_64_bytes},
        SetCase{"SixtyFiveBytes", k_64_bytes + "y", "恢复键格式无效。", {}, "Ctrl+Alt+R"},
        SetCase{"MouseButton",
                "MouseX2",
                "Linux 版请使用键盘组合键恢复窗口；鼠标侧键监听仅在 Windows 可用。",
                {},
                "Ctrl+Alt+R"},
        SetCase{
            "LowerCaseMouseNameIsAKeyText", "mousex2", "", {"register mousex2", "unregister Ctrl+Alt+R"}, "mousex2"},
        SetCase{"TakenCombinationKeepsTheOld",
                "Taken+X",
                "快捷键格式无效或已被其他程序占用：Taken+X 已被其他程序占用",
                {"register Taken+X"},
                "Ctrl+Alt+R"}),
    [](const auto& info) { return info.param.name; });

// A key that types or moves through text is grabbed by the whole desktop once it is the restore
// shortcut, so it needs Ctrl, Alt or Super; what the rule cannot read goes to the service.
struct KeyRuleCase {
    std::string name;
    std::string text;
    std::string reason;  // empty: reaches the service
};

class RestoreShortcutKeyRule : public RestoreShortcut, public ::testing::WithParamInterface<KeyRuleCase> {};

TEST_P(RestoreShortcutKeyRule, RefusesKeysThatTypingNeeds) {
    const KeyRuleCase& run = GetParam();
    auto outcome = set_restore_shortcut(shell, state, run.text);
    if (run.reason.empty()) {
        EXPECT_EQ(error_of(outcome), "");
        EXPECT_THAT(shell.calls(), ElementsAre("register " + std::string(trim(run.text)), "unregister Ctrl+Alt+R"));
    } else {
        EXPECT_EQ(error_of(outcome), "快捷键格式无效或已被其他程序占用：" + run.reason);
        EXPECT_THAT(shell.calls(), IsEmpty());
        EXPECT_EQ(shortcut(), "Ctrl+Alt+R");
    }
}

const std::string k_character = "单个字符按键必须搭配 Ctrl、Alt 或 Super";
const std::string k_editing = "编辑和方向键必须搭配 Ctrl、Alt 或 Super";

// Shift does not count as a modifier here: Shift+A is refused like A. In Shift++ the key is the
// plus sign itself, and Space belongs to the editing group. Function and media keys need no
// modifier, and Hyper+A goes through because the rule cannot read Hyper.
INSTANTIATE_TEST_SUITE_P(
    Cases, RestoreShortcutKeyRule,
    ::testing::Values(
        KeyRuleCase{"Letter", "A", k_character}, KeyRuleCase{"Digit", "7", k_character},
        KeyRuleCase{"ShiftIsNotEnough", "Shift+A", k_character}, KeyRuleCase{"ChineseCharacter", "中", k_character},
        KeyRuleCase{"PlusAsTheKey", "Shift++", k_character}, KeyRuleCase{"SpaceAlone", "Space", k_editing},
        KeyRuleCase{"ShiftEnter", "shift+enter", k_editing}, KeyRuleCase{"Arrow", "ArrowLeft", k_editing},
        KeyRuleCase{"CtrlLetter", "Ctrl+A", ""}, KeyRuleCase{"AltDigit", "Alt+7", ""},
        KeyRuleCase{"SuperSpace", "Super+Space", ""}, KeyRuleCase{"ControlSpelledOut", "control+shift+k", ""},
        KeyRuleCase{"FunctionKeyAlone", "F8", ""}, KeyRuleCase{"F24Alone", "F24", ""},
        KeyRuleCase{"MediaKeyAlone", "MediaPlayPause", ""}, KeyRuleCase{"ShiftFunctionKey", "Shift+F8", ""},
        KeyRuleCase{"UnknownModifierIsTheServicesToJudge", "Hyper+A", ""}),
    [](const auto& info) { return info.param.name; });

TEST_F(RestoreShortcut, OldThatCannotBeReleasedRollsTheNewOneBack) {
    shell.fail("Ctrl+Alt+R", "unregister", "gone");
    EXPECT_EQ(error_of(set_restore_shortcut(shell, state, "Alt+F1")), "无法替换旧快捷键：gone");
    // The new shortcut is registered before the old one fails to go, so it must be taken back;
    // otherwise both would stay grabbed.
    EXPECT_THAT(shell.calls(), ElementsAre("register Alt+F1", "unregister Ctrl+Alt+R", "unregister Alt+F1"));
    EXPECT_EQ(shortcut(), "Ctrl+Alt+R");
    EXPECT_EQ(shell.registered_shortcuts(), std::set<std::string>{"Ctrl+Alt+R"});
}

TEST_F(RestoreShortcut, PoisonedSlotIsReported) {
    testing::poison(state.restore_shortcut);
    // The slot is checked before the shell is called; otherwise a shortcut could be registered
    // whose text cannot be stored.
    EXPECT_EQ(error_of(set_restore_shortcut(shell, state, "Alt+F1")), "快捷键状态不可用。");
    EXPECT_THAT(shell.calls(), IsEmpty());
}

TEST_F(RestoreShortcut, DefaultTakenAtStartIsLoggedAndNothingIsReleasedLater) {
    FakeShell fresh;
    PracticeWindowState fresh_state;
    fresh.fail("Ctrl+Alt+R", "register", "Ctrl+Alt+R 已被其他程序占用");
    std::ostringstream log;
    register_default_restore_shortcut(fresh, fresh_state, log);
    EXPECT_EQ(log.str(), "default restore shortcut unavailable: Ctrl+Alt+R 已被其他程序占用\n");
    // A failed default leaves an empty text, which means that there is nothing to release: the
    // next change makes a register call and no unregister call.
    EXPECT_EQ(**fresh_state.restore_shortcut.lock(), "");
    EXPECT_TRUE(set_restore_shortcut(fresh, fresh_state, "Ctrl+Alt+H"));
    EXPECT_THAT(fresh.calls(), ElementsAre("register Ctrl+Alt+R", "register Ctrl+Alt+H"));
}

TEST_F(RestoreShortcut, DefaultRegisteredQuietly) {
    FakeShell fresh;
    PracticeWindowState fresh_state;
    std::ostringstream log;
    register_default_restore_shortcut(fresh, fresh_state, log);
    EXPECT_EQ(log.str(), "");
    EXPECT_EQ(**fresh_state.restore_shortcut.lock(), "Ctrl+Alt+R");
}

TEST_F(RestoreShortcut, HideChecksLabelWindowAndRefusal) {
    // No window exists yet, so the error for main shows that the label is checked before the
    // window is looked up.
    EXPECT_EQ(error_of(hide_practice_window(shell, state, "main")), "练习窗口类型无效。");
    EXPECT_EQ(error_of(hide_practice_window(shell, state, "exam")), "找不到exam窗口。");
    shell.add_window("interview");
    shell.fail("interview", WindowOp::hide, "refused");
    EXPECT_EQ(error_of(hide_practice_window(shell, state, "interview")), "无法隐藏练习窗口：refused");
    EXPECT_FALSE(hidden());
}

TEST_F(RestoreShortcut, HiddenWindowComesBackOnceOnPressOnly) {
    shell.add_window("exam");
    ASSERT_TRUE(hide_practice_window(shell, state, "exam"));
    ASSERT_TRUE(hide_practice_window(shell, state, "exam"));
    EXPECT_EQ(hidden(), "exam");
    shell.clear_calls();

    shell.press_shortcut("Ctrl+Alt+R", ShortcutState::released);
    EXPECT_THAT(shell.calls(), IsEmpty());
    shell.press_shortcut("Ctrl+Alt+R", ShortcutState::pressed);
    // The first press empties the slot, so the second finds nothing: one show and one focus in
    // all.
    shell.press_shortcut("Ctrl+Alt+R", ShortcutState::pressed);
    EXPECT_THAT(shell.calls(), ElementsAre("show exam", "focus exam"));
    EXPECT_FALSE(hidden());
    EXPECT_TRUE(shell.windows().at("exam").visible);
}

TEST_F(RestoreShortcut, OnlyTheWindowHiddenLastIsRemembered) {
    shell.add_window("exam");
    shell.add_window("interview");
    ASSERT_TRUE(hide_practice_window(shell, state, "exam"));
    // There is one slot, so this hide overwrites exam, which the shortcut no longer brings back.
    ASSERT_TRUE(hide_practice_window(shell, state, "interview"));
    shell.clear_calls();
    shell.press_shortcut("Ctrl+Alt+R", ShortcutState::pressed);
    EXPECT_THAT(shell.calls(), ElementsAre("show interview", "focus interview"));
}

TEST_F(RestoreShortcut, DestroyedWindowIsForgottenAndRefusedShowIsTriedAgain) {
    shell.add_window("exam");
    ASSERT_TRUE(hide_practice_window(shell, state, "exam"));
    shell.fail("exam", WindowOp::show, "refused");
    shell.press_shortcut("Ctrl+Alt+R", ShortcutState::pressed);
    // A refused show keeps the name for the next press. Once the window is destroyed, a press
    // clears the name without calling the shell.
    EXPECT_EQ(hidden(), "exam");

    ASSERT_TRUE(WindowRef(shell, "exam").destroy());
    shell.clear_calls();
    shell.press_shortcut("Ctrl+Alt+R", ShortcutState::pressed);
    EXPECT_THAT(shell.calls(), IsEmpty());
    EXPECT_FALSE(hidden());
}

TEST_F(RestoreShortcut, PoisonedSlotsStopTheHideAfterHidingAndTheRestoreAtOnce) {
    shell.add_window("exam");
    testing::poison(state.hidden_window);
    // The window is hidden before the slot is written, so the command reports an error although
    // the window is already out of sight.
    EXPECT_EQ(error_of(hide_practice_window(shell, state, "exam")), "练习窗口状态不可用。");
    EXPECT_FALSE(shell.windows().at("exam").visible);
    shell.clear_calls();
    shell.press_shortcut("Ctrl+Alt+R", ShortcutState::pressed);
    EXPECT_THAT(shell.calls(), IsEmpty());
}

}  // namespace
}  // namespace vireo
