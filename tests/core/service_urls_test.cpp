/*
 * Checks how normalize_base_url reduces an address typed by the user to the root of a service. One
 * table drives the parameterized test: each row pairs an input with the root it must give, or with
 * an empty string if it must be refused. A separate test covers blanks and control characters
 * inside the address, which are refused with a message of their own.
 */
#include "ai/service_urls.h"

#include <gtest/gtest.h>

#include "../support/expected_text.h"

namespace vireo {
namespace {

struct BaseUrlCase {
    std::string endpoint;
    std::string expected;  // empty: rejected
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to name the failing
// endpoint.
void PrintTo(const BaseUrlCase& c, std::ostream* out) {
    *out << '"' << c.endpoint << '"';
}

class NormalizeBaseUrl : public ::testing::TestWithParam<BaseUrlCase> {};

TEST_P(NormalizeBaseUrl, ReducesToTheServiceRoot) {
    auto base = normalize_base_url(GetParam().endpoint);
    if (GetParam().expected.empty()) {
        ASSERT_FALSE(base);
        EXPECT_EQ(base.error(), "API Base URL 必须以 http:// 或 https:// 开头。");
    } else {
        ASSERT_TRUE(base) << base.error();
        EXPECT_EQ(*base, GetParam().expected);
    }
}

// The HTTP client reads the address as C text: a NUL would end it there, and a check of the host
// made here on the whole text would speak of another host than the one asked.
TEST(NormalizeBaseUrl, RefusesSpacesAndControlCharactersInside) {
    // The first address needs its explicit length: 19 characters, the NUL and 12 more make 32,
    // while a plain literal would end at the NUL.
    for (std::string endpoint : {std::string("http://evil.example\0@10.0.0.1/v1", 32), std::string("http://a b/v1"),
                                 std::string("http://host\t/v1"), std::string("https://x.test/v1\x7f")}) {
        auto base = normalize_base_url(endpoint);
        ASSERT_FALSE(base) << endpoint;
        EXPECT_EQ(base.error(), "API Base URL 不能包含空格或控制字符。");
    }
}

// Blanks, U+3000 included, and slashes are stripped at the ends before one known suffix is cut, so
// "/chat/completions//" still reduces to the bare host.
INSTANTIATE_TEST_SUITE_P(
    Cases, NormalizeBaseUrl,
    ::testing::Values(BaseUrlCase{"https://api.example.com/v1", "https://api.example.com/v1"},
                      BaseUrlCase{"  https://api.example.com/v1/chat/completions/ \n", "https://api.example.com/v1"},
                      BaseUrlCase{"https://api.example.com/v1///", "https://api.example.com/v1"},
                      BaseUrlCase{"http://127.0.0.1:8080/v1/audio/transcriptions", "http://127.0.0.1:8080/v1"},
                      BaseUrlCase{"https://api.example.com/v1/responses", "https://api.example.com/v1"},
                      // Only the last suffix goes.
                      BaseUrlCase{"https://x.test/responses/chat/completions", "https://x.test/responses"},
                      BaseUrlCase{"https://x.test/v1/chat/completions/", "https://x.test/v1"},
                      BaseUrlCase{"https://x.test/chat/completions//", "https://x.test"},
                      BaseUrlCase{"\u3000https://x.test\u3000", "https://x.test"}, BaseUrlCase{"HTTPS://x.test", ""},
                      BaseUrlCase{"https://", ""}, BaseUrlCase{"http://", ""}, BaseUrlCase{"ftp://x.test", ""},
                      BaseUrlCase{"x.test/v1", ""}, BaseUrlCase{"", ""}));

}  // namespace
}  // namespace vireo
