#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/screen_capture.h"
#include "shell/shell.h"

namespace vireo {

// Which monitor a screenshot question photographs.
enum class MonitorChoiceKind {
    window,   // the one that holds the centre of the window that asked
    primary,  // the primary monitor, else the first
    named,    // one monitor by its name
};

struct MonitorChoice {
    MonitorChoiceKind kind = MonitorChoiceKind::window;
    std::string name;  // for `named`
};

// "window", "primary", or a monitor's name, as the page sends the choice.
std::expected<MonitorChoice, std::string> monitor_choice_named(std::string_view text);

// The monitor to photograph and, when it is not the one asked for, why.
struct ChosenMonitor {
    DisplayMonitor monitor;
    std::string notice;
};

// Picks from `monitors` (never empty). A window that lies on no monitor is taken to be on the one
// it overlaps most; an unknown name falls back to the primary monitor and says so.
ChosenMonitor choose_monitor(std::span<const DisplayMonitor> monitors, const MonitorChoice& choice,
                             const std::optional<ScreenRect>& asking_window);

// Told to every window after each screenshot: the monitor photographed and the notice, if any.
inline constexpr char k_screenshot_monitor_event[] = "screenshot-monitor";

}  // namespace vireo
