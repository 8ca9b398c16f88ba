/*
 * Pins base64_encode and base64_decode_strict to the standard alphabet with compulsory padding.
 * Fixed vectors settle the encoder's output, a round trip ties the decoder to the encoder, and a
 * parameterised suite feeds the decoder near misses that it must refuse with a non-empty error.
 */
#include "util/base64.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vireo {
namespace {

std::vector<std::uint8_t> bytes_of(std::string_view text) {
    return {text.begin(), text.end()};
}

TEST(Base64, EncodesWithPadding) {
    EXPECT_EQ(base64_encode(bytes_of("")), "");
    EXPECT_EQ(base64_encode(bytes_of("f")), "Zg==");
    EXPECT_EQ(base64_encode(bytes_of("fo")), "Zm8=");
    EXPECT_EQ(base64_encode(bytes_of("foo")), "Zm9v");
    // The bits regroup into sixes as 62, 63, 62, 63, so this vector covers the two symbols in
    // which the URL alphabet differs.
    EXPECT_EQ(base64_encode(std::vector<std::uint8_t>{0xFB, 0xFF, 0xBF}), "+/+/");
}

TEST(Base64, DecodesWhatItEncodes) {
    std::vector<std::uint8_t> all(256);
    for (int i = 0; i < 256; ++i)
        all[i] = static_cast<std::uint8_t>(i);
    // Since 7 leaves remainder 1 when divided by 3, successive lengths 0, 7, 14 go through all
    // three padding forms.
    for (std::size_t length = 0; length < all.size(); length += 7) {
        std::span<const std::uint8_t> part(all.data(), length);
        auto decoded = base64_decode_strict(base64_encode(part));
        ASSERT_TRUE(decoded) << decoded.error();
        EXPECT_EQ(*decoded, std::vector<std::uint8_t>(part.begin(), part.end()));
    }
}

struct BadCase {
    const char* name;
    const char* text;
};

class Base64Strict : public ::testing::TestWithParam<BadCase> {};

TEST_P(Base64Strict, RejectsNonCanonicalInput) {
    auto decoded = base64_decode_strict(GetParam().text);
    ASSERT_FALSE(decoded);
    EXPECT_FALSE(decoded.error().empty());
}

// "Zh==" would yield the same byte as "Zg==", but its four leftover bits are 0001 instead of zero.
INSTANTIATE_TEST_SUITE_P(Inputs, Base64Strict,
                         ::testing::Values(BadCase{"MissingPadding", "Zg"}, BadCase{"LineBreak", "Zm9v\nZm9v"},
                                           BadCase{"Space", "Zm9v Zm9v"}, BadCase{"UrlAlphabet", "-_-_"},
                                           BadCase{"PaddingInside", "Zg==Zm9v"}, BadCase{"ThreePads", "Z==="},
                                           BadCase{"NonZeroUnusedBits", "Zh=="}, BadCase{"TrailingNewline", "Zg==\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vireo
