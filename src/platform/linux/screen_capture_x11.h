#pragma once

#include <memory>
#include <mutex>

#include "platform/screen_capture.h"

namespace vireo {

// Captures the primary XRandR monitor (else the first) of the X display named by DISPLAY, through
// shared memory when the server offers it. It keeps a connection of its own, so it neither waits
// for nor disturbs the toolkit's, and keeps the shared segment between captures: a fresh one costs
// the server more to fill than the capture itself. The image reads the segment in place instead of
// a copy (a copy of a large display costs more than the capture); while an image still holds it,
// the next capture uses a new segment.
class X11ScreenCapture final : public ScreenCapture {
public:
    X11ScreenCapture();
    ~X11ScreenCapture() override;
    std::expected<Image, std::string> capture_main_display() override;

private:
    struct Session;
    std::mutex m_mutex;
    std::unique_ptr<Session> m_session;
};

}  // namespace vireo
