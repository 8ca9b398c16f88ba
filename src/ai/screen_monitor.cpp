/*
 * Turns the page's monitor choice into the one monitor to photograph. The text is first parsed
 * into a kind and perhaps a name, then resolved against the current monitor list. Each path that
 * finds no match ends at the primary monitor, and only an unknown name adds a notice.
 */
#include "ai/screen_monitor.h"

#include <algorithm>

namespace vireo {
namespace {

constexpr char k_unknown_monitor_before[] = "没有找到显示器“";
constexpr char k_unknown_monitor_after[] = "”，已截取主显示器。";

// Shared area, or 0 when they are apart; both sides are tested because two negative ones would
// multiply to a positive area.
long overlap(const DisplayMonitor& monitor, const ScreenRect& window) {
    long width = std::min(monitor.x + monitor.width, window.x + window.width) - std::max(monitor.x, window.x);
    long height = std::min(monitor.y + monitor.height, window.y + window.height) - std::max(monitor.y, window.y);
    return width > 0 && height > 0 ? width * height : 0;
}

const DisplayMonitor& monitor_of_window(std::span<const DisplayMonitor> monitors, const ScreenRect& window) {
    // Doubled, so that the centre of a window of odd size needs no rounding.
    long centre_x = 2L * window.x + window.width;
    long centre_y = 2L * window.y + window.height;
    for (const auto& monitor : monitors) {
        // The right and bottom edges are exclusive, so adjoining monitors never both match: with
        // 1920-wide monitors at x 0 and 1920, a window at 1420 of width 1000 doubles to 3840 and
        // belongs to the second.
        if (centre_x >= 2L * monitor.x && centre_x < 2L * (monitor.x + monitor.width) && centre_y >= 2L * monitor.y &&
            centre_y < 2L * (monitor.y + monitor.height))
            return monitor;
    }
    // Only a strictly larger overlap replaces the primary monitor, so it wins ties and windows
    // that touch no monitor.
    const DisplayMonitor* best = &primary_monitor(monitors);
    long best_overlap = overlap(*best, window);
    for (const auto& monitor : monitors) {
        if (long shared = overlap(monitor, window); shared > best_overlap) {
            best = &monitor;
            best_overlap = shared;
        }
    }
    return *best;
}

}  // namespace

std::expected<MonitorChoice, std::string> monitor_choice_named(std::string_view text) {
    if (text == "window")
        return MonitorChoice{.kind = MonitorChoiceKind::window};
    if (text == "primary")
        return MonitorChoice{.kind = MonitorChoiceKind::primary};
    if (text.empty())
        return std::unexpected(std::string("invalid value for `monitor`: expected \"window\", \"primary\" or a name"));
    return MonitorChoice{.kind = MonitorChoiceKind::named, .name = std::string(text)};
}

ChosenMonitor choose_monitor(std::span<const DisplayMonitor> monitors, const MonitorChoice& choice,
                             const std::optional<ScreenRect>& asking_window) {
    switch (choice.kind) {
    case MonitorChoiceKind::window:
        // Without a window frame the choice falls through to the primary monitor, with no notice.
        if (asking_window)
            return {monitor_of_window(monitors, *asking_window), {}};
        break;
    case MonitorChoiceKind::named: {
        auto named = std::ranges::find(monitors, choice.name, &DisplayMonitor::name);
        if (named != monitors.end())
            return {*named, {}};
        return {primary_monitor(monitors), k_unknown_monitor_before + choice.name + k_unknown_monitor_after};
    }
    case MonitorChoiceKind::primary: break;
    }
    return {primary_monitor(monitors), {}};
}

}  // namespace vireo
