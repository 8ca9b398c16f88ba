#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

namespace vireo {

// What the computer plays, as 16 kHz mono signed 16-bit little-endian samples.
class AudioStream {
public:
    virtual ~AudioStream() = default;
    // Blocks until the next chunk (about 100 ms of sound) has been recorded. The error is a
    // complete user text.
    virtual std::expected<std::vector<std::uint8_t>, std::string> read_chunk() = 0;
};

// Opens a recording of the system's playback, never of a microphone. The error is a complete
// user text.
class AudioCapture {
public:
    virtual ~AudioCapture() = default;
    virtual std::expected<std::unique_ptr<AudioStream>, std::string> open() = 0;
};

}  // namespace vireo
