/*
 * Pins the exact error text built from an HTTP status and a reply body, including unknown codes,
 * the length cut and invalid UTF-8.
 */
#include "ai/service_error.h"

#include <gtest/gtest.h>

namespace vireo {
namespace {

TEST(ServiceErrorText, NamesStatusReasonAndBody) {
    EXPECT_EQ(service_error_text(401, R"({"error":"bad key"})"),
              R"(AI 接口返回 401 Unauthorized：{"error":"bad key"})");
    EXPECT_EQ(service_error_text(500, ""), "AI 接口返回 500 Internal Server Error：");
    EXPECT_EQ(service_error_text(429, " slow down \n"), "AI 接口返回 429 Too Many Requests： slow down \n");
}

TEST(ServiceErrorText, UnknownCodesSaySo) {
    EXPECT_EQ(service_error_text(599, "x"), "AI 接口返回 599 <unknown status code>：x");
    EXPECT_EQ(status_with_reason(418), "418 <unknown status code>");
}

TEST(ServiceErrorText, KeepsTheFirst800Characters) {
    std::string body;
    // Each character takes three bytes in UTF-8, so a cut by characters keeps 2400 of 2700 bytes,
    // while a cut by bytes would keep 800.
    for (int i = 0; i < 900; ++i)
        body += "错";
    std::string text = service_error_text(502, body);
    std::string prefix = "AI 接口返回 502 Bad Gateway：";
    ASSERT_TRUE(text.starts_with(prefix));
    EXPECT_EQ(text.size() - prefix.size(), 800u * 3);
}

TEST(ServiceErrorText, InvalidBytesDoNotBreakTheText) {
    // A lone 0xFF is never valid UTF-8.
    EXPECT_EQ(service_error_text(400, "a\xff"), "AI 接口返回 400 Bad Request：a\uFFFD");
}

}  // namespace
}  // namespace vireo
