#pragma once

#include <memory>

#include "platform/linux/desktop_session.h"
#include "platform/screen_capture.h"

namespace vireo {

// The one place that picks, per kind of desktop, how each platform service is reached.

// X11: the root window of the X server. Wayland: the desktop portal, because the X root seen
// through XWayland is black.
std::unique_ptr<ScreenCapture> make_screen_capture(const DesktopSession& session);

}  // namespace vireo
