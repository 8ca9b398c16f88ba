#pragma once

#include "platform/audio_capture.h"

namespace vireo {

// Records the monitor of the default output device through the PulseAudio protocol, which both
// PulseAudio and PipeWire's pulse server speak, and, when asked, the default input device. The
// system's playback is only ever taken from a monitor and the microphone never from one: when
// the server offers a monitor as its default input there is no microphone. Both recordings follow
// the defaults when the user switches devices during a capture.
class PulseAudioCapture final : public AudioCapture {
public:
    std::expected<std::unique_ptr<AudioStream>, std::string> open(AudioSources sources) override;
};

}  // namespace vireo
