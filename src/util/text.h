#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vireo {

// Removes Unicode white space (the White_Space property) from both ends of UTF-8 text.
std::string_view trim(std::string_view text);

// True when the text is empty or only Unicode white space.
bool is_blank(std::string_view text);

// Decodes UTF-8, replacing every invalid sequence with U+FFFD, so the result is always valid UTF-8.
std::string to_valid_utf8(std::string_view bytes);

// The code points of valid UTF-8 text.
std::vector<char32_t> code_points(std::string_view valid_utf8);

// The first `count` Unicode scalar values of valid UTF-8 text.
std::string_view first_chars(std::string_view valid_utf8, std::size_t count);

}  // namespace vireo
