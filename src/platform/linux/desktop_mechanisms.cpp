/*
 * Chooses the screen capture implementation from the detected session, testing for Wayland first
 * because XWayland also offers an X display.
 */
#include "platform/linux/desktop_mechanisms.h"

#include "platform/linux/portal_screenshot.h"
#include "platform/linux/screen_capture_x11.h"

namespace vireo {

std::unique_ptr<ScreenCapture> make_screen_capture(const DesktopSession& session) {
    if (session.is_wayland())
        return std::make_unique<PortalScreenCapture>();
    return std::make_unique<X11ScreenCapture>();
}

}  // namespace vireo
