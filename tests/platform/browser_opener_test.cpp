/*
 * Opens addresses through a real child process and checks what the browser would have received.
 * The fixture makes $BROWSER a script that appends its arguments to a file, and opened() reads
 * that file back. Tests call the opener directly or through open_mock_test and
 * open_update_download_page, with a loopback server supplying the page configuration. The fixture
 * works through environment variables, which belong to the whole process, so these tests cannot
 * share a process with others running at the same time.
 */
#include "platform/linux/browser_opener_xdg.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../support/expected_text.h"
#include "../support/loopback_server.h"
#include "../support/wait.h"
#include "updates/mock_tests.h"
#include "updates/update_install.h"

namespace vireo {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using namespace std::chrono_literals;

// xdg-open without a display hands the address to $BROWSER; a script there writes down what it
// was given, one address per line, so no browser is needed.
class XdgBrowserOpenerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/vireo-browser-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        fs::path script = m_dir / "capture-browser";
        // The temporary stream closes at the end of the statement, so the script is complete on
        // disk before anything can run it.
        std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" << (m_dir / "opened").string() << "'\n";
        fs::permissions(script, fs::perms::owner_all);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("XDG_CURRENT_DESKTOP");
        setenv("BROWSER", script.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("BROWSER");
        fs::remove_all(m_dir);
    }

    // The lines written so far, once `count` have arrived (or a hang's bound has passed).
    std::vector<std::string> opened(size_t count) const {
        std::vector<std::string> lines;
        // The script runs in another process and may write after open() has returned, hence the
        // polling. Each round rereads the file from the start. A count of 0 is met by the first
        // read, and on a timeout the caller gets whatever had arrived, which its matcher then
        // shows.
        for (auto deadline = std::chrono::steady_clock::now() + testing::k_hang_bound;
             std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(20ms)) {
            lines.clear();
            std::ifstream in(m_dir / "opened");
            for (std::string line; std::getline(in, line);)
                lines.push_back(line);
            if (lines.size() >= count)
                break;
        }
        return lines;
    }

    fs::path m_dir;
    XdgBrowserOpener opener;
};

TEST_F(XdgBrowserOpenerTest, HandsTheAddressOverAsOneArgumentWithoutAShell) {
    // A shell would replace the $(...) and backtick parts and drop the quotes, so the recorded
    // line would no longer equal this text.
    std::string tricky = "https://example.org/a?b=1&c=$(touch%20x);`id`#'q'";
    ASSERT_EQ(error_of(opener.open(tricky)), "");
    EXPECT_THAT(opened(1), ElementsAre(tricky));
    EXPECT_FALSE(fs::exists("x"));
}

TEST_F(XdgBrowserOpenerTest, OpensMockTestPagesEndToEnd) {
    testing::LoopbackServer service;
    // The two trailing slashes must go before the page path is added: the addresses expected below
    // have a single slash after "site".
    std::string config = R"({"mockBaseUrl":"https://mock.example.org/site//"})";
    service.server().Get("/api/client-config", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content(config, "application/json");
    });
    // The path prefix picks the answer: a base address ending in /http makes the client ask for
    // /http/api/client-config.
    service.server().Get("/http/api/client-config", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(R"({"mockBaseUrl":"http://127.0.0.1/"})", "application/json");
    });
    service.server().Get("/broken/api/client-config", [](const httplib::Request&, httplib::Response& response) {
        // Valid JSON with a number where text belongs, so the type check is tested and not the
        // JSON parser.
        response.set_content(R"({"mockBaseUrl":1})", "application/json");
    });
    service.server().Get("/down/api/client-config",
                         [](const httplib::Request&, httplib::Response& response) { response.status = 502; });

    EXPECT_EQ(error_of(open_mock_test("exam", opener, service.url("/http"))),
              "测试网页必须使用 HTTPS，才能申请录屏或麦克风权限。");
    EXPECT_THAT(error_of(open_mock_test("exam", opener, service.url("/broken"))), StartsWith("测试网页配置无效："));
    EXPECT_EQ(error_of(open_mock_test("interview", opener, service.url("/down"))), "测试网页配置返回 HTTP 502。");
    // This reads the file once without waiting. A page opened late by one of the refused calls
    // would still spoil the exact lists below.
    EXPECT_THAT(opened(0), IsEmpty());

    ASSERT_EQ(error_of(open_mock_test("exam", opener, service.url(""))), "");
    EXPECT_THAT(opened(1), ElementsAre("https://mock.example.org/site/desktop/mock-exam/"));
    ASSERT_EQ(error_of(open_mock_test("interview", opener, service.url(""))), "");
    // The script appends, so the first address is still there and the order of opening shows.
    EXPECT_THAT(opened(2), ElementsAre("https://mock.example.org/site/desktop/mock-exam/",
                                       "https://mock.example.org/site/desktop/mock-interview/"));
}

TEST_F(XdgBrowserOpenerTest, OpensTheDownloadPage) {
    ASSERT_EQ(error_of(open_update_download_page(opener, "https://releases.example.org")), "");
    EXPECT_THAT(opened(1), ElementsAre("https://releases.example.org/downloads/"));
}

TEST_F(XdgBrowserOpenerTest, AMissingOpenerIsReportedWithTheSystemText) {
    // Copied into a string because setenv may invalidate the pointer getenv returned.
    std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    // The directory holds only the capture script, so xdg-open cannot be found and starting it
    // fails.
    setenv("PATH", m_dir.c_str(), 1);
    auto error = error_of(open_update_download_page(opener, "https://releases.example.org"));
    // Restored before the check, so that later tests find xdg-open again.
    setenv("PATH", path.c_str(), 1);
    EXPECT_EQ(error, "无法打开默认浏览器：No such file or directory");
}

}  // namespace
}  // namespace vireo
