#pragma once

#include "platform/screen_capture.h"

namespace vireo {

// Captures the primary XRandR monitor (else the first) of the X display named by DISPLAY, through
// shared memory when the server offers it. Each capture uses its own connection, so it neither
// waits for nor disturbs the toolkit's.
class X11ScreenCapture final : public ScreenCapture {
public:
    std::expected<Image, std::string> capture_main_display() override;
};

}  // namespace vireo
