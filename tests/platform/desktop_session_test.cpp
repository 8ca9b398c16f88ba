/*
 * Runs classify_session over a table of desktop clues and compares the verdict with the expected
 * one. The clues are passed in as plain values, so no row depends on the desktop the tests run on.
 * A row gives the clues, the display server they point to and whether XWayland is missing.
 */
#include "platform/linux/desktop_session.h"

#include <gtest/gtest.h>

namespace vireo {
namespace {

// The name becomes part of the test's name, so it must be unique and made of letters, digits or
// underscores.
struct SessionCase {
    const char* name;
    SessionClues clues;
    DisplayServer server;
    // True only for a Wayland session without an X display; a console also has no display but is
    // not Wayland.
    bool lacks_xwayland;
};

class DesktopSessionCases : public ::testing::TestWithParam<SessionCase> {};

TEST_P(DesktopSessionCases, ClassifiesTheDesktop) {
    const auto& param = GetParam();
    DesktopSession session = classify_session(param.clues);
    EXPECT_EQ(session.server, param.server);
    EXPECT_EQ(session.lacks_xwayland(), param.lacks_xwayland);
    // Follows directly from the clues, so the table needs no column for it.
    EXPECT_EQ(session.has_x_display, !param.clues.x_display.empty());
}

// One monitor whose name begins with XWAYLAND is enough, even in second place, and outweighs a
// session type of "tty". MY-XWAYLAND has the word further in and does not count.
INSTANTIATE_TEST_SUITE_P(
    Cases, DesktopSessionCases,
    ::testing::Values(
        SessionCase{"PlainX11", {"", "x11", ":0", {"HDMI-1", "eDP-1"}}, DisplayServer::x11, false},
        SessionCase{"X11WithoutSessionType", {"", "", ":0", {"default"}}, DisplayServer::x11, false},
        SessionCase{"GnomeWayland", {"wayland-0", "wayland", ":0", {}}, DisplayServer::wayland, false},
        SessionCase{"WaylandDisplayAlone", {"wayland-1", "", ":1", {}}, DisplayServer::wayland, false},
        SessionCase{"SessionTypeAlone", {"", "wayland", ":0", {}}, DisplayServer::wayland, false},
        // A terminal that dropped the session variables: XWayland's monitor names still tell.
        SessionCase{"XWaylandMonitorOnly", {"", "", ":0", {"XWAYLAND0"}}, DisplayServer::wayland, false},
        SessionCase{"XWaylandSecondMonitor", {"", "tty", ":0", {"DP-1", "XWAYLAND1"}}, DisplayServer::wayland, false},
        SessionCase{"MonitorNameMerelyContainsXWayland", {"", "", ":0", {"MY-XWAYLAND"}}, DisplayServer::x11, false},
        SessionCase{"WaylandWithoutXWayland", {"wayland-0", "wayland", "", {}}, DisplayServer::wayland, true},
        SessionCase{"SessionTypeWithoutDisplay", {"", "wayland", "", {}}, DisplayServer::wayland, true},
        // No desktop at all (a console): not Wayland, and the shell reports the missing display.
        SessionCase{"NoDesktop", {"", "tty", "", {}}, DisplayServer::x11, false}),
    [](const ::testing::TestParamInfo<SessionCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vireo
