#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../support/fake_capture.h"
#include "../support/loopback_server.h"
#include "../support/memory_secret_store.h"
#include "../support/recording_browser_opener.h"
#include "app/dispatcher.h"
#include "shell/fake_shell.h"
#include "updates/endpoints.h"

namespace vireo {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The update and mock-test commands as the page reaches them: through the real table.
class UpdateCommands : public ::testing::Test {
protected:
    // The callback shares ownership of the promise, so the promise lives as long as whichever side
    // lets go of it last. get() blocks until the command has replied, which also keeps the local
    // Dispatcher alive until then.
    CommandOutcome call(std::string_view name, Json args) {
        auto replied = std::make_shared<std::promise<CommandOutcome>>();
        auto future = replied->get_future();
        Dispatcher dispatcher(command_table(), context, pool);
        EXPECT_TRUE(dispatcher.dispatch(name, std::move(args), [replied](CommandOutcome outcome) {
            replied->set_value(outcome);
        })) << name;
        return future.get();
    }

    FakeShell shell;
    ManagedStates states;
    testing::MemorySecretStore secrets;
    testing::FakeScreenCapture screen;
    testing::FakeTextRecognition text;
    testing::FakeAudioCapture audio;
    testing::RecordingBrowserOpener browser;
    CommandContext context{shell, states, secrets, screen, text, audio, browser, "/nonexistent/vireo-data"};
    // Declared last and so destroyed first, while the objects that context was built from still
    // exist.
    TaskPool pool;
};

TEST_F(UpdateCommands, SitInTheTableInOrderAndRunWhereTheyShould) {
    std::vector<std::string> names;
    for (const auto& command : command_table())
        names.emplace_back(command.name);
    // A name not in the table gets names.size() as its position. The strict comparisons below
    // therefore also prove presence: without check_update, its position would be the size and
    // nothing could come after it.
    auto position = [&](std::string_view name) { return std::ranges::find(names, name) - names.begin(); };
    EXPECT_LT(position("open_mock_test"), position("open_update_download_page"));
    EXPECT_LT(position("open_update_download_page"), position("check_update"));
    EXPECT_LT(position("check_update"), position("install_update_and_restart"));
    EXPECT_LT(position("install_update_and_restart"), static_cast<std::ptrdiff_t>(names.size()));
    for (const auto& command : command_table()) {
        if (command.name == "open_update_download_page") {
            EXPECT_EQ(command.runs_on, RunsOn::main);
        } else if (command.name == "open_mock_test" || command.name == "check_update" ||
                   command.name == "install_update_and_restart") {
            EXPECT_EQ(command.runs_on, RunsOn::task) << command.name;
        }
    }
}

TEST_F(UpdateCommands, DownloadPageIsTheCompiledInReleaseSite) {
    EXPECT_EQ(call("open_update_download_page", Json::object()).value(), nullptr);
    EXPECT_THAT(browser.opened(), ElementsAre(std::string(endpoints::k_release_site_url) + "/downloads/"));
}

// Points the update check at a sources folder of the test's own for as long as it lives.
class SourcesFolderInUse {
public:
    SourcesFolderInUse() {
        char pattern[] = "/tmp/vireo-sources-XXXXXX";
        if (mkdtemp(pattern))
            m_dir = pattern;
        setenv("VIREO_APT_SOURCES_DIR", m_dir.c_str(), 1);
    }
    SourcesFolderInUse(const SourcesFolderInUse&) = delete;
    SourcesFolderInUse& operator=(const SourcesFolderInUse&) = delete;
    ~SourcesFolderInUse() {
        unsetenv("VIREO_APT_SOURCES_DIR");
        std::filesystem::remove_all(m_dir);
    }
    void write(const std::string& name, const std::string& text) const { std::ofstream(m_dir / name) << text; }

private:
    std::filesystem::path m_dir;
};

void serve_newer_manifest(testing::LoopbackServer& loopback) {
    loopback.server().Get("/api/updates/linux/latest.json", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(R"({"version":"0.5.0","publishedAt":"2026-12-01","notes":["a"],
            "url":"/d/vireo-ai_0.5.0_amd64.deb","sha256":")" +
                                 std::string(64, '0') + R"(","size":10})",
                             "application/json");
    });
}

TEST_F(UpdateCommands, CheckUpdateSaysWhetherThePackageComesFromTheReleaseRepository) {
    testing::LoopbackServer loopback;
    serve_newer_manifest(loopback);
    SourcesFolderInUse sources;
    sources.write("debian.sources", "Types: deb\nURIs: http://deb.example/debian\nSuites: bookworm\n");
    sources.write("other.list", "deb https://elsewhere.example/apt stable main\n");
    auto elsewhere = call("check_update", {{"updateBaseUrl", loopback.url("")}});
    ASSERT_TRUE(elsewhere) << elsewhere.error();
    EXPECT_EQ(elsewhere->at("fromReleaseRepository"), false);

    sources.write("vireo-ai.sources", "Types: deb\nURIs: " + std::string(endpoints::k_release_site_url) +
                                          "/apt/\nSuites: stable\nComponents: main\n");
    auto ours = call("check_update", {{"updateBaseUrl", loopback.url("")}});
    ASSERT_TRUE(ours) << ours.error();
    EXPECT_EQ(ours->at("fromReleaseRepository"), true);
    EXPECT_EQ(ours->at("manifest").at("version"), "0.5.0");
}

TEST_F(UpdateCommands, CheckUpdateAnswersWithTheResultRecord) {
    SourcesFolderInUse sources;
    testing::LoopbackServer loopback;
    loopback.server().Get("/api/updates/linux/latest.json", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(R"({"version":"v0.5.0","publishedAt":"2026-12-01","notes":["a"],
            "url":"/d/vireo-ai-0.5.0-windows-x64.exe","sha256":")" +
                                 std::string(64, '0') + R"(","size":10})",
                             "application/json");
    });
    auto result = call("check_update", {{"updateBaseUrl", loopback.url("")}});
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, (Json{{"available", true},
                             {"currentVersion", "0.4.7"},
                             {"manifest",
                              {{"version", "v0.5.0"},
                               {"publishedAt", "2026-12-01"},
                               {"notes", {"a"}},
                               {"url", loopback.url("/d/vireo-ai-0.5.0-windows-x64.exe")},
                               {"sha256", std::string(64, '0')},
                               {"size", 10}}},
                             {"fromReleaseRepository", false}}));
}

TEST_F(UpdateCommands, ArgumentsAreReadByTheirKeys) {
    EXPECT_EQ(call("open_mock_test", {{"kind", "Exam"}}).error(), "模拟测试类型无效。");
    EXPECT_THAT(call("open_mock_test", {{"type", "exam"}}).error(), HasSubstr("kind"));
    EXPECT_THAT(call("check_update", {{"updateBaseUrl", 1}}).error(), HasSubstr("updateBaseUrl"));
    // The digest "x" is invalid too, yet the absent fileName is what gets reported: arguments are
    // read before their values are judged. The next call adds fileName and reaches the digest
    // error.
    EXPECT_THAT(call("install_update_and_restart", {{"url", "https://x.example/a.exe"}, {"sha256", "x"}}).error(),
                HasSubstr("fileName"));
    EXPECT_EQ(
        call("install_update_and_restart", {{"url", "https://x.example/a.exe"}, {"sha256", "x"}, {"fileName", "a.exe"}})
            .error(),
        "更新包 SHA-256 无效。");
    EXPECT_TRUE(browser.opened().empty());
}

}  // namespace
}  // namespace vireo
