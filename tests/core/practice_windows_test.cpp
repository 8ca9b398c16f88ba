/*
 * Drives the window commands against a fake shell that records each call as text and can be told
 * to refuse one, so the tests pin the order of steps as well as the outcome. Showing a practice
 * window first removes old ones and empties the hidden slot, then checks the size, builds, moves,
 * protects and shows the new window, reports the status, and destroys the main window last.
 * Resizing and dragging check their arguments before they touch a window. ManagedStates holds the
 * protection preference and the hidden slot.
 */
#include "windows/practice_windows.h"

#include <cmath>
#include <functional>
#include <limits>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../support/expected_text.h"
#include "../support/poison.h"
#include "shell/fake_shell.h"
#include "windows/window_catalogue.h"

namespace vireo {
namespace {

using ::testing::ElementsAreArray;

// Compared as exact text, so the order of the members counts too.
constexpr char k_on_status[] =
    R"({"enabled":true,"supported":false,"mode":"macos-compatibility","message":"已启用 macOS 系统窗口兼容隐私保护，可减少部分截图和录屏路径意外包含本应用窗口；采用新版 ScreenCaptureKit 的程序仍可能捕获。"})";
constexpr char k_off_status[] =
    R"({"enabled":false,"supported":true,"mode":"none","message":"已关闭 macOS 窗口兼容隐私保护，窗口恢复正常共享。"})";

struct SizeCase {
    double width;
    double height;
    bool fits;
};

class PracticeSizes : public ::testing::TestWithParam<SizeCase> {};

// Each comparison with NaN is false, so a check written as "too small or too large" would let NaN
// through; the test has to ask whether the value lies inside the range.
TEST_P(PracticeSizes, BothEndsAreIncludedAndNaNNeverFits) {
    EXPECT_EQ(fits_practice_size(GetParam().width, GetParam().height), GetParam().fits);
}

constexpr double k_nan = std::numeric_limits<double>::quiet_NaN();
// Widths run from 220 to 720 and heights from 160 to 820. The near misses are 0.01 away, so
// rounding before the check would show up.
INSTANTIATE_TEST_SUITE_P(Limits, PracticeSizes,
                         ::testing::Values(SizeCase{220, 160, true}, SizeCase{720, 820, true},
                                           SizeCase{219.99, 400, false}, SizeCase{720.01, 400, false},
                                           SizeCase{400, 159.99, false}, SizeCase{400, 820.01, false},
                                           SizeCase{k_nan, 400, false}, SizeCase{400, k_nan, false},
                                           SizeCase{-300, 400, false},
                                           SizeCase{std::numeric_limits<double>::infinity(), 400, false}));

TEST(PracticeWindowSpec, BuildsHiddenFramelessTransparentWindowsAboveTheRest) {
    // Sizes are rounded to the nearest whole number, not cut off: 300.4 gives 300 and 419.6 gives
    // 420.
    auto exam = practice_window_spec("exam", PracticePage::practice, 300.4, 419.6);
    ASSERT_TRUE(exam);
    EXPECT_EQ(exam->page, "index.html#exam");
    EXPECT_EQ(exam->title, "Vireo AI · 笔试练习");
    EXPECT_EQ(std::pair(exam->width, exam->height), std::pair(300, 420));
    EXPECT_EQ(exam->min_size, std::pair(220, 160));
    EXPECT_EQ(exam->max_size, std::pair(720, 820));
    EXPECT_TRUE(exam->resizable && exam->transparent && exam->always_on_top);
    // The window is built invisible so that it can be moved and protected before anyone sees it.
    EXPECT_FALSE(exam->visible || exam->decorations || exam->shadow);

    // The page depends on both arguments for "exam", while "interview" keeps its usual page even
    // when the appearance page is asked for.
    EXPECT_EQ(practice_window_spec("exam", PracticePage::appearance, 300, 400)->page, "index.html#appearance-exam");
    auto interview = practice_window_spec("interview", PracticePage::appearance, 300, 400);
    EXPECT_EQ(interview->page, "index.html#interview");
    EXPECT_EQ(interview->title, "Vireo AI · 面试练习");
    // Labels are matched exactly, so "Exam" is refused just like "main".
    EXPECT_EQ(error_of(practice_window_spec("main", PracticePage::practice, 300, 400)), "练习窗口类型无效。");
    EXPECT_EQ(error_of(practice_window_spec("Exam", PracticePage::practice, 300, 400)), "练习窗口类型无效。");
}

// One run of a show command against a prepared desktop, and what it must leave behind.
struct ShowCase {
    std::string name;
    // Runs after the main window has been added, so a case sets up only what differs from that.
    std::function<void(FakeShell&)> prepare;
    std::string label = "exam";
    bool protect = true;
    double width = 300;
    double height = 400;
    std::string error;
    std::vector<std::string> calls;
    // In the order in which the fake lists its windows: "exam" comes before "main" although "main"
    // is added first.
    std::vector<std::string> windows_after;
};

class ShowPracticeWindow : public ::testing::TestWithParam<ShowCase> {};

// The hidden slot starts out filled, as if a practice window had been hidden earlier; that must
// not change the steps. Calls and remaining windows are compared in full, so an extra step fails
// as surely as a missing one.
TEST_P(ShowPracticeWindow, RunsItsStepsInOrder) {
    const ShowCase& run = GetParam();
    FakeShell shell;
    shell.add_window("main");
    run.prepare(shell);
    ManagedStates states;
    **states.practice_windows.hidden_window.lock() = "interview";

    auto status = show_practice_window(shell, states, run.label, run.protect, run.width, run.height);

    EXPECT_EQ(error_of(status), run.error);
    EXPECT_THAT(shell.calls(), ElementsAreArray(run.calls));
    std::vector<std::string> labels;
    for (const auto& [label, window] : shell.windows())
        labels.push_back(label);
    EXPECT_THAT(labels, ElementsAreArray(run.windows_after));
    // The preference is stored first and stays whatever happens later.
    EXPECT_EQ(states.capture_protection.wanted.load(), run.protect);
}

// Builds the line that the fake records for an event: the word "emit", the event name and the
// payload.
std::string emit_status(const char* status) {
    return std::string("emit capture-protection-status ") + status;
}

// A 300 wide window with a margin of 24 on a display 1920 wide starts at 1920 - 300 - 24 = 1596.
// Protection is set before the window is shown, so it is not visible unprotected in between. The
// main window goes last, so a failure before that still leaves the user a window. Refused
// protection does not stop the run: the window is shown, and the status says that protection is
// off, with the reason.
INSTANTIATE_TEST_SUITE_P(
    Steps, ShowPracticeWindow,
    ::testing::Values(
        ShowCase{.name = "FreshStartReplacesTheMainWindow",
                 .prepare = [](FakeShell&) {},
                 .calls = {"build exam", "move exam 1596,24", "protect exam on", "show exam", emit_status(k_on_status),
                           "focus exam", "destroy main"},
                 .windows_after = {"exam"}},
        ShowCase{.name = "OldPracticeWindowsLoseProtectionThenGoExamFirst",
                 .prepare =
                     [](FakeShell& shell) {
                         // Added in the opposite order, so that removing "exam" first cannot come
                         // from the order of creation. The old "interview" window is removed as
                         // well, although the same label is asked for; it is built anew instead of
                         // being reused.
                         shell.add_window("interview");
                         shell.add_window("exam", false);
                     },
                 .label = "interview",
                 .protect = false,
                 .calls = {"protect exam off", "destroy exam", "protect interview off", "destroy interview",
                           "build interview", "move interview 1596,24", "protect interview off", "show interview",
                           emit_status(k_off_status), "focus interview", "destroy main"},
                 .windows_after = {"interview"}},
        ShowCase{.name = "SizeIsCheckedAfterTheOldWindowsAreGone",
                 .prepare = [](FakeShell& shell) { shell.add_window("exam"); },
                 .width = 720.01,
                 .error = "练习窗口尺寸超出允许范围。",
                 .calls = {"protect exam off", "destroy exam"},
                 .windows_after = {"main"}},
        ShowCase{.name = "NaNHeightFails",
                 .prepare = [](FakeShell&) {},
                 .height = k_nan,
                 .error = "练习窗口尺寸超出允许范围。",
                 .calls = {},
                 .windows_after = {"main"}},
        ShowCase{.name = "OldWindowThatCannotBeDestroyedStopsEverything",
                 .prepare =
                     [](FakeShell& shell) {
                         shell.add_window("interview");
                         // The old window has already lost its protection when the refusal comes.
                         // Nothing after that may run, so the requested window is not built.
                         shell.fail("interview", WindowOp::destroy, "busy");
                     },
                 .protect = false,
                 .error = "无法销毁旧的interview窗口：busy",
                 .calls = {"protect interview off", "destroy interview"},
                 .windows_after = {"interview", "main"}},
        ShowCase{.name = "BuildFailureNamesTheLabel",
                 .prepare = [](FakeShell& shell) { shell.fail("exam", "build", "no display"); },
                 .protect = false,
                 .error = "无法创建exam窗口：no display",
                 .calls = {"build exam"},
                 .windows_after = {"main"}},
        ShowCase{.name = "ShowFailureLeavesTheNewWindowHiddenAndTheMainWindowAlone",
                 .prepare = [](FakeShell& shell) { shell.fail("exam", "show", "refused"); },
                 .error = "无法显示练习窗口：refused",
                 .calls = {"build exam", "move exam 1596,24", "protect exam on", "show exam"},
                 .windows_after = {"exam", "main"}},
        ShowCase{.name = "MainWindowThatCannotBeDestroyedFailsAfterTheWindowIsShown",
                 .prepare = [](FakeShell& shell) { shell.fail("main", WindowOp::destroy, "stuck"); },
                 .error = "无法销毁主窗口：stuck",
                 .calls = {"build exam", "move exam 1596,24", "protect exam on", "show exam", emit_status(k_on_status),
                           "focus exam", "destroy main"},
                 .windows_after = {"exam", "main"}},
        ShowCase{.name = "RefusedFocusAndRefusedMoveAreIgnored",
                 .prepare =
                     [](FakeShell& shell) {
                         // The fake records a call even when it refuses it, so both steps still
                         // appear in the list. Neither position nor focus is worth failing for
                         // once the window can be used.
                         shell.fail("exam", WindowOp::focus, "no");
                         shell.fail("exam", "move", "no");
                     },
                 .calls = {"build exam", "move exam 1596,24", "protect exam on", "show exam", emit_status(k_on_status),
                           "focus exam", "destroy main"},
                 .windows_after = {"exam"}},
        ShowCase{
            .name = "RefusedProtectionIsFoldedIntoTheStatus",
            .prepare = [](FakeShell& shell) { shell.fail("exam", "protect", "denied"); },
            .calls =
                {"build exam", "move exam 1596,24", "protect exam on", "show exam",
                 emit_status(
                     R"({"enabled":false,"supported":false,"mode":"unavailable","message":"无法应用 macOS 窗口兼容隐私保护：denied。窗口将保持正常显示。"})"),
                 "focus exam", "destroy main"},
            .windows_after = {"exam"}}),
    [](const auto& info) { return info.param.name; });

TEST(ShowPracticeWindowFailures, PoisonedHiddenSlotFailsAfterTheOldWindowsAreGone) {
    FakeShell shell;
    shell.add_window("exam");
    ManagedStates states;
    // Makes taking the lock fail, which the command must turn into an error text instead of
    // carrying on.
    testing::poison(states.practice_windows.hidden_window);
    EXPECT_EQ(error_of(show_practice_window(shell, states, "interview", true, 300, 400)), "练习窗口状态不可用。");
    // The old window being gone and the new one not built places the failure between those two
    // steps.
    EXPECT_FALSE(shell.windows().contains("exam"));
    EXPECT_FALSE(shell.windows().contains("interview"));
}

TEST(ShowPracticeWindowFailures, EmptiesTheHiddenSlotEvenWhenTheSizeIsWrong) {
    FakeShell shell;
    ManagedStates states;
    **states.practice_windows.hidden_window.lock() = "exam";
    // 100 is below both minimum sizes, so the call fails, yet the slot must be cleared by then. A
    // label left there would point to a window that the same call has removed.
    EXPECT_FALSE(show_practice_window(shell, states, "exam", true, 100, 100));
    EXPECT_FALSE(**states.practice_windows.hidden_window.lock());
}

TEST(PlaceAtTopRight, UsesThePrimaryDisplayInPhysicalPixels) {
    FakeShell shell;
    shell.add_window("exam");
    // The display starts away from the origin, so leaving out its offset shows up. The expected
    // position is 1920 + 2880 - 640 - 28 = 4132 across and -200 + 72 = -128 down.
    shell.set_primary_display(ScreenRect{1920, -200, 2880, 1800});
    // The outer size is what counts for the right edge, not the size that the window was asked to
    // have.
    shell.set_outer_size("exam", ScreenSize{640, 900});
    place_at_top_right(shell, WindowRef(shell, "exam"), 28, 72);
    EXPECT_EQ(shell.windows().at("exam").position, std::pair(1920 + 2880 - 640 - 28, -200 + 72));
}

// Placement is a nicety, so it gives up silently. The first call lacks a display; the second has
// one but cannot learn the window's size, without which the left edge cannot be worked out.
TEST(PlaceAtTopRight, DoesNothingWithoutADisplayOrASize) {
    FakeShell shell;
    shell.add_window("exam");
    shell.set_primary_display(std::nullopt);
    place_at_top_right(shell, WindowRef(shell, "exam"), 24, 24);
    shell.set_primary_display(ScreenRect{0, 0, 1920, 1080});
    shell.fail("exam", "outer_size", "unknown");
    place_at_top_right(shell, WindowRef(shell, "exam"), 24, 24);
    EXPECT_TRUE(shell.calls().empty());
}

// Serves both the resize and the drag tests. The windows listed exist before the command runs, so
// a label that is missing from them tests the lookup.
struct LabelledCase {
    std::string name;
    std::string label;
    std::vector<std::string> windows;
    std::string failure;  // the verb that the shell refuses, if any
    std::string error;
    std::vector<std::string> calls;
};

class ResizePracticeWindow : public ::testing::TestWithParam<LabelledCase> {};

TEST_P(ResizePracticeWindow, ChecksLabelThenSizeThenWindow) {
    const LabelledCase& run = GetParam();
    FakeShell shell;
    for (const auto& label : run.windows)
        shell.add_window(label);
    if (!run.failure.empty())
        shell.fail(run.label, run.failure, "refused");
    // The width hangs on the case name, so renaming one of these two cases changes what it tests.
    // LabelBeforeSize has both a wrong label and a width of 100, and the label's error must win.
    double width = run.name == "SizeOutOfRange" || run.name == "LabelBeforeSize" ? 100 : 300;
    EXPECT_EQ(error_of(resize_practice_window(shell, run.label, width, 400)), run.error);
    EXPECT_THAT(shell.calls(), ElementsAreArray(run.calls));
}

// "main" is refused although that window exists, because only practice windows may be resized. A
// successful resize records a single call, which shows that the window is not moved back to its
// corner.
INSTANTIATE_TEST_SUITE_P(
    Steps, ResizePracticeWindow,
    ::testing::Values(LabelledCase{"LabelBeforeSize", "main", {"main"}, "", "练习窗口类型无效。", {}},
                      LabelledCase{"SizeOutOfRange", "exam", {"exam"}, "", "练习窗口尺寸超出允许范围。", {}},
                      LabelledCase{"MissingWindow", "exam", {"main"}, "", "找不到exam窗口。", {}},
                      LabelledCase{"Refused",
                                   "interview",
                                   {"interview"},
                                   "resize",
                                   "无法调整练习窗口尺寸：refused",
                                   {"resize interview 300x400"}},
                      LabelledCase{"ResizesWithoutMoving", "exam", {"exam"}, "", "", {"resize exam 300x400"}}),
    [](const auto& info) { return info.param.name; });

class StartWindowDrag : public ::testing::TestWithParam<LabelledCase> {};

// Unlike resizing, dragging is allowed for the main window too.
TEST_P(StartWindowDrag, ChecksLabelThenWindow) {
    const LabelledCase& run = GetParam();
    FakeShell shell;
    for (const auto& label : run.windows)
        shell.add_window(label);
    if (!run.failure.empty())
        shell.fail(run.label, run.failure, "no button held");
    EXPECT_EQ(error_of(start_window_drag(shell, run.label)), run.error);
    EXPECT_THAT(shell.calls(), ElementsAreArray(run.calls));
}

// The "style-preview" window exists in its case, so the error shows that the label is checked
// before the lookup. A known label without a window gets a different text that names it.
INSTANTIATE_TEST_SUITE_P(
    Steps, StartWindowDrag,
    ::testing::Values(
        LabelledCase{"StylePreviewIsNoWindowOfOurs", "style-preview", {"style-preview"}, "", "窗口类型无效。", {}},
        LabelledCase{"MainAfterItIsGone", "main", {"exam"}, "", "找不到main窗口。", {}},
        LabelledCase{"Refused", "exam", {"exam"}, "drag", "无法拖动窗口：no button held", {"drag exam"}},
        LabelledCase{"Drags", "main", {"main"}, "", "", {"drag main"}}),
    [](const auto& info) { return info.param.name; });

// The two failures have different texts: one for a window that is gone, one that passes on the
// shell's reason.
TEST(MinimizeMain, FailsWithoutTheMainWindowOrWhenRefused) {
    FakeShell shell;
    EXPECT_EQ(error_of(minimize_main(shell)), "找不到主窗口。");
    shell.add_window("main");
    shell.fail("main", WindowOp::minimize, "no window manager");
    EXPECT_EQ(error_of(minimize_main(shell)), "无法最小化主窗口：no window manager");
}

TEST(MinimizeMain, MinimizesTheMainWindow) {
    FakeShell shell;
    shell.add_window("main");
    EXPECT_TRUE(minimize_main(shell));
    // Reads the state of the fake window, so success means that the window really was minimised
    // and not just that no error came back.
    EXPECT_TRUE(shell.windows().at("main").minimized);
}

}  // namespace
}  // namespace vireo
