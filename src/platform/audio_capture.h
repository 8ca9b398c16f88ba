#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vireo {

// Where a chunk of sound comes from: what the computer plays (the interviewer), or the default
// microphone (the candidate).
enum class AudioSource { system, microphone };

// About 100 ms of 16 kHz mono signed 16-bit little-endian samples from one source.
struct AudioChunk {
    AudioSource source = AudioSource::system;
    std::vector<std::uint8_t> bytes;
};

// What a capture records besides the system's playback, which it always records.
struct AudioSources {
    bool microphone = false;
};

class AudioStream {
public:
    virtual ~AudioStream() = default;
    // Blocks until the next chunk of any source has been recorded. The error is a complete user
    // text and ends the capture.
    virtual std::expected<AudioChunk, std::string> read_chunk() = 0;
    // Why the microphone was asked for but is not (or no longer) recorded, as a complete user
    // text; given once. The system's playback is still recorded.
    virtual std::optional<std::string> take_microphone_failure() { return std::nullopt; }
};

// Opens a recording of the system's playback (never a microphone in its place) and, when asked,
// of the default microphone as a second source. The error is a complete user text.
class AudioCapture {
public:
    virtual ~AudioCapture() = default;
    virtual std::expected<std::unique_ptr<AudioStream>, std::string> open(AudioSources sources) = 0;
};

}  // namespace vireo
