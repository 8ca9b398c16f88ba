/*
 * Checks how version texts are parsed and ranked. Most texts first lose their leading v, then go
 * through parse_semantic_version; good ones are handed on to compare_versions, bad ones must fail
 * with a telling error. Two tables drive the parameterised suites, so a new rule is usually
 * covered by adding a row. Equality has its own test, because the ordering table accepts strictly
 * different pairs only.
 */
#include "updates/version_order.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vireo {
namespace {

using ::testing::HasSubstr;

// Records a parse failure without stopping the test, since ASSERT cannot be used in a function
// that returns a value; the comparison then runs on a default version. The streamed error() is
// evaluated only when the expectation fails, so it is not asked of a good result.
SemanticVersion version(std::string_view text) {
    auto parsed = parse_semantic_version(without_leading_v(text));
    EXPECT_TRUE(parsed) << text << ": " << parsed.error();
    return parsed.value_or(SemanticVersion{});
}

struct OrderCase {
    std::string lower;
    std::string higher;
};

class VersionOrder : public ::testing::TestWithParam<OrderCase> {};

// Asking both ways catches a comparison that answers "less" whatever the order of its arguments.
TEST_P(VersionOrder, LowerRanksBelowHigherBothWays) {
    auto lower = version(GetParam().lower);
    auto higher = version(GetParam().higher);
    EXPECT_EQ(compare_versions(lower, higher), std::strong_ordering::less)
        << GetParam().lower << " < " << GetParam().higher;
    EXPECT_EQ(compare_versions(higher, lower), std::strong_ordering::greater);
}

// 0.9.0 against 0.10.0 tells number from text order: 9 is below 10, but the character 9 sorts
// above 1. The largest release number is 18446744073709551615, the top of an unsigned 64-bit
// integer. Build numbers go by value first and then by leading zeros, giving 1, 01, 001, 2. Tests
// are named by row index, as versions hold characters a test name may not, so a row put in the
// middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(
    Cases, VersionOrder,
    ::testing::Values(
        // Release numbers, compared as numbers, not text.
        OrderCase{"0.4.7", "v0.4.8"}, OrderCase{"0.4.7", "vvv0.4.8"}, OrderCase{"0.9.0", "0.10.0"},
        OrderCase{"1.9.9", "2.0.0"}, OrderCase{"0.4.7", "0.4.10"},
        OrderCase{"18446744073709551614.0.0", "18446744073709551615.0.0"},
        // Pre-releases: below their release, identifiers pairwise, numeric below alphanumeric.
        OrderCase{"0.4.7-beta", "0.4.7"}, OrderCase{"1.0.0-alpha", "1.0.0-alpha.1"},
        OrderCase{"1.0.0-alpha.1", "1.0.0-alpha.beta"}, OrderCase{"1.0.0-alpha.beta", "1.0.0-beta"},
        OrderCase{"1.0.0-beta", "1.0.0-beta.2"}, OrderCase{"1.0.0-beta.2", "1.0.0-beta.11"},
        OrderCase{"1.0.0-beta.11", "1.0.0-rc.1"}, OrderCase{"1.0.0-rc.1", "1.0.0"}, OrderCase{"1.0.0-9", "1.0.0-10"},
        OrderCase{"1.0.0-99", "1.0.0-a"}, OrderCase{"1.0.0-A", "1.0.0-a"}, OrderCase{"1.0.0-x.y", "1.0.0-x-y"},
        OrderCase{"1.0.0-1a", "1.0.0-a"}, OrderCase{"1.0.0-rc.1+build.9", "1.0.0"},
        // Build metadata breaks ties only: none is below any, then pairwise by value.
        OrderCase{"0.4.7", "0.4.7+2"}, OrderCase{"0.4.7", "0.4.7+0"}, OrderCase{"1.0.0+2", "1.0.0+10"},
        OrderCase{"1.0.0+0", "1.0.0+00"}, OrderCase{"1.0.0+00", "1.0.0+1"}, OrderCase{"1.0.0+1", "1.0.0+01"},
        OrderCase{"1.0.0+01", "1.0.0+001"}, OrderCase{"1.0.0+001", "1.0.0+2"}, OrderCase{"1.0.0+09", "1.0.0+10"},
        OrderCase{"1.0.0+99", "1.0.0+a"}, OrderCase{"1.0.0+build", "1.0.0+build.1"}, OrderCase{"1.0.0+B", "1.0.0+a"},
        OrderCase{"1.0.0-rc.1+zzz", "1.0.0-rc.2+aaa"}, OrderCase{"1.0.0-rc.1+1", "1.0.0-rc.1+2"},
        OrderCase{"1.0.0+1.2", "1.0.0+1.10"}, OrderCase{"1.0.0+1", "1.0.0+0a"}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(VersionOrderEquality, SameTextIsEqualAndLeadingVIsIgnored) {
    EXPECT_EQ(compare_versions(version("v0.4.7"), version("0.4.7")), std::strong_ordering::equal);
    // Build metadata counts towards equality, so both sides need the same zeros: +7 and +007 would
    // rank apart.
    EXPECT_EQ(compare_versions(version("1.0.0-rc.1+007"), version("1.0.0-rc.1+007")), std::strong_ordering::equal);
}

TEST(VersionParse, ReadsAllParts) {
    auto parsed = parse_semantic_version("10.20.30-rc.1.x-y+build.007.z");
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(parsed->major, 10u);
    EXPECT_EQ(parsed->minor, 20u);
    EXPECT_EQ(parsed->patch, 30u);
    // Only the first hyphen opens the pre-release; the later one stays inside the identifier x-y.
    EXPECT_EQ(parsed->pre_release, (std::vector<std::string>{"rc", "1", "x-y"}));
    // Build identifiers stay text, so 007 keeps its zeros, while a numeric pre-release identifier
    // such as 01 is refused.
    EXPECT_EQ(parsed->build, (std::vector<std::string>{"build", "007", "z"}));
}

struct BadVersion {
    std::string text;
    std::string says;
};

class VersionParseErrors : public ::testing::TestWithParam<BadVersion> {};

TEST_P(VersionParseErrors, RefusesWhatSemVerRefuses) {
    // Only a lower-case v is dropped: "v" becomes empty text, while "V1.0.0" reaches the parser
    // whole and fails on its first character.
    auto parsed = parse_semantic_version(without_leading_v(GetParam().text));
    // Has to stop the test here, because error() may only be read from a failed result.
    ASSERT_FALSE(parsed) << GetParam().text;
    EXPECT_THAT(parsed.error(), HasSubstr(GetParam().says));
}

// 18446744073709551616 is one more than 64 bits can hold. The last row is a two-byte UTF-8
// character, and the error names its first byte.
INSTANTIATE_TEST_SUITE_P(
    Cases, VersionParseErrors,
    ::testing::Values(BadVersion{"0.4", "end of input while parsing patch"}, BadVersion{"", "empty"},
                      BadVersion{"v", "empty"}, BadVersion{"V1.0.0", "'V'"}, BadVersion{" 1.0.0", "' '"},
                      BadVersion{"1.0.0 ", "' '"}, BadVersion{"01.0.0", "leading zero in major"},
                      BadVersion{"1.00.0", "leading zero in minor"},
                      BadVersion{"1.0.0-01", "leading zero in pre-release"}, BadVersion{"1.0.0-", "empty identifier"},
                      BadVersion{"1.0.0-a..b", "empty identifier"}, BadVersion{"1.0.0+", "empty identifier"},
                      BadVersion{"1.0.0+a+b", "'+'"}, BadVersion{"1.0.0-a_b", "'_'"}, BadVersion{"1.0.0.0", "'.'"},
                      BadVersion{"18446744073709551616.0.0", "exceeds"}, BadVersion{"1.0.0-\xC3\xA9", "byte 0xC3"}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

}  // namespace
}  // namespace vireo
