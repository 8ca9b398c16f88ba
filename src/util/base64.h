#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vireo {

// Standard alphabet, "=" padded.
std::string base64_encode(std::span<const std::uint8_t> bytes);

// Standard alphabet only: the padding must be present and canonical (unused bits zero), and no
// white space or line break is accepted. The error describes the first fault and its offset.
std::expected<std::vector<std::uint8_t>, std::string> base64_decode_strict(std::string_view text);

}  // namespace vireo
