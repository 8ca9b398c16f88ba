#pragma once

#include <expected>
#include <memory>
#include <string>
#include <vector>

#include <xcb/xcb.h>

#include "platform/screen_capture.h"

namespace vireo {

struct XcbDisconnect {
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};
using XcbConnection = std::unique_ptr<xcb_connection_t, XcbDisconnect>;

struct MonitorRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// One monitor as the X server's RandR lists it.
struct XMonitor {
    std::string name;
    MonitorRect rect;
    bool primary = false;
};

const xcb_screen_t* xcb_screen_of(xcb_connection_t* connection, int number);

enum class MonitorNames { skip, read };

// The monitors of `screen`, at most `limit`, in the server's order; their names cost one round
// trip each, so they are read only when asked for. Errors are the capture failure texts.
std::expected<std::vector<XMonitor>, std::string> x_monitors(xcb_connection_t* connection, const xcb_screen_t& screen,
                                                             int limit, MonitorNames names = MonitorNames::skip);

// The monitors a screenshot may be taken of, with their names: the whole screen as one when the
// server has no RandR. Never empty on success; errors are the capture failure texts.
std::expected<std::vector<DisplayMonitor>, std::string> x_display_monitors(xcb_connection_t* connection,
                                                                           const xcb_screen_t& screen);

// Opens the display named by DISPLAY; the error describes why it could not be reached.
std::expected<XcbConnection, std::string> connect_x_display(int& screen_number);

}  // namespace vireo
