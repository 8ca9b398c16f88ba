#pragma once

#include "platform/audio_capture.h"

namespace vireo {

// Records the monitor of the default output device through the PulseAudio protocol, which both
// PulseAudio and PipeWire's pulse server speak. Only a monitor is ever opened: when there is no
// output device the capture fails rather than falling back to a microphone.
class PulseAudioCapture final : public AudioCapture {
public:
    std::expected<std::unique_ptr<AudioStream>, std::string> open() override;
};

}  // namespace vireo
