#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "ai/api_config.h"
#include "ai/conversation.h"

namespace vireo {

// The streamed chat request: the system prompt, the conversation so far, the question and an
// optional image (a data URL).
nlohmann::json stream_request_body(const ApiConfig& config, const std::optional<std::string>& image_url,
                                   std::string_view model, std::string_view question, const Conversation& history = {});

// The short, non-streamed request of the connection test.
nlohmann::json test_request_body(const ApiConfig& config);

}  // namespace vireo
