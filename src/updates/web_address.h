#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace vireo {

struct WebAddress {
    std::string url;     // as the parser writes it back
    std::string scheme;  // lower case
};

// Parses `text` as an absolute URL and accepts only http and https. Errors: label + "无效：" +
// the parser's text, or label + "必须使用 http:// 或 https://。".
std::expected<WebAddress, std::string> check_web_address(std::string_view text, std::string_view label);

// Resolves `reference` against the absolute `base` by standard URL resolution; the error is the
// parser's text.
std::expected<std::string, std::string> resolve_url(std::string_view base, std::string_view reference);

// Puts `path` (which begins with "/") in place of the path of the absolute `base`, on the base's own
// scheme, host and port. Unlike standard resolution, a path that begins with "//" stays a path
// and never names another host. The error is the parser's text.
std::expected<std::string, std::string> resolve_path(std::string_view base, std::string_view path);

}  // namespace vireo
