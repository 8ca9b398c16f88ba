#include "updates/update_check.h"

#include <atomic>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../support/expected_text.h"
#include "../support/loopback_server.h"
#include "../support/socket_server.h"

namespace vireo {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using namespace std::chrono_literals;

// The parentheses matter: they give 64 copies of 'a', while braces would make a string of two
// characters.
const std::string k_hash(64, 'a');

// Returns the valid manifest with the given changes merged in: a null removes the key, another
// value replaces it or adds it. A manifest that really contains a null therefore can't be made
// here.
nlohmann::json manifest_json(nlohmann::json changes = nlohmann::json::object()) {
    nlohmann::json manifest = {{"version", "0.4.8"},
                               {"publishedAt", "2026-12-01"},
                               {"notes", {"更快的截图", "修复若干问题"}},
                               {"url", "https://releases.example.org/vireo-ai-0.4.8-windows-x64.exe"},
                               {"sha256", k_hash},
                               {"size", 1048576}};
    for (auto& [key, value] : changes.items()) {
        if (value.is_null())
            manifest.erase(key);
        else
            manifest[key] = value;
    }
    return manifest;
}

struct DecodeCase {
    std::string name;
    std::string body;
    std::string error;  // "" when it decodes
};

void PrintTo(const DecodeCase& c, std::ostream* out) {
    *out << c.name;
}

class ManifestDecoding : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(ManifestDecoding, RequiresEverySixKeysOnceWithTheirTypes) {
    auto decoded = decode_update_manifest(GetParam().body);
    // An empty error means that the body must decode; otherwise the text has to appear somewhere
    // in the message.
    if (GetParam().error.empty())
        EXPECT_TRUE(decoded) << decoded.error();
    else
        EXPECT_THAT(error_of(decoded), HasSubstr(GetParam().error));
}

// A JSON object holds each key once, so repeated keys are made as text: substr(1) drops the
// opening brace of the dump, and a handwritten start with the extra member takes its place.
// UrlNull is joined the same way, because manifest_json would remove the key. The number in
// SizePastU64 is 2^64, one more than an unsigned 64-bit integer can hold.
INSTANTIATE_TEST_SUITE_P(
    Cases, ManifestDecoding,
    ::testing::Values(
        DecodeCase{"Complete", manifest_json().dump(), ""},
        DecodeCase{"UnknownKeysIgnoredEvenRepeated", R"({"x":1,"x":2,)" + manifest_json().dump().substr(1), ""},
        DecodeCase{"MissingNotes", manifest_json({{"notes", nullptr}}).dump(), "missing field `notes`"},
        DecodeCase{"MissingSize", manifest_json({{"size", nullptr}}).dump(), "missing field `size`"},
        DecodeCase{"DuplicatedVersion", R"({"version":"9.9.9",)" + manifest_json().dump().substr(1),
                   "duplicate field `version`"},
        DecodeCase{"DuplicatedSha", R"({"sha256":"x",)" + manifest_json().dump().substr(1), "duplicate field `sha256`"},
        DecodeCase{"NotesNotStrings", manifest_json({{"notes", {1, 2}}}).dump(), "`notes`"},
        DecodeCase{"NotesAString", manifest_json({{"notes", "one line"}}).dump(), "`notes`"},
        DecodeCase{"SizeAsText", manifest_json({{"size", "1048576"}}).dump(), "`size`"},
        DecodeCase{"SizeNegative", manifest_json({{"size", -1}}).dump(), "`size`"},
        DecodeCase{"SizeFraction", manifest_json({{"size", 1.5}}).dump(), "`size`"},
        DecodeCase{"SizePastU64",
                   R"({"size":18446744073709551616,)" + manifest_json({{"size", nullptr}}).dump().substr(1), "`size`"},
        DecodeCase{"VersionNumber", manifest_json({{"version", 4}}).dump(), "`version`"},
        DecodeCase{"UrlNull", R"({"url":null,)" + manifest_json({{"url", nullptr}}).dump().substr(1), "`url`"},
        DecodeCase{"TopLevelArray", "[]", "object"},
        DecodeCase{"Truncated", manifest_json().dump().substr(0, 40), "parse"},
        DecodeCase{"InvalidUtf8",
                   "{\"publishedAt\":\"\xff\"," + manifest_json({{"publishedAt", nullptr}}).dump().substr(1), "UTF-8"}),
    [](const auto& info) { return info.param.name; });

// A release server on loopback that serves one manifest for the Linux build.
class UpdateServer : public ::testing::Test {
protected:
    // The handler runs after serve has returned, so it keeps its own copies of body and status.
    void serve(std::string body, int status = 200) {
        loopback.server().Get("/api/updates/linux/latest.json",
                              [this, body, status](const httplib::Request&, httplib::Response& response) {
                                  ++requests;
                                  response.status = status;
                                  response.set_content(body, "application/json");
                              });
    }
    // The default is one patch version below the 0.4.8 of the standard manifest, so an unchanged
    // manifest counts as an update.
    std::expected<UpdateCheckResult, std::string> check(std::string_view current = "0.4.7") {
        return check_update(loopback.url(""), current);
    }

