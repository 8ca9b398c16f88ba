/*
 * Checks the UTF-8 text helpers: trimming by Unicode white space, repairing invalid bytes and
 * cutting by characters instead of bytes.
 */
#include "util/text.h"

#include <gtest/gtest.h>

namespace vireo {
namespace {

struct TrimCase {
    std::string input;
    std::string expected;
};

void PrintTo(const TrimCase& c, std::ostream* out) {
    *out << '"' << c.input << '"';
}

class Trim : public ::testing::TestWithParam<TrimCase> {};

TEST_P(Trim, RemovesUnicodeWhiteSpaceFromBothEnds) {
    EXPECT_EQ(trim(GetParam().input), GetParam().expected);
}

// U+200B is not white space in Unicode and stays. A lone byte 0x85 is invalid UTF-8, not the
// character U+0085, so it stays too and shields the space behind it.
INSTANTIATE_TEST_SUITE_P(Cases, Trim,
                         ::testing::Values(TrimCase{"", ""}, TrimCase{"  \t\r\n", ""}, TrimCase{" key ", "key"},
                                           TrimCase{"\u3000全角\u3000", "全角"}, TrimCase{"\u00a0nbsp\u2029", "nbsp"},
                                           TrimCase{"a b", "a b"}, TrimCase{"\u200bzero-width", "\u200bzero-width"},
                                           TrimCase{"\x85\x20x", "\x85\x20x"}));

TEST(Text, BlankMeansOnlyWhiteSpace) {
    EXPECT_TRUE(is_blank(""));
    EXPECT_TRUE(is_blank(" \u3000\t"));
    EXPECT_FALSE(is_blank(" x "));
}

TEST(Text, InvalidUtf8BecomesReplacementCharacters) {
    EXPECT_EQ(to_valid_utf8("ok"), "ok");
    // The literal is split because "\xffb" would read the b as another hex digit.
    EXPECT_EQ(to_valid_utf8("a\xff"
                            "b"),
              "a\uFFFD"
              "b");
    // A truncated three-byte sequence is one replacement, not two.
    EXPECT_EQ(to_valid_utf8("\xe4\xb8"), "\uFFFD");
    // After 0xED a valid second byte ends at 0x9F, so 0xA0 cannot continue it and each byte is
    // replaced separately.
    EXPECT_EQ(to_valid_utf8("\xed\xa0\x80"), "\uFFFD\uFFFD\uFFFD");  // a surrogate is never valid
    EXPECT_EQ(to_valid_utf8("中文"), "中文");
}

TEST(Text, FirstCharsCountsScalarValuesNotBytes) {
    EXPECT_EQ(first_chars("中文abc", 2), "中文");
    EXPECT_EQ(first_chars("a😀b", 2), "a😀");
    EXPECT_EQ(first_chars("ab", 5), "ab");
}

}  // namespace
}  // namespace vireo
