#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "ai/api_config.h"
#include "ai/conversation.h"
#include "ai/role_service.h"

namespace vireo {

// The streamed chat request to `service`: the system prompt, the conversation so far, the
// question and its images (data URLs, in order), if any.
nlohmann::json stream_request_body(const ApiConfig& config, const ServiceTarget& service,
                                   std::span<const std::string> images, std::string_view question,
                                   const Conversation& history = {});

// The short, non-streamed request of the connection test.
nlohmann::json test_request_body(const ServiceTarget& service);

// Whether the service's preset knows how to ask `model` to answer without thinking first: only
// then is the request allowed a field beyond the common ones.
bool can_skip_thinking(std::string_view provider, std::string_view model);

}  // namespace vireo
