#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace vireo {

inline constexpr char k_base_url_error[] = "API Base URL 必须以 http:// 或 https:// 开头。";
// A space or control character inside an address would be read differently by the HTTP client (a
// NUL ends its text) than by the checks made here.
inline constexpr char k_base_url_characters_error[] = "API Base URL 不能包含空格或控制字符。";

// Reduces what the user typed (the service root or a full endpoint URL) to the service root.
std::expected<std::string, std::string> normalize_base_url(std::string_view endpoint);

}  // namespace vireo
