#pragma once

#include <chrono>
#include <expected>
#include <string>

#include "app/managed_states.h"
#include "platform/audio_capture.h"
#include "shell/shell.h"

namespace vireo {

inline constexpr char k_audio_chunk_event[] = "system-audio-chunk";
inline constexpr char k_audio_error_event[] = "system-audio-error";

// Starts the thread that broadcasts what the computer plays (and, when asked, what the microphone
// hears), unless one is running already. Each chunk names its source.
std::expected<void, std::string> start_system_audio_capture(Shell& shell, AudioCapture& capture,
                                                            AudioCaptureState& state, AudioSources sources = {});

// How long start and stop wait for the previous capture thread to end.
inline constexpr std::chrono::milliseconds k_audio_thread_wait{2000};

// Ends the capture and waits for its thread, at most `k_audio_thread_wait`: a thread that takes
// longer is left to end by itself and reported.
std::expected<void, std::string> stop_system_audio_capture(AudioCaptureState& state);

}  // namespace vireo
