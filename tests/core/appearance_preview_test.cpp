/*
 * Follows the appearance preview through opening, restyling, resizing and closing. The preview
 * lives under the "exam" label, so opening it first removes an existing exam window, and closing
 * it removes whichever window holds that label. The tests read FakeShell's call log together with
 * two shared states, the capture preference and the hidden-window slot, to show how far a call got
 * before it failed.
 */
#include "windows/appearance_preview.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../support/expected_text.h"
#include "../support/poison.h"
#include "shell/fake_shell.h"

namespace vireo {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class AppearancePreview : public ::testing::Test {
protected:
    // Adding a window this way leaves no entry in the call log, which is why tests can expect an
    // empty log afterwards.
    AppearancePreview() {
        shell.add_window("main");
        shell.set_capture_exclusion(CaptureExclusion::unavailable);
    }

    FakeShell shell;
    ManagedStates states;
};

constexpr char k_linux_off[] =
    R"({"enabled":false,"supported":true,"mode":"none","message":"已关闭窗口隐私保护，窗口保持正常共享。"})";

TEST_F(AppearancePreview, ReplacesAnExamWindowBesideTheMainAndInterviewWindows) {
    shell.add_window("exam");
    shell.add_window("interview");
    shell.add_window("style-preview");
    **states.practice_windows.hidden_window.lock() = "interview";

    // Both old windows go before the build, as the new one reuses the "exam" label. It is moved
    // before it is shown, so it does not appear in one place and then jump. The status event comes
    // last.
    auto status = show_appearance_preview(shell, states.capture_protection, 400, 300, false);

    ASSERT_TRUE(status);
    EXPECT_EQ(status->mode, "none");
    // No focus for the preview, the main and interview windows stay, the hidden slot is untouched.
    EXPECT_THAT(shell.calls(), ElementsAre("destroy style-preview", "destroy exam", "build exam", "move exam 1492,72",
                                           "show exam", std::string("emit capture-protection-status ") + k_linux_off));
    EXPECT_EQ(shell.windows().at("exam").spec.page, "index.html#appearance-exam");
    EXPECT_TRUE(shell.windows().contains("main"));
    EXPECT_TRUE(shell.windows().contains("interview"));
    EXPECT_EQ(**states.practice_windows.hidden_window.lock(), "interview");
    EXPECT_FALSE(states.capture_protection.wanted.load());
}

TEST_F(AppearancePreview, WrongSizeChangesNothing) {
    shell.add_window("exam");
    // 721 is one past the upper width limit of 720. The size is checked before anything else, so
    // the old exam window survives.
    EXPECT_EQ(error_of(show_appearance_preview(shell, states.capture_protection, 721, 300, false)),
              "预览窗口尺寸超出允许范围。");
    EXPECT_THAT(shell.calls(), IsEmpty());
    // The call asked for false, but the preference keeps its initial true because the call was
    // refused.
    EXPECT_TRUE(states.capture_protection.wanted.load());
}

TEST_F(AppearancePreview, StrayStylePreviewThatWillNotGoIsIgnored) {
    shell.add_window("style-preview");
    shell.fail("style-preview", WindowOp::destroy, "stuck");
    // The stray window holds a different label, so leaving it behind does not block building
    // "exam".
    EXPECT_TRUE(show_appearance_preview(shell, states.capture_protection, 400, 300, true));
}

struct PreviewFailure {
    std::string name;
    // The fake shell's name for the operation to refuse.
    std::string verb;
    std::string error;
    // True when the call got far enough to store its false over the initial true, so the
    // preference ends up as the opposite of this flag.
    bool preference_stored;
};

class AppearancePreviewFailures : public AppearancePreview, public ::testing::WithParamInterface<PreviewFailure> {};

TEST_P(AppearancePreviewFailures, ReportTheirStep) {
    // Gives the destroy row something to fail on; in the other rows this window is removed
    // normally and the later step fails.
    shell.add_window("exam");
    shell.fail("exam", GetParam().verb, "refused");
    EXPECT_EQ(error_of(show_appearance_preview(shell, states.capture_protection, 400, 300, false)), GetParam().error);
    // The preference is stored only once the new window exists.
    EXPECT_EQ(states.capture_protection.wanted.load(), !GetParam().preference_stored);
}

// The rows follow the order of the steps. Destroy and build fail before the preference is stored;
// show fails after it, so the new preference remains despite the error.
INSTANTIATE_TEST_SUITE_P(
    Steps, AppearancePreviewFailures,
    ::testing::Values(PreviewFailure{"OldExamWindowStays", "destroy", "无法重建真实笔试预览窗口：refused", false},
                      PreviewFailure{"BuildRefused", "build", "无法创建exam窗口：refused", false},
                      PreviewFailure{"ShowRefused", "show", "无法显示真实笔试预览窗口：refused", true}),
    [](const auto& info) { return info.param.name; });

TEST_F(AppearancePreview, UpdateForwardsAnyValueUnchanged) {
    EXPECT_EQ(error_of(update_appearance_preview(shell, Json::object())), "真实笔试预览窗口尚未打开。");
    shell.add_window("exam");
    // Any JSON type is accepted, not only objects. In the first value "a" stays last and keeps its
    // null, so members are sent in their given order and none are dropped.
    for (const char* style : {R"({"theme":"dark","opacity":0.8,"a":null})", "42", "null", R"(["x"])"})
        EXPECT_TRUE(update_appearance_preview(shell, Json::parse(style)));
    EXPECT_THAT(shell.calls(), ElementsAre(R"(emit appearance-preview-update {"theme":"dark","opacity":0.8,"a":null})",
                                           "emit appearance-preview-update 42", "emit appearance-preview-update null",
                                           R"(emit appearance-preview-update ["x"])"));
    shell.fail("appearance-preview-update", "emit", "loop ended");
    EXPECT_EQ(error_of(update_appearance_preview(shell, Json(1))), "无法同步预览样式：loop ended");
}

TEST_F(AppearancePreview, ResizeChecksSizeThenWindow) {
    // Both conditions are broken here, a width below 220 and no exam window, and the size error is
    // the one reported.
    EXPECT_EQ(error_of(resize_appearance_preview(shell, 200, 300)), "预览窗口尺寸超出允许范围。");
    EXPECT_EQ(error_of(resize_appearance_preview(shell, 300, 300)), "真实笔试预览窗口尚未打开。");
    shell.add_window("exam");
    EXPECT_TRUE(resize_appearance_preview(shell, 300, 300));
    shell.fail("exam", "resize", "refused");
    EXPECT_EQ(error_of(resize_appearance_preview(shell, 300, 300)), "无法调整预览窗口尺寸：refused");
    // The refused resize is logged as well, while the two calls that failed their checks never
    // reached the shell.
    EXPECT_THAT(shell.calls(), ElementsAre("resize exam 300x300", "resize exam 300x300"));
}

TEST_F(AppearancePreview, CloseRemovesWhateverIsLabelledExamAndForgetsTheHiddenWindow) {
    **states.practice_windows.hidden_window.lock() = "exam";
    // With no exam window open, closing still succeeds and still clears the slot, so the restore
    // shortcut is not left pointing at a window that is gone.
    EXPECT_TRUE(close_appearance_preview(shell, states.practice_windows));
    EXPECT_FALSE(**states.practice_windows.hidden_window.lock());

    // A hidden window is destroyed just like a visible one.
    shell.add_window("exam", false);
    EXPECT_TRUE(close_appearance_preview(shell, states.practice_windows));
    EXPECT_THAT(shell.calls(), ElementsAre("destroy exam"));
    EXPECT_TRUE(shell.windows().contains("main"));
}

TEST_F(AppearancePreview, CloseFailuresKeepTheirOrder) {
    shell.add_window("exam");
    shell.fail("exam", WindowOp::destroy, "stuck");
    **states.practice_windows.hidden_window.lock() = "exam";
    EXPECT_EQ(error_of(close_appearance_preview(shell, states.practice_windows)), "无法关闭真实笔试预览窗口：stuck");
    // The slot is cleared only after the window has gone. While destroying fails, the label stays
    // remembered and the window can still be restored.
    EXPECT_EQ(**states.practice_windows.hidden_window.lock(), "exam");

    testing::poison(states.practice_windows.hidden_window);
    // A shell without an exam window leaves nothing to destroy, so the call gets as far as the
    // poisoned slot and reports that error instead.
    FakeShell empty;
    EXPECT_EQ(error_of(close_appearance_preview(empty, states.practice_windows)), "练习窗口状态不可用。");
}

}  // namespace
}  // namespace vireo
