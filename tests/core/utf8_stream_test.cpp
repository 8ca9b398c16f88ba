/*
 * Checks that Utf8StreamDecoder gives the same text however its input is split, and that malformed
 * bytes turn into U+FFFD.
 */
#include "util/utf8_stream.h"

#include <gtest/gtest.h>

namespace vireo {
namespace {

// Needs cut_a <= cut_b <= bytes.size(); equal cuts feed an empty piece. finish() adds what is due
// for a character still incomplete at the end.
std::string decode_in_pieces(const std::string& bytes, std::size_t cut_a, std::size_t cut_b) {
    Utf8StreamDecoder decoder;
    std::string out = decoder.feed(std::string_view(bytes).substr(0, cut_a));
    out += decoder.feed(std::string_view(bytes).substr(cut_a, cut_b - cut_a));
    out += decoder.feed(std::string_view(bytes).substr(cut_b));
    return out + decoder.finish();
}

struct Case {
    const char* name;
    std::string bytes;
    std::string text;
};

class Utf8StreamDecoderTest : public ::testing::TestWithParam<Case> {};

// Every way of cutting the input into three pieces decodes like the whole.
TEST_P(Utf8StreamDecoderTest, AnyCutGivesTheSameText) {
    const auto& c = GetParam();
    for (std::size_t a = 0; a <= c.bytes.size(); ++a) {
        for (std::size_t b = a; b <= c.bytes.size(); ++b)
            ASSERT_EQ(decode_in_pieces(c.bytes, a, b), c.text) << "cuts at " << a << " and " << b;
    }
}

// A sequence cut short gives one mark for all its bytes, so F0 9F 98 becomes a single U+FFFD. In
// ED A0 80 the second byte may not follow the first, so each byte gets its own mark. Literals are
// split after an escape because "\xFFb" would read the b as another hex digit.
INSTANTIATE_TEST_SUITE_P(
    Texts, Utf8StreamDecoderTest,
    ::testing::Values(Case{"Ascii", "data: x\n", "data: x\n"}, Case{"TwoThreeAndFourByteCharacters", "é中😀", "é中😀"},
                      Case{"InvalidByte",
                           "a\xFF"
                           "b",
                           "a\xEF\xBF\xBD"
                           "b"},
                      Case{"TruncatedSequenceBeforeAscii",
                           "\xE4\xBD"
                           "a",
                           "\xEF\xBF\xBD"
                           "a"},
                      Case{"TruncatedAtTheEnd", "ok\xF0\x9F\x98", "ok\xEF\xBF\xBD"},
                      Case{"SurrogateIsInvalid", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
                      Case{"OverlongIsInvalid", "\xE0\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vireo
