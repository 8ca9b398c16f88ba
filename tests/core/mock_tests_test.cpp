/*
 * Runs open_mock_test against a loopback server and a browser opener that records addresses, which
 * covers the path from the kind, through the fetched configuration and its site address, to the
 * opened page. Each stage that fails has its own error text, compared in full, or by prefix where
 * a parser's or the transfer's text follows. The last tests cover the HTTP client kept for the
 * service and the address check.
 */
#include "updates/mock_tests.h"

#include <atomic>
#include <chrono>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../support/expected_text.h"
#include "../support/loopback_server.h"
#include "../support/recording_browser_opener.h"
#include "../support/wait.h"
#include "updates/web_address.h"

namespace vireo {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using namespace std::chrono_literals;

// A product service on loopback that answers "/api/client-config" with a fixed status and body.
class MockTestService : public ::testing::Test {
protected:
    // The handler runs later on a server thread, so it captures the body and status by value, and
    // the two counters it writes are atomic.
    void answer(std::string body, int status = 200) {
        loopback.server().Get("/api/client-config",
                              [this, body, status](const httplib::Request& request, httplib::Response& response) {
                                  ++requests;
                                  query = request.params.size();
                                  response.status = status;
                                  response.set_content(body, "application/json");
                              });
    }
    std::string base() const { return loopback.url(""); }

