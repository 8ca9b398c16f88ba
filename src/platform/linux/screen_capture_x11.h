#pragma once

#include <memory>
#include <mutex>

#include <xcb/xcb.h>

#include "platform/screen_capture.h"

namespace vireo {

// Captures the XRandR monitors of the X display named by DISPLAY, through shared memory when the
// server offers it. It keeps a connection of its own, so it neither waits
// for nor disturbs the toolkit's, and keeps the shared segment between captures: a fresh one costs
// the server more to fill than the capture itself. The image reads the segment in place instead of
// a copy (a copy of a large display costs more than the capture); while an image still holds it,
// the next capture uses a new segment.
class X11ScreenCapture final : public ScreenCapture {
public:
    X11ScreenCapture();
    ~X11ScreenCapture() override;
    std::expected<std::vector<DisplayMonitor>, std::string> monitors() override;
    std::expected<Image, std::string> capture_monitor(const DisplayMonitor& monitor) override;

private:
    struct Session;
    // The screen of the connection, connected first when there is none or it broke; under the lock.
    std::expected<const xcb_screen_t*, std::string> connected_screen();
    std::mutex m_mutex;
    std::unique_ptr<Session> m_session;
};

}  // namespace vireo
