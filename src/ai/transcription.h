#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "ai/stream_answer.h"

namespace vireo {

// A bare WAV header is 44 bytes: anything not longer holds no sound.
inline constexpr std::size_t k_min_audio_bytes = 45;
inline constexpr std::size_t k_max_audio_bytes = std::size_t{28} * 1024 * 1024;

// What the user told the speech model beyond the audio; each empty one is not sent.
struct TranscriptionHints {
    std::string language;  // ISO 639-1, for example "zh"
    std::string prompt;    // words to spell as given, such as the candidate's own names
};

// Uploads a WAV file (standard base64) to the speech model and returns the transcript, trimmed.
std::expected<std::string, std::string> transcribe_audio(const AiServices& services, const ApiConfig& config,
                                                         std::string_view wav_base64,
                                                         const TranscriptionHints& hints = {});

// Proves the speech service takes an upload: a second of silence, and what it heard (or a text
// that it answered).
std::expected<std::string, std::string> test_transcription(const AiServices& services, const ResolvedService& service);

}  // namespace vireo
