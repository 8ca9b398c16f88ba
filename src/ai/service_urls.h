#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "ai/api_config.h"

namespace vireo {

inline constexpr char k_base_url_error[] = "API Base URL 必须以 http:// 或 https:// 开头。";

// Reduces what the user typed (the service root or a full endpoint URL) to the service root.
std::expected<std::string, std::string> normalize_base_url(std::string_view endpoint);
std::expected<std::string, std::string> chat_completions_url(std::string_view endpoint);
std::expected<std::string, std::string> transcriptions_url(std::string_view endpoint);

// The checks every AI command runs before it touches the network; the first failure's text.
std::expected<void, std::string> validate_service_config(const ApiConfig& config);

}  // namespace vireo
