/*
 * Decodes, trims, repairs and cuts UTF-8 held in byte strings. Trimming and repair rest on one
 * strict decoder that reads a single sequence and yields nothing for ill-formed bytes. first_chars
 * and code_points skip that check and take each length from the lead byte, so their input must
 * already be well-formed, as the output of to_valid_utf8 is. The views that trim and first_chars
 * return point into the caller's bytes and must not outlive them.
 */
#include "util/text.h"

#include <algorithm>
#include <array>
#include <optional>

namespace vireo {
namespace {

// The zero width space U+200B is not listed, so trimming keeps it.
constexpr std::array<char32_t, 25> k_white_space = {
    0x0009, 0x000A, 0x000B, 0x000C, 0x000D, 0x0020, 0x0085, 0x00A0, 0x1680, 0x2000, 0x2001, 0x2002, 0x2003,
    0x2004, 0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000,
};

bool is_white_space(char32_t c) {
    for (char32_t w : k_white_space) {
        if (w == c)
            return true;
    }
    return false;
}

struct Decoded {
    char32_t code_point;
    std::size_t length;
};

// Decodes one well-formed UTF-8 sequence at the start of `text` (no overlongs, no surrogates).
std::optional<Decoded> decode_at(std::string_view text) {
    if (text.empty())
        return std::nullopt;
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(0);
    if (lead < 0x80)
        return Decoded{lead, 1};
    std::size_t length = 0;
    // The smallest code point that needs this length; C0 80 would decode to 0, below 0x80, and is
    // refused as overlong.
    char32_t min = 0;
    char32_t value = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, min = 0x80, value = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, min = 0x800, value = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, min = 0x10000, value = lead & 0x07;
    } else {
        return std::nullopt;
    }
    if (text.size() < length)
        return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80)
            return std::nullopt;
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        value = (value << 6) | (byte(i) & 0x3F);
    }
    if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return std::nullopt;
    return Decoded{value, length};
}

// Length of the well-formed sequence that ends exactly at `end`, if any.
std::optional<Decoded> decode_before(std::string_view text, std::size_t end) {
    for (std::size_t length = 1; length <= 4 && length <= end; ++length) {
        // A shorter sequence at the front of the slice does not count: 61 80 decodes as one byte,
        // not two, so nothing ends at that 80.
        auto decoded = decode_at(text.substr(end - length, length));
        if (decoded && decoded->length == length)
            return decoded;
    }
    return std::nullopt;
}

// Length of the maximal prefix of an ill-formed sequence, so that each one becomes a single U+FFFD.
std::size_t invalid_prefix_length(std::string_view text) {
    // Reads the first byte unchecked, so the text must not be empty.
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(0);
    std::size_t expected = (lead & 0xE0) == 0xC0 && lead >= 0xC2   ? 2
                           : (lead & 0xF0) == 0xE0                 ? 3
                           : (lead & 0xF8) == 0xF0 && lead <= 0xF4 ? 4
                                                                   : 1;
    std::size_t length = 1;
    while (length < expected && length < text.size()) {
        unsigned char next = byte(length);
        unsigned char low = 0x80, high = 0xBF;
        // Some leads narrow the second byte's range, which excludes overlongs, surrogates and
        // values above 0x10FFFF. E0 80 therefore stops at length 1, while E2 82 before an ASCII
        // letter gives 2.
        if (length == 1) {
            if (lead == 0xE0)
                low = 0xA0;
            if (lead == 0xED)
                high = 0x9F;
            if (lead == 0xF0)
                low = 0x90;
            if (lead == 0xF4)
                high = 0x8F;
        }
        if (next < low || next > high)
            break;
        ++length;
    }
    return length;
}

}  // namespace

std::string_view trim(std::string_view text) {
    // An ill-formed byte ends the loop just as a visible character does, so it stays in the
    // result.
    while (auto decoded = decode_at(text)) {
        if (!is_white_space(decoded->code_point))
            break;
        text.remove_prefix(decoded->length);
    }
    while (auto decoded = decode_before(text, text.size())) {
        if (!is_white_space(decoded->code_point))
            break;
        text.remove_suffix(decoded->length);
    }
    return text;
}

bool is_blank(std::string_view text) {
    return trim(text).empty();
}

std::string to_valid_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        if (auto decoded = decode_at(bytes)) {
            out.append(bytes.substr(0, decoded->length));
            bytes.remove_prefix(decoded->length);
        } else {
            out.append("\xEF\xBF\xBD");
            // The prefix is at least one byte long, so the loop always advances.
            bytes.remove_prefix(invalid_prefix_length(bytes));
        }
    }
    return out;
}

std::string_view first_chars(std::string_view valid_utf8, std::size_t count) {
    std::size_t offset = 0;
    for (std::size_t n = 0; n < count && offset < valid_utf8.size(); ++n) {
        unsigned char lead = static_cast<unsigned char>(valid_utf8[offset]);
        offset += lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    }
    // A sequence cut off at the end can push the offset past the size, hence the minimum.
    return valid_utf8.substr(0, std::min(offset, valid_utf8.size()));
}

std::vector<char32_t> code_points(std::string_view valid_utf8) {
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < valid_utf8.size();) {
        const auto lead = static_cast<unsigned char>(valid_utf8[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        // Keeps the lead's payload bits: masks 0x1F, 0x0F and 0x07 for lengths 2, 3 and 4.
        char32_t c = length == 1 ? lead : lead & (0x3F >> (length - 1));
        // The bound matters for callers passing a fixed number of bytes, which may split the last
        // character; that one gets a partial value.
        for (std::size_t k = 1; k < length && i + k < valid_utf8.size(); ++k)
            c = (c << 6) | (static_cast<unsigned char>(valid_utf8[i + k]) & 0x3F);
        out.push_back(c);
        i += length;
    }
    return out;
}

}  // namespace vireo
