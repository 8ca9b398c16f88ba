#pragma once

#include <cstddef>
#include <expected>
#include <string>

#include "ai/api_config.h"
#include "ai/stream_answer.h"

namespace vireo {

// Connections opened ahead per service origin: one for the next question's requests, one for a
// transcription that runs beside them (the candidate's words, or one stopped early).
inline constexpr std::size_t k_warm_connections_per_origin = 2;

// Opens connections to the hosts that the configuration's questions and transcriptions go to,
// so that the next of them finds the connection set up. Needs no key: nothing is asked of them.
std::expected<void, std::string> warm_service_connections(const AiServices& services, const ApiConfig& config);

}  // namespace vireo