    testing::LoopbackServer loopback;
    testing::RecordingBrowserOpener browser;
    // Counts what the handler from answer() serves; routes that a test registers itself are not
    // included.
    std::atomic<int> requests{0};
    // Number of query parameters in the last counted request. It starts at 0, so it says something
    // only once a request has arrived.
    std::atomic<size_t> query{0};
};

TEST_F(MockTestService, OpensThePageOfEachKindUnderTheConfiguredSite) {
    // The unknown member must be ignored, and the path "/site" must survive with one slash put in
    // before "desktop".
    answer(R"({"mockBaseUrl":"https://mock.example.org/site","extra":1})");
    // error_of gives an empty text on success, so a failure here prints its message.
    ASSERT_EQ(error_of(open_mock_test("exam", browser, base())), "");
    ASSERT_EQ(error_of(open_mock_test("interview", browser, base())), "");
    EXPECT_THAT(browser.opened(), ElementsAre("https://mock.example.org/site/desktop/mock-exam/",
                                              "https://mock.example.org/site/desktop/mock-interview/"));
    EXPECT_EQ(requests, 2) << "the configuration is fetched anew every time";
    EXPECT_EQ(query, 0u);
}

TEST_F(MockTestService, TrailingSlashesOfTheSiteCollapseToOne) {
    // "/a///" must end up as "/a/desktop/mock-exam/", neither keeping the extra slashes nor losing
    // the path.
    answer(R"({"mockBaseUrl":"https://mock.example.org/a///"})");
    ASSERT_EQ(error_of(open_mock_test("exam", browser, base())), "");
    EXPECT_THAT(browser.opened(), ElementsAre("https://mock.example.org/a/desktop/mock-exam/"));
}

TEST_F(MockTestService, UnknownKindsFailBeforeAnyRequest) {
    answer(R"({"mockBaseUrl":"https://mock.example.org/"})");
    // Kinds are matched exactly: another case, a trailing blank or an empty text is refused. The
    // site served is valid, so the kind is the sole reason to fail, and the count of 0 shows that
    // the check comes before the network.
    for (const char* kind : {"Exam", "", "interview ", "written"})
        EXPECT_EQ(error_of(open_mock_test(kind, browser, base())), "模拟测试类型无效。") << kind;
    EXPECT_EQ(requests, 0);
    EXPECT_THAT(browser.opened(), IsEmpty());
}

struct SiteCase {
    std::string name;
    std::string body;
    std::string error;  // exact text, or a prefix when `prefix_only`
    bool prefix_only = false;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SiteCase. Failures then show the case name instead of raw bytes.
void PrintTo(const SiteCase& c, std::ostream* out) {
    *out << c.name;
}

class MockTestSites : public MockTestService, public ::testing::WithParamInterface<SiteCase> {};

// The status is 200 in each case, so the refusal comes from the body alone. It must happen before
// the browser is asked for anything.
TEST_P(MockTestSites, RefusedSitesOpenNothing) {
    answer(GetParam().body);
    auto error = error_of(open_mock_test("exam", browser, base()));
    if (GetParam().prefix_only)
        EXPECT_THAT(error, StartsWith(GetParam().error));
    else
        EXPECT_EQ(error, GetParam().error);
    EXPECT_THAT(browser.opened(), IsEmpty());
}

// Cases fall into two groups: a readable configuration with an unacceptable address, and a
// configuration that cannot be read. Plain http passes as a known scheme and is then refused for
// not being HTTPS, hence its different text. A repeated key is an error, not a case of the last
// one winning. JavascriptScheme needs the "json" delimiter because its text contains the
// characters that would end a plain raw string.
INSTANTIATE_TEST_SUITE_P(
    Cases, MockTestSites,
    ::testing::Values(
        SiteCase{"PlainHttpEvenOnLoopback", R"({"mockBaseUrl":"http://127.0.0.1:8080/"})",
                 "测试网页必须使用 HTTPS，才能申请录屏或麦克风权限。"},
        SiteCase{"OtherScheme", R"({"mockBaseUrl":"ftp://mock.example.org/"})",
                 "测试网页地址必须使用 http:// 或 https://。"},
        SiteCase{"JavascriptScheme", R"json({"mockBaseUrl":"javascript:alert(1)"})json",
                 "测试网页地址必须使用 http:// 或 https://。"},
        SiteCase{"FileScheme", R"({"mockBaseUrl":"file:///etc"})", "测试网页地址必须使用 http:// 或 https://。"},
        SiteCase{"NotAUrl", R"({"mockBaseUrl":"mock site"})", "测试网页地址无效：", true},
        SiteCase{"EmptyText", R"({"mockBaseUrl":""})", "测试网页地址无效：", true},
        SiteCase{"EmptyObject", R"({})", "测试网页配置无效：missing field `mockBaseUrl`"},
        SiteCase{"DuplicatedKey", R"({"mockBaseUrl":"https://a.example/","mockBaseUrl":"https://b.example/"})",
                 "测试网页配置无效：duplicate field `mockBaseUrl`"},
        SiteCase{"NotAString", R"({"mockBaseUrl":42})", "测试网页配置无效：invalid type", true},
        SiteCase{"NotAnObject", R"(["https://mock.example.org/"])", "测试网页配置无效：", true},
        SiteCase{"NotJson", "<html>", "测试网页配置无效：", true}),
    [](const auto& info) { return info.param.name; });

TEST_F(MockTestService, AnyFailureStatusIsReportedByNumberWhateverTheBody) {
    // The body would be accepted with status 200, so the error proves that the status is looked at
    // first.
    answer(R"({"mockBaseUrl":"https://mock.example.org/"})", 503);
    EXPECT_EQ(error_of(open_mock_test("exam", browser, base())), "测试网页配置返回 HTTP 503。");
    // The base may carry a path: "/gone" is kept in front of "/api/client-config".
    loopback.server().Get("/gone/api/client-config",
                          [](const httplib::Request&, httplib::Response& response) { response.status = 404; });
    EXPECT_EQ(error_of(open_mock_test("exam", browser, loopback.url("/gone"))), "测试网页配置返回 HTTP 404。");
    EXPECT_THAT(browser.opened(), IsEmpty());
}

TEST_F(MockTestService, AConfigurationPastOneMebibyteIsNotRead) {
    // 3 << 19 is 1,572,864 blanks, one and a half times the limit. Blanks after the object are
    // still valid JSON, so size is the only reason to refuse it.
    answer(R"({"mockBaseUrl":"https://mock.example.org/"})" + std::string(std::size_t{3} << 19, ' '));
    EXPECT_EQ(error_of(open_mock_test("exam", browser, base())), "测试网页配置无效：配置超过 1 MB 限制。");
    EXPECT_THAT(browser.opened(), IsEmpty());
}

TEST_F(MockTestService, RedirectsAreFollowedBeforeTheStatusIsRead) {
    answer(R"({"mockBaseUrl":"https://mock.example.org/"})");
    // The first answer is a 302 and the second a 200; reporting the first status would fail the
    // test.
    loopback.server().Get("/old/api/client-config", [this](const httplib::Request&, httplib::Response& response) {
        response.set_redirect(loopback.url("/api/client-config"), 302);
    });
    ASSERT_EQ(error_of(open_mock_test("interview", browser, loopback.url("/old"))), "");
    EXPECT_THAT(browser.opened(), ElementsAre("https://mock.example.org/desktop/mock-interview/"));
}

TEST_F(MockTestService, AnUnreachableServiceFailsWithTheTransferText) {
    // The server is destroyed at the end of the block, so its port no longer has that listener
    // when the request is made. The address has to be copied out before then.
    std::string closed_base;
    {
        testing::LoopbackServer closed;
        closed_base = closed.url("");
    }
    auto error = error_of(open_mock_test("exam", browser, closed_base));
    EXPECT_THAT(error, StartsWith("无法读取测试网页地址："));
    // Being longer than the prefix shows that the reason for the failure is appended.
    EXPECT_GT(error.size(), std::string("无法读取测试网页地址：").size());
}

TEST_F(MockTestService, ASilentServiceTimesOut) {
    // Silent until the request has ended, so only the client's timeout can end it.
    auto ended = testing::Gate::make();
    loopback.server().Get("/api/client-config", [ended](const httplib::Request&, httplib::Response& response) {
        ended->wait();
        response.set_content("{}", "application/json");
    });
    // Connecting to loopback is quick, so the 200 ms for the whole request is the limit that
    // strikes, well before the 1 s for connecting.
    auto quick = [] { return HttpClient::create({.connect_timeout = 1s, .request_timeout = 200ms}); };
    auto error = error_of(open_mock_test("exam", browser, base(), quick));
    // Opened right after the call returns and before any check, so the handler does not stay
    // blocked in wait().
    ended->open();
    EXPECT_THAT(error, StartsWith("无法读取测试网页地址："));
    // Leaves out the first letter so that both "Timed out" and "timed out" match.
    EXPECT_THAT(error, HasSubstr("imed out"));
}

TEST_F(MockTestService, AClientThatCannotBeBuiltIsReportedAsIs) {
    answer(R"({"mockBaseUrl":"https://mock.example.org/"})");
    // The return type is spelled out because the lambda would otherwise return std::unexpected
    // instead of the expected that the factory has to give. The error must come through without a
    // further prefix, and no request may be made.
    auto broken = []() -> std::expected<std::shared_ptr<const HttpClient>, std::string> {
        return std::unexpected(std::string("无法创建授权网络客户端：no TLS"));
    };
    EXPECT_EQ(error_of(open_mock_test("exam", browser, base(), broken)), "无法创建授权网络客户端：no TLS");
    EXPECT_EQ(requests, 0);
}

TEST_F(MockTestService, ABrowserThatCannotStartIsReportedWithTheSystemText) {
    answer(R"({"mockBaseUrl":"https://mock.example.org/"})");
    // Configuration and address are fine here, so the failure belongs to the last step.
    browser.fail_with("No such file or directory");
    EXPECT_EQ(error_of(open_mock_test("exam", browser, base())), "无法打开默认浏览器：No such file or directory");
}

TEST(ServiceHttpClient, IsBuiltOnceWithItsOwnTimeouts) {
    auto first = service_http_client().value();
    // Equal pointers show that one client is kept and reused. It must differ from the shared
    // client, which could not carry these timeouts without changing them for its other users.
    EXPECT_EQ(first.get(), service_http_client().value().get());
    EXPECT_NE(first.get(), shared_http_client().value().get());
    EXPECT_EQ(first->settings().connect_timeout, 8s);
    EXPECT_EQ(first->settings().request_timeout, 12s);
}

struct AddressCase {
    std::string text;
    std::string error;  // "" when accepted; else the exact text or a prefix ending in "："
};

class WebAddressCheck : public ::testing::TestWithParam<AddressCase> {};

// The second argument names the address and opens each error text, so callers can word the message
// for their own case. A parse failure adds the parser's detail after the colon; a wrong scheme
// gives a fixed sentence.
TEST_P(WebAddressCheck, AcceptsOnlyAbsoluteWebAddresses) {
    auto checked = check_web_address(GetParam().text, "更新包地址");
    if (GetParam().error.empty()) {
        EXPECT_TRUE(checked) << checked.error();
    } else if (GetParam().error.ends_with("：")) {
        ASSERT_FALSE(checked);
        EXPECT_THAT(checked.error(), StartsWith(GetParam().error));
        EXPECT_GT(checked.error().size(), GetParam().error.size()) << "the parser's text follows";
    } else {
        EXPECT_EQ(error_of(checked), GetParam().error);
    }
}

// The scheme is compared without regard to case, and plain http is accepted, unlike for the mock
// test site. Relative addresses, a missing host and port 99999, above the maximum of 65535, fail
// in the parser. Absolute addresses with other schemes get past it and fail on the scheme. The
// texts are no valid test names, so the index is used.
INSTANTIATE_TEST_SUITE_P(
    Cases, WebAddressCheck,
    ::testing::Values(AddressCase{"https://example.org/a.exe", ""}, AddressCase{"HTTP://EXAMPLE.org", ""},
                      AddressCase{"http://[::1]:8080/x", ""}, AddressCase{"", "更新包地址无效："},
                      AddressCase{"/downloads/a.exe", "更新包地址无效："},
                      AddressCase{"downloads/a.exe", "更新包地址无效："}, AddressCase{"https://", "更新包地址无效："},
                      AddressCase{"https://exa mple.org/", "更新包地址无效："},
                      AddressCase{"http://127.0.0.1:99999/", "更新包地址无效："},
                      AddressCase{"javascript:alert(1)", "更新包地址必须使用 http:// 或 https://。"},
                      AddressCase{"file:///etc/passwd", "更新包地址必须使用 http:// 或 https://。"},
                      AddressCase{"ftp://example.org/a.exe", "更新包地址必须使用 http:// 或 https://。"},
                      AddressCase{"data:text/plain,hi", "更新包地址必须使用 http:// 或 https://。"}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

}  // namespace
}  // namespace vireo