    testing::LoopbackServer loopback;
    // Atomic because the server's handler raises it while the test reads it.
    std::atomic<int> requests{0};
};

TEST_F(UpdateServer, ReportsANewerReleaseWithTheManifestAsPublished) {
    serve(manifest_json({{"version", "v0.4.8"}, {"sha256", std::string(64, 'C')}}).dump());
    auto result = check_update("  " + loopback.url("") + "///  ", "0.4.7");
    ASSERT_TRUE(result) << result.error();
    EXPECT_TRUE(result->available);
    EXPECT_EQ(result->currentVersion, "0.4.7");
    EXPECT_EQ(result->manifest.version, "v0.4.8");
    EXPECT_EQ(result->manifest.sha256, std::string(64, 'C'));
    EXPECT_EQ(result->manifest.notes, (std::vector<std::string>{"更快的截图", "修复若干问题"}));
    Json json = *result;
    EXPECT_EQ(json["manifest"]["size"], 1048576);
    auto keys_of = [](const Json& object) {
        std::vector<std::string> keys;
        for (const auto& [key, value] : object.items())
            keys.push_back(key);
        return keys;
    };
    EXPECT_EQ(keys_of(json),
              (std::vector<std::string>{"available", "currentVersion", "manifest", "fromReleaseRepository"}));
    EXPECT_EQ(json["fromReleaseRepository"], false);
    EXPECT_EQ(keys_of(json["manifest"]),
              (std::vector<std::string>{"version", "publishedAt", "notes", "url", "sha256", "size"}));
}

struct VerdictCase {
    std::string published;
    bool available;
};

class UpdateVerdict : public UpdateServer, public ::testing::WithParamInterface<VerdictCase> {};

// The own version is the default 0.4.7 of check().
TEST_P(UpdateVerdict, ComparesWithTheOwnVersion) {
    serve(manifest_json({{"version", GetParam().published}}).dump());
    auto result = check();
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->available, GetParam().available) << GetParam().published;
}

// A leading v makes no difference. 0.4.7-beta is a pre-release and so older than 0.4.7, while
// 0.5.0-rc.1 is newer because 0.5.0 already is. 0.4.7+2 counts as an update here, although
// Semantic Versioning ignores the part after the plus when it orders versions.
INSTANTIATE_TEST_SUITE_P(Cases, UpdateVerdict,
                         ::testing::Values(VerdictCase{"v0.4.8", true}, VerdictCase{"0.4.7", false},
                                           VerdictCase{"v0.4.7", false}, VerdictCase{"0.4.7-beta", false},
                                           VerdictCase{"0.4.7+2", true}, VerdictCase{"0.4.6", false},
                                           VerdictCase{"0.5.0-rc.1", true}, VerdictCase{"1.0.0", true}),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

// A path without a host is completed with the scheme, host and port that the manifest came from.
TEST_F(UpdateServer, AnAbsolutePathUrlLandsOnTheManifestsHost) {
    serve(manifest_json({{"url", "/downloads/vireo-ai-0.4.8-windows-x64.exe"}}).dump());
    auto result = check();
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->manifest.url, loopback.url("/downloads/vireo-ai-0.4.8-windows-x64.exe"));
}

