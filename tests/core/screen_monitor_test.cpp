#include "ai/screen_monitor.h"

#include <gtest/gtest.h>

namespace vireo {
namespace {

// Two monitors side by side, the primary on the right, and a smaller one below the left one.
const std::vector<DisplayMonitor> k_monitors = {
    {.name = "DP-1", .x = 0, .y = 0, .width = 1920, .height = 1080},
    {.name = "HDMI-1", .x = 1920, .y = 0, .width = 2560, .height = 1440, .primary = true},
    {.name = "eDP-1", .x = 0, .y = 1080, .width = 1280, .height = 800},
};

struct ChoiceCase {
    const char* name;
    MonitorChoice choice;
    std::optional<ScreenRect> window;
    const char* monitor;
    const char* notice;
};

class ChooseMonitor : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(ChooseMonitor, PicksTheMonitorAskedFor) {
    const auto& c = GetParam();
    auto chosen = choose_monitor(k_monitors, c.choice, c.window);
    EXPECT_EQ(chosen.monitor.name, c.monitor);
    EXPECT_EQ(chosen.notice, c.notice);
}

const MonitorChoice k_follow{.kind = MonitorChoiceKind::window};

INSTANTIATE_TEST_SUITE_P(
    Cases, ChooseMonitor,
    ::testing::Values(
        ChoiceCase{"WindowOnTheFirst", k_follow, ScreenRect{1500, 40, 360, 520}, "DP-1", ""},
        ChoiceCase{"WindowOnThePrimary", k_follow, ScreenRect{3900, 40, 360, 520}, "HDMI-1", ""},
        ChoiceCase{"WindowBelow", k_follow, ScreenRect{100, 1200, 360, 520}, "eDP-1", ""},
        // Most of it on the right, but its centre decides: 1900 + 360 / 2 = 2080 lies on HDMI-1.
        ChoiceCase{"CentreAcrossTheEdge", k_follow, ScreenRect{1900, 40, 360, 520}, "HDMI-1", ""},
        // The centre exactly on the edge belongs to the monitor that starts there.
        ChoiceCase{"CentreOnTheEdge", k_follow, ScreenRect{1740, 40, 360, 520}, "HDMI-1", ""},
        // The centre lies in the gap right of eDP-1: the monitor it overlaps most.
        ChoiceCase{"CentreInAGap", k_follow, ScreenRect{1000, 1500, 600, 200}, "eDP-1", ""},
        ChoiceCase{"WindowOffEveryMonitor", k_follow, ScreenRect{-5000, -5000, 300, 300}, "HDMI-1", ""},
        ChoiceCase{"NoWindow", k_follow, std::nullopt, "HDMI-1", ""},
        ChoiceCase{"Primary", {.kind = MonitorChoiceKind::primary}, ScreenRect{0, 0, 300, 300}, "HDMI-1", ""},
        ChoiceCase{
            "Named", {.kind = MonitorChoiceKind::named, .name = "eDP-1"}, ScreenRect{0, 0, 300, 300}, "eDP-1", ""},
        ChoiceCase{"UnknownName",
                   {.kind = MonitorChoiceKind::named, .name = "DP-9"},
                   std::nullopt,
                   "HDMI-1",
                   "没有找到显示器“DP-9”，已截取主显示器。"},
        // Names are compared exactly.
        ChoiceCase{"NameInAnotherCase",
                   {.kind = MonitorChoiceKind::named, .name = "dp-1"},
                   std::nullopt,
                   "HDMI-1",
                   "没有找到显示器“dp-1”，已截取主显示器。"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ChooseMonitor, WithoutAPrimaryTheFirstStandsForIt) {
    std::vector<DisplayMonitor> unmarked = {{.name = "A", .width = 800, .height = 600},
                                            {.name = "B", .x = 800, .width = 800, .height = 600}};
    EXPECT_EQ(choose_monitor(unmarked, {.kind = MonitorChoiceKind::primary}, std::nullopt).monitor.name, "A");
    EXPECT_EQ(choose_monitor(unmarked, {.kind = MonitorChoiceKind::named, .name = "C"}, std::nullopt).monitor.name,
              "A");
}

TEST(MonitorChoiceNamed, ReadsThePagesWords) {
    EXPECT_EQ(monitor_choice_named("window")->kind, MonitorChoiceKind::window);
    EXPECT_EQ(monitor_choice_named("primary")->kind, MonitorChoiceKind::primary);
    auto named = monitor_choice_named("HDMI-1");
    ASSERT_TRUE(named);
    EXPECT_EQ(named->kind, MonitorChoiceKind::named);
    EXPECT_EQ(named->name, "HDMI-1");
    EXPECT_FALSE(monitor_choice_named(""));
}

}  // namespace
}  // namespace vireo
