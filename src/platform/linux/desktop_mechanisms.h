#pragma once

#include <memory>

#include "platform/linux/desktop_session.h"
#include "platform/screen_capture.h"

namespace vireo {

// Picks, per kind of desktop, how the screen is captured. The restore shortcut's mechanism and
// the traits the pages are told are picked in gtk_shell.cpp, beside the objects they need.

// X11: the root window of the X server. Wayland: the desktop portal, because the X root seen
// through XWayland is black.
std::unique_ptr<ScreenCapture> make_screen_capture(const DesktopSession& session);

}  // namespace vireo