// "//host/x" is a path on the manifest's own server too: standard resolution would send the
// download to another host.
TEST_F(UpdateServer, APathWithTwoSlashesStaysOnTheManifestsHost) {
    serve(manifest_json({{"url", "//elsewhere.example/vireo-ai-0.4.8-windows-x64.exe?x=1"}}).dump());
    auto result = check();
    ASSERT_TRUE(result) << result.error();
    // Both slashes and the query survive; the server's address is simply put in front.
    EXPECT_EQ(result->manifest.url, loopback.url("//elsewhere.example/vireo-ai-0.4.8-windows-x64.exe?x=1"));
}

// A case may break two fields at once; the expected error then shows which check comes first.
struct ManifestCase {
    std::string name;
    nlohmann::json changes;
    std::string error;  // exact, or a prefix when it ends in "："
};

void PrintTo(const ManifestCase& c, std::ostream* out) {
    *out << c.name;
}

class ManifestChecks : public UpdateServer, public ::testing::WithParamInterface<ManifestCase> {};

TEST_P(ManifestChecks, EachFieldIsCheckedInOrder) {
    serve(manifest_json(GetParam().changes).dump());
    auto error = error_of(check());
    // The full-width colon marks messages that continue with a detail. The detail itself is not
    // compared, but the size check demands that there is one.
    if (GetParam().error.ends_with("：")) {
        EXPECT_THAT(error, StartsWith(GetParam().error));
        EXPECT_GT(error.size(), GetParam().error.size());
    } else {
        EXPECT_EQ(error, GetParam().error);
    }
}

const char k_size_error[] = "更新清单中的文件大小无效。";
const char k_sha_error[] = "更新清单缺少有效的 SHA-256。";

// The paired cases fix the order: address before hash, hash before size, size before version.
// 536870913 is 512 * 1024 * 1024 + 1, one byte over the limit. MissingNotes fails while decoding,
// before these checks, and so has the message for a bad format. A capital V is refused although a
// small one is allowed.
INSTANTIATE_TEST_SUITE_P(
    Cases, ManifestChecks,
    ::testing::Values(
        ManifestCase{"SizeZero", {{"size", 0}}, k_size_error},
        ManifestCase{"SizeOverLimit", {{"size", 536870913}}, k_size_error},
        ManifestCase{"Sha63", {{"sha256", std::string(63, 'a')}}, k_sha_error},
        ManifestCase{"Sha64NonHex", {{"sha256", std::string(63, 'a') + "g"}}, k_sha_error},
        ManifestCase{"Sha65", {{"sha256", std::string(65, 'a')}}, k_sha_error},
        ManifestCase{"RelativeUrl", {{"url", "downloads/a.exe"}}, "更新包地址无效："},
        ManifestCase{"JavascriptUrl", {{"url", "javascript:alert(1)"}}, "更新包地址必须使用 http:// 或 https://。"},
        ManifestCase{"FileUrl", {{"url", "file:///etc/passwd"}}, "更新包地址必须使用 http:// 或 https://。"},
        ManifestCase{
            "UrlBeforeSha", {{"url", "ftp://x.org/a"}, {"sha256", "bad"}}, "更新包地址必须使用 http:// 或 https://。"},
        ManifestCase{"ShaBeforeSize", {{"sha256", "bad"}, {"size", 0}}, k_sha_error},
        ManifestCase{"SizeBeforeVersion", {{"size", 0}, {"version", "0.4"}}, k_size_error},
        ManifestCase{"ShortVersion", {{"version", "0.4"}}, "更新版本号无效："},
        ManifestCase{"CapitalV", {{"version", "V0.4.8"}}, "更新版本号无效："},
        ManifestCase{"MissingNotes", {{"notes", nullptr}}, "更新清单格式无效："}),
    [](const auto& info) { return info.param.name; });

// The other side of the limit: exactly 512 MiB passes, and an upper-case hash is returned without
// being lowered.
TEST_F(UpdateServer, SizeAtTheLimitAndUpperCaseHashPass) {
    std::string upper = "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF";
    serve(manifest_json({{"size", 536870912}, {"sha256", upper}}).dump());
    auto result = check();
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->manifest.size, 536870912u);
    EXPECT_EQ(result->manifest.sha256, upper);
}

TEST_F(UpdateServer, AnUnparsableOwnVersionComesLast) {
    serve(manifest_json().dump());
    // The manifest is valid, so the fault left to report is the own version, which lacks its third
    // number.
    EXPECT_THAT(error_of(check("0.4")), StartsWith("当前版本号无效："));
}

