#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace vireo {

inline constexpr char k_base_url_error[] = "API Base URL 必须以 http:// 或 https:// 开头。";

// Reduces what the user typed (the service root or a full endpoint URL) to the service root.
std::expected<std::string, std::string> normalize_base_url(std::string_view endpoint);

}  // namespace vireo
