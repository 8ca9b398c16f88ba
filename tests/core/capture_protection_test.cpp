#include "windows/capture_protection.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../support/expected_text.h"
#include "shell/fake_shell.h"

namespace vireo {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(CaptureProtectionStatus, SerialisesItsFourKeysInOrder) {
    Json json = CaptureProtectionStatus{true, false, "macos-compatibility", "m"};
    EXPECT_EQ(json.dump(), R"({"enabled":true,"supported":false,"mode":"macos-compatibility","message":"m"})");
}

TEST(ApplyCaptureProtection, WindowSharingSettingReportsOnOffAndRefusal) {
    FakeShell shell;
    shell.add_window("main");
    WindowRef main(shell, "main");
    auto on = apply_capture_protection(shell, main, true);
    // Enabled and supported are separate answers: here protection is on while supported stays
    // false, because the message admits that some capture programs still see the window.
    EXPECT_EQ(on, (CaptureProtectionStatus{
                      true, false, "macos-compatibility",
                      "已启用 macOS 系统窗口兼容隐私保护，可减少部分截图和录屏路径意外包含本应用窗口；采用新版 "
                      "ScreenCaptureKit 的程序仍可能捕获。"}));
    auto off = apply_capture_protection(shell, main, false);
    EXPECT_EQ(off, (CaptureProtectionStatus{false, true, "none", "已关闭 macOS 窗口兼容隐私保护，窗口恢复正常共享。"}));
    // The shell's reason is placed inside the refusal text, and the status falls back to not
    // enabled.
    shell.fail("main", "protect", "window is gone");
    auto refused = apply_capture_protection(shell, main, true);
    EXPECT_EQ(refused,
              (CaptureProtectionStatus{false, false, "unavailable",
                                       "无法应用 macOS 窗口兼容隐私保护：window is gone。窗口将保持正常显示。"}));
}

TEST(ApplyCaptureProtection, WithoutExclusionItTellsTheTruthAndTouchesNoWindow) {
    FakeShell shell;
    shell.set_capture_exclusion(CaptureExclusion::unavailable);
    shell.add_window("exam");
    WindowRef exam(shell, "exam");
    auto on = apply_capture_protection(shell, exam, true);
    EXPECT_FALSE(on.enabled);
    EXPECT_FALSE(on.supported);
    EXPECT_EQ(on.mode, "unavailable");
    EXPECT_EQ(on.message, "当前 Linux 桌面（X11）不支持将窗口排除在截图和录屏之外，窗口将保持正常显示。");
    // Switching off succeeds with supported true even on a desktop that cannot exclude windows, so
    // supported describes this request and not the desktop.
    EXPECT_EQ(apply_capture_protection(shell, exam, false),
              (CaptureProtectionStatus{false, true, "none", "已关闭窗口隐私保护，窗口保持正常共享。"}));
    EXPECT_THAT(shell.calls(), IsEmpty());
}

TEST(ApplyCaptureProtection, OnAWaylandDesktopTheTextNamesWayland) {
    FakeShell shell;
    shell.set_capture_exclusion(CaptureExclusion::unavailable);
    shell.set_desktop_traits({.wayland = true, .keeps_windows_above = false});
    shell.add_window("main");
    EXPECT_EQ(
        apply_capture_protection(shell, WindowRef(shell, "main"), true),
        (CaptureProtectionStatus{false, false, "unavailable",
                                 "当前 Linux 桌面（Wayland）不支持将窗口排除在截图和录屏之外，窗口将保持正常显示。"}));
    EXPECT_EQ(apply_capture_protection(shell, WindowRef(shell, "main"), false).mode, "none");
    EXPECT_THAT(shell.calls(), IsEmpty());
}

TEST(DesktopTraits, SerialiseWhatThePagesShow) {
    struct Case {
        DesktopTraits traits;
        const char* json;
    };
    const Case cases[] = {
        {{}, R"({"windowSystem":"x11","keepAbove":true,"restoreShortcut":"global"})"},
        {{true, false, ShortcutReach::own_windows_only},
         R"({"windowSystem":"wayland","keepAbove":false,"restoreShortcut":"focused"})"},
        {{true, true, ShortcutReach::desktop_service},
         R"({"windowSystem":"wayland","keepAbove":true,"restoreShortcut":"desktop"})"},
        {{true, true, ShortcutReach::desktop_confirming},
         R"({"windowSystem":"wayland","keepAbove":true,"restoreShortcut":"confirming"})"},
        {{true, true, ShortcutReach::desktop_without_keys},
         R"({"windowSystem":"wayland","keepAbove":true,"restoreShortcut":"unassigned"})"},
        {{true, true, ShortcutReach::desktop_unanswered},
         R"({"windowSystem":"wayland","keepAbove":true,"restoreShortcut":"unanswered"})"},
    };
    for (const auto& [traits, json] : cases)
        EXPECT_EQ(Json(traits).dump(), json);
}

TEST(SetCaptureProtection, UnknownLabelsLeaveThePreferenceAlone) {
    FakeShell shell;
    CaptureProtectionPreference preference;
    // "Main" shows that labels are matched with case.
    for (const char* label : {"preview", "", "Main", "style-preview"}) {
        EXPECT_EQ(error_of(set_capture_protection(shell, preference, label, false)), "窗口类型无效。");
        // The preference starts out true and each call asks for false, so a value still true
        // proves that the label was refused before anything was stored.
        EXPECT_TRUE(preference.wanted.load());
    }
}

TEST(SetCaptureProtection, StoresThePreferenceBeforeLookingForTheWindow) {
    FakeShell shell;
    CaptureProtectionPreference preference;
    // No window was added, so the call fails, yet the wish is kept.
    EXPECT_EQ(error_of(set_capture_protection(shell, preference, "exam", false)), "找不到exam窗口。");
    EXPECT_FALSE(preference.wanted.load());
}

TEST(SetCaptureProtection, AppliesWithoutAnnouncing) {
    FakeShell shell;
    shell.add_window("interview");
    CaptureProtectionPreference preference;
    auto status = set_capture_protection(shell, preference, "interview", false);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->mode, "none");
    EXPECT_THAT(shell.calls(), ElementsAre("protect interview off"));
}

}  // namespace
}  // namespace vireo