TEST_F(UpdateServer, ServerAddressesAreCheckedBeforeAnyRequest) {
    serve(manifest_json().dump());
    EXPECT_THAT(error_of(check_update("", "0.4.7")), StartsWith("更新服务器地址无效："));
    // Spaces are trimmed from the address, so this one ends up as empty as the one before.
    EXPECT_THAT(error_of(check_update("   ", "0.4.7")), StartsWith("更新服务器地址无效："));
    EXPECT_EQ(error_of(check_update("ftp://127.0.0.1", "0.4.7")), "更新服务器地址必须使用 http:// 或 https://。");
    EXPECT_EQ(requests, 0);
}

TEST_F(UpdateServer, StatusesAndTransportFailuresHaveTheirOwnTexts) {
    serve("not found", 404);
    EXPECT_EQ(error_of(check()), "更新服务器返回 HTTP 404。");
    // The address is copied out and the server destroyed at the end of the block, which leaves a
    // port where nothing should answer. That is a transport failure and gets a different text from
    // an HTTP status.
    std::string closed_base;
    {
        testing::LoopbackServer closed;
        closed_base = closed.url("");
    }
    EXPECT_THAT(error_of(check_update(closed_base, "0.4.7")), StartsWith("检查更新失败："));
}

TEST_F(UpdateServer, ABodyThatBreaksOffIsAnUnreadableManifest) {
    loopback.server().Get("/api/updates/linux/latest.json", [](const httplib::Request&, httplib::Response& response) {
        // Promises 1000 bytes, writes the 11 of {"version": and returns false, which makes the
        // server break off the body. The status had already arrived, so the manifest is blamed and
        // not the connection.
        response.set_content_provider(1000, "application/json", [](size_t, size_t, httplib::DataSink& sink) {
            sink.write("{\"version\":", 11);
            return false;
        });
    });
    EXPECT_THAT(error_of(check()), StartsWith("更新清单格式无效："));
}

// A head that arrived is a response: a body cut before its first byte is an unreadable manifest,
// and a manifest past 1 MiB is not read to its end.
TEST_F(UpdateServer, AHeadWithoutItsBodyAndAnOversizedManifestAreUnreadable) {
    // A raw socket server is used because it can announce 500 bytes and then send none of them.
    testing::SocketServer cut([](const testing::SocketRequest&) {
        return testing::SocketReply{
            .bytes = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 500\r\n\r\n"};
    });
    EXPECT_THAT(error_of(check_update(cut.url(""), "0.4.7")), StartsWith("更新清单格式无效："));

    // 3 << 19 is 1572864 spaces, about 1.5 MiB. White space after a JSON value is allowed, so
    // without the size limit this manifest would decode.
    std::string padding(std::size_t{3} << 19, ' ');
    serve(manifest_json().dump() + padding);
    EXPECT_EQ(error_of(check()), "更新清单格式无效：清单超过 1 MB 限制。");
}

TEST_F(UpdateServer, RedirectChainsAreFollowedAndEndlessOnesFail) {
    serve(manifest_json().dump());
    // The base address has a path of its own here, and the manifest path is appended to it. The
    // redirect then leads to the manifest served above.
    loopback.server().Get("/moved/api/updates/linux/latest.json",
                          [this](const httplib::Request&, httplib::Response& response) {
                              response.set_redirect(loopback.url("/api/updates/linux/latest.json"), 301);
                          });
    loopback.server().Get("/loop/api/updates/linux/latest.json",
                          [this](const httplib::Request&, httplib::Response& response) {
                              // Redirects to itself, so the client has to give up after some
                              // number of hops. The result is a failed check, not a report of
                              // status 302.
                              response.set_redirect(loopback.url("/loop/api/updates/linux/latest.json"), 302);
                          });
    auto moved = check_update(loopback.url("/moved"), "0.4.7");
    ASSERT_TRUE(moved) << moved.error();
    EXPECT_TRUE(moved->available);
    EXPECT_THAT(error_of(check_update(loopback.url("/loop"), "0.4.7")), StartsWith("检查更新失败："));
}

}  // namespace
}  // namespace vireo
