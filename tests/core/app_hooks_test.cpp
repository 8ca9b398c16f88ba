#include "app/app_hooks.h"

#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../support/fake_capture.h"
#include "../support/memory_secret_store.h"
#include "../support/recording_browser_opener.h"
#include "shell/fake_shell.h"

namespace vireo {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Matched as one log entry made of the event name and its serialized payload, so the order of the
// JSON fields matters too.
constexpr char k_protected_main[] =
    R"(emit capture-protection-status {"enabled":true,"supported":false,"mode":"macos-compatibility","message":"已启用 macOS 系统窗口兼容隐私保护，可减少部分截图和录屏路径意外包含本应用窗口；采用新版 ScreenCaptureKit 的程序仍可能捕获。"})";

class AppHooks : public ::testing::Test {
protected:
    FakeShell shell;
    ManagedStates states;
    testing::MemorySecretStore secrets;
    testing::FakeScreenCapture screen;
    testing::FakeTextRecognition text;
    testing::FakeAudioCapture audio;
    testing::RecordingBrowserOpener browser;
    CommandContext context{shell, states, secrets, screen, text, audio, browser};
};

TEST_F(AppHooks, SetupInstallsShortcutsRegistersTheDefaultAndProtectsMain) {
    shell.add_window("main");
    std::ostringstream log;
    EXPECT_TRUE(run_setup_hook(context, log));
    // The handler is installed before the shortcut is registered, and protecting the main window
    // comes after both.
    EXPECT_THAT(shell.calls(),
                ElementsAre("install shortcuts", "register Ctrl+Alt+R", "protect main on", k_protected_main));
    EXPECT_EQ(log.str(), "");
}

TEST_F(AppHooks, SetupFailsWhenShortcutsCannotBeInstalled) {
    shell.fail("shortcuts", "install", "no X11 display");
    std::ostringstream log;
    auto setup = run_setup_hook(context, log);
    // Failing to install shortcuts ends setup with the shell's text unchanged, unlike a taken
    // default shortcut, which setup survives.
    ASSERT_FALSE(setup);
    EXPECT_EQ(setup.error(), "no X11 display");
}

TEST_F(AppHooks, SetupCarriesOnWhenTheDefaultShortcutIsTaken) {
    shell.add_window("main");
    shell.fail("Ctrl+Alt+R", "register", "taken");
    std::ostringstream log;
    EXPECT_TRUE(run_setup_hook(context, log));
    EXPECT_EQ(log.str(), "default restore shortcut unavailable: taken\n");
    // Two dereferences lead from lock() to the guarded value. The empty string records that no
    // shortcut is registered.
    EXPECT_EQ(**states.practice_windows.restore_shortcut.lock(), "");
    // The last log entry is still the protection status, so the failed registration did not cut
    // setup short.
    EXPECT_EQ(shell.calls().back(), k_protected_main);
}

TEST_F(AppHooks, RestoreShortcutFromSetupBringsBackAHiddenWindow) {
    std::ostringstream log;
    // No main window has been added, so this also shows that setup succeeds without one.
    ASSERT_TRUE(run_setup_hook(context, log));
    shell.add_window("interview");
    // The close request is turned into a hide, and that stores the label which the shortcut press
    // below looks up.
    EXPECT_EQ(on_window_event(context, "interview", {WindowEventKind::close_requested}), CloseResponse::prevent);
    EXPECT_FALSE(shell.windows().at("interview").visible);
    shell.press_shortcut("Ctrl+Alt+R", ShortcutState::pressed);
    EXPECT_TRUE(shell.windows().at("interview").visible);
}

TEST_F(AppHooks, SecondStartShowsAndFocusesExistingWindowsInOrder) {
    // Added before "main" and hidden, yet "main" is still handled first. "settings-like" is not
    // one of the application's labels and is left alone.
    shell.add_window("interview", false);
    shell.add_window("main");
    shell.add_window("settings-like");
    on_second_instance(shell);
    EXPECT_THAT(shell.calls(), ElementsAre("show main", "focus main", "show interview", "focus interview"));
    EXPECT_TRUE(shell.windows().at("interview").visible);
}

TEST_F(AppHooks, SecondStartCarriesOnPastFailures) {
    shell.add_window("main");
    shell.add_window("exam");
    shell.fail("main", WindowOp::show, "boom");
    on_second_instance(shell);
    // A failed show does not even skip the focus of the same window, let alone the windows after
    // it.
    EXPECT_THAT(shell.calls(), ElementsAre("show main", "focus main", "show exam", "focus exam"));
}

TEST_F(AppHooks, ClosingMainEndsTheApplicationWithCodeZero) {
    shell.add_window("main");
    shell.add_window("exam", false);
    EXPECT_EQ(on_window_event(context, "main", {WindowEventKind::close_requested}), CloseResponse::allow);
    // Closing the main window ends the program even though another window still exists, here a
    // hidden one.
    EXPECT_EQ(shell.exit_code(), 0);
}

TEST_F(AppHooks, ClosingAPracticeWindowOnlyHidesAndRemembersIt) {
    shell.add_window("exam");
    EXPECT_EQ(on_window_event(context, "exam", {WindowEventKind::close_requested}), CloseResponse::prevent);
    EXPECT_FALSE(shell.windows().at("exam").visible);
    EXPECT_EQ(**states.practice_windows.hidden_window.lock(), "exam");
    // Holds no value until an exit has been requested.
    EXPECT_FALSE(shell.exit_code());
}

TEST_F(AppHooks, ClosingAPracticeWindowThatWillNotHideLeavesItOpen) {
    shell.add_window("exam");
    shell.fail("exam", WindowOp::hide, "refused");
    // The close is prevented even when hiding failed; allowing it would destroy the window instead
    // of keeping it for later.
    EXPECT_EQ(on_window_event(context, "exam", {WindowEventKind::close_requested}), CloseResponse::prevent);
    EXPECT_TRUE(shell.windows().at("exam").visible);
}

struct EventCase {
    std::string name;
    WindowEvent event;
    bool preference;
    // How many protection status events the window event should cause.
    int statuses;
};

// AppHooks already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class WindowEventProtection : public AppHooks, public ::testing::WithParamInterface<EventCase> {};

TEST_P(WindowEventProtection, FollowsThePreference) {
    shell.add_window("exam");
    states.capture_protection.wanted = GetParam().preference;
    on_window_event(context, "exam", GetParam().event);
    // Checked before the loop because the loop body never runs in the rows that expect no event.
    EXPECT_EQ(shell.events().size(), static_cast<std::size_t>(GetParam().statuses));
    for (const auto& [name, payload] : shell.events()) {
        EXPECT_EQ(name, "capture-protection-status");
        EXPECT_EQ(payload["enabled"], true);
    }
}

// Moving, resizing and gaining focus renew the protection while the preference is on. Losing focus
// does not, and with the preference off neither a move nor a focus gain does.
INSTANTIATE_TEST_SUITE_P(
    Events, WindowEventProtection,
    ::testing::Values(EventCase{"Moved", {WindowEventKind::moved}, true, 1},
                      EventCase{"Resized", {WindowEventKind::resized}, true, 1},
                      EventCase{"FocusGained", {WindowEventKind::focus_changed, true}, true, 1},
                      EventCase{"FocusLost", {WindowEventKind::focus_changed, false}, true, 0},
                      EventCase{"MovedWithoutPreference", {WindowEventKind::moved}, false, 0},
                      EventCase{"FocusGainedWithoutPreference", {WindowEventKind::focus_changed, true}, false, 0}),
    [](const auto& info) { return info.param.name; });

TEST_F(AppHooks, EventsOfOtherOrVanishedWindowsAreIgnored) {
    shell.add_window("style-preview");
    EXPECT_EQ(on_window_event(context, "style-preview", {WindowEventKind::close_requested}), CloseResponse::allow);
    EXPECT_EQ(on_window_event(context, "style-preview", {WindowEventKind::moved}), CloseResponse::allow);
    // "main" has already gone when its move arrives.
    EXPECT_EQ(on_window_event(context, "main", {WindowEventKind::moved}), CloseResponse::allow);
    // Nothing was hidden, protected or emitted: a foreign label is allowed to close without ending
    // the program, and an event for a vanished window is dropped.
    EXPECT_THAT(shell.calls(), IsEmpty());
}

}  // namespace
}  // namespace vireo
