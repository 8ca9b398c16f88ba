#include "app/app_hooks.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../support/fake_capture.h"
#include "../support/memory_secret_store.h"
#include "shell/fake_shell.h"

namespace vireo {
namespace {

using ::testing::ElementsAre;

class AppHooks : public ::testing::Test {
protected:
    FakeShell shell;
    ManagedStates states;
    testing::MemorySecretStore secrets;
    testing::FakeScreenCapture screen;
    testing::FakeAudioCapture audio;
    CommandContext context{shell, states, secrets, screen, audio};
};

TEST_F(AppHooks, SecondStartShowsAndFocusesExistingWindowsInOrder) {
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
    EXPECT_THAT(shell.calls(), ElementsAre("show main", "focus main", "show exam", "focus exam"));
}

TEST_F(AppHooks, ClosingMainEndsTheApplicationWithCodeZero) {
    shell.add_window("main");
    shell.add_window("exam", false);
    EXPECT_EQ(on_window_event(context, "main", {WindowEventKind::close_requested}), CloseResponse::allow);
    EXPECT_EQ(shell.exit_code(), 0);
}

TEST_F(AppHooks, ClosingAPracticeWindowOnlyHidesIt) {
    shell.add_window("exam");
    EXPECT_EQ(on_window_event(context, "exam", {WindowEventKind::close_requested}), CloseResponse::prevent);
    EXPECT_FALSE(shell.windows().at("exam").visible);
    EXPECT_FALSE(shell.exit_code());
}

TEST_F(AppHooks, OtherWindowsAndEventsAreLeftAlone) {
    shell.add_window("style-preview");
    EXPECT_EQ(on_window_event(context, "style-preview", {WindowEventKind::close_requested}), CloseResponse::allow);
    EXPECT_EQ(on_window_event(context, "main", {WindowEventKind::moved}), CloseResponse::allow);
    EXPECT_TRUE(shell.calls().empty());
}

}  // namespace
}  // namespace vireo
