/*
 * Converts bytes to Base64 text and back, with both directions driven by one alphabet. Three bytes
 * pass through a 24-bit group as four 6-bit symbols. Decoding checks the symbols, then the length,
 * then where the padding stands, and last the unused bits, so the earliest failing check decides
 * the error.
 */
#include "util/base64.h"

#include <array>

namespace vireo {
namespace {

constexpr char k_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Inverts the alphabet at compile time. Bytes outside it hold -1, and so does "=", which the
// decoder therefore has to handle apart.
constexpr std::array<std::int8_t, 256> make_reverse() {
    std::array<std::int8_t, 256> table{};
    table.fill(-1);
    for (int i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(k_alphabet[i])] = static_cast<std::int8_t>(i);
    return table;
}
constexpr auto k_reverse = make_reverse();

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> bytes) {
    std::string out;
    // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        std::uint32_t group = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        out.push_back(k_alphabet[(group >> 18) & 63]);
        out.push_back(k_alphabet[(group >> 12) & 63]);
        out.push_back(k_alphabet[(group >> 6) & 63]);
        out.push_back(k_alphabet[group & 63]);
    }
    // One byte left over becomes two symbols and "==", two become three symbols and "=". The bits
    // not filled stay zero, as the strict decoder requires.
    std::size_t left = bytes.size() - i;
    if (left > 0) {
        std::uint32_t group = bytes[i] << 16;
        if (left == 2)
            group |= bytes[i + 1] << 8;
        out.push_back(k_alphabet[(group >> 18) & 63]);
        out.push_back(k_alphabet[(group >> 12) & 63]);
        out.push_back(left == 2 ? k_alphabet[(group >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

std::expected<std::vector<std::uint8_t>, std::string> base64_decode_strict(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c != '=' && k_reverse[static_cast<unsigned char>(c)] < 0)
            return std::unexpected("Invalid symbol " + std::to_string(static_cast<unsigned char>(c)) + " at offset " +
                                   std::to_string(i) + ".");
    }
    if (text.size() % 4 != 0)
        return std::unexpected(std::string("Invalid input length (") + std::to_string(text.size()) +
                               " is not a multiple of 4).");
    std::size_t padding = 0;
    // The length is a multiple of 4 by now, so text that is not empty has at least four characters
    // and the index size() - 2 is valid.
    if (!text.empty() && text.back() == '=')
        padding = text[text.size() - 2] == '=' ? 2 : 1;
    // A "=" may only close the text: "ab=c" is not padding.
    for (std::size_t i = 0; i + padding < text.size(); ++i) {
        if (text[i] == '=')
            return std::unexpected("Invalid padding at offset " + std::to_string(i) + ".");
    }

    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        bool last = i + 4 == text.size();
        std::size_t pad = last ? padding : 0;
        std::uint32_t group = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            std::int8_t value = j < 4 - pad ? k_reverse[static_cast<unsigned char>(text[i + j])] : std::int8_t{0};
            group = (group << 6) | static_cast<std::uint32_t>(value);
        }
        // Padding leaves spare low bits that must be zero, so that each byte sequence has one
        // accepted spelling. "QQ==" gives group 0x410000 and decodes to 0x41; "QR==" gives
        // 0x411000 and is refused at offset 1.
        if ((pad == 1 && (group & 0xFF) != 0) || (pad == 2 && (group & 0xFFFF) != 0))
            return std::unexpected("Invalid last symbol at offset " + std::to_string(i + 3 - pad) + ".");
        out.push_back(static_cast<std::uint8_t>(group >> 16));
        if (pad < 2)
            out.push_back(static_cast<std::uint8_t>(group >> 8));
        if (pad < 1)
            out.push_back(static_cast<std::uint8_t>(group));
    }
    return out;
}

}  // namespace vireo
