/*
 * Drives install_update over real HTTP and raw sockets, then checks both the returned message and
 * what is left on disk. The shared fixture gives each test its own server and temporary folder,
 * with a data directory that does not exist at first, so its absence later shows that a failed
 * call wrote nothing. On this platform even a full run ends in an error, the Windows-only message,
 * and the tests take that message as the sign that package and script were both staged.
 * Parameterised cases cover the argument checks and the ways a transfer can break. The remaining
 * tests look at the digest, the script template with its quoting, and the page opened in the
 * browser.
 */
#include "updates/update_install.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include "../support/expected_text.h"
#include "../support/loopback_server.h"
#include "../support/recording_browser_opener.h"
#include "../support/socket_server.h"
#include "../support/wait.h"

namespace vireo {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using namespace std::chrono_literals;

// The expected result of a run in which every earlier step worked: by the time this message comes
// back, the package and its script are already on disk.
constexpr char k_windows_only[] = "自动替换更新仅支持 Windows。";
constexpr char k_too_large[] = "更新包超过 512 MB 限制。";
constexpr std::uint64_t k_mib = 1024 * 1024;

// A missing file reads as an empty string instead of raising an error, so a comparison with a
// non-empty package still fails as it should.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Builds repeatable content that depends on the index alone, so a shorter package is a prefix of a
// longer one. Bytes 0, 1 and 2 are 0, 131 and 262 & 0xff = 6. The product term repeats every 256
// bytes; the i / 977 term shifts that pattern by one at each multiple of 977, so most lost or
// swapped blocks change the content.
std::string package_bytes(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 131 + i / 977) & 0xff);
    return bytes;
}

// The cast to unsigned char matters because toupper is undefined for negative values other than
// EOF, which a plain char may hold.
std::string upper(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// A release server on loopback and a fresh data directory whose path holds a quote.
class UpdateInstall : public ::testing::Test {
protected:
    // data_dir is only named here, not created. Many tests assert that it still does not exist
    // after a failure, so creating it in this method would break them.
    void SetUp() override {
        // A writable array, since mkdtemp replaces the X characters in place and the resulting
        // name is then read back from it.
        char pattern[] = "/tmp/vireo-install-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        // The apostrophe forces the script's path literals through the quote doubling, which a
        // plain temporary path would never exercise.
        data_dir = root / "it's data";
        // Tests that need a broken place change a copy of this one, so script_path() and updates()
        // keep describing the fixture's own directory.
        place = current_install_place(data_dir);
    }
    void TearDown() override { fs::remove_all(root); }

    // Registers a fixed answer and counts each request to it. The body is captured by value
    // because the handler runs later, after the caller's argument may be gone. Routes that tests
    // register directly on the server do not touch the counter.
    void serve(const std::string& path, std::string body, int status = 200) {
        loopback.server().Get(path, [this, body, status](const httplib::Request&, httplib::Response& response) {
            ++requests;
            response.status = status;
            response.set_content(body, "application/octet-stream");
        });
    }
    // Runs the install with the fixture's place and the shared client. Tests needing another place
    // or other timeouts call install_update themselves. max_size can be lowered so that the limit
    // is tested without moving hundreds of megabytes.
    std::expected<std::string, std::string> install(const std::string& url, const std::string& sha256,
                                                    const std::string& file_name = "vireo-ai-0.4.8-windows-x64.exe",
                                                    std::uint64_t max_size = k_max_update_size) {
        return install_update(url, sha256, file_name, place, shared_http_client, max_size);
    }
    fs::path updates() const { return data_dir / "updates"; }
    // The name depends on the process id alone, so repeated installs from one test process all
    // refer to the same script file.
    fs::path script_path() const { return updates() / ("apply-update-" + std::to_string(getpid()) + ".ps1"); }

    testing::LoopbackServer loopback;
    fs::path root;
    fs::path data_dir;
    InstallPlace place;
    // Atomic because the handler raises it on a server thread while the test thread is inside
    // install() and reads it afterwards.
    std::atomic<int> requests{0};
};

// Also pins the output to lower-case hex, which the tests rely on when they place sha256_hex()
// directly in an expected message.
TEST(Sha256, MatchesTheStandardVectors) {
    EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST_F(UpdateInstall, StagesAVerifiedPackageAndItsScriptThenSaysOnlyWindowsSwaps) {
    std::string body = package_bytes(k_mib);
    // The digest is passed in upper case although sha256_hex gives lower case: the comparison has
    // to ignore case, yet the script below must carry the text exactly as it was passed.
    std::string hash = upper(sha256_hex(body));
    serve("/downloads/pkg", body);
    // The upper-case .EXE shows that the extension check ignores case too, and the saved file
    // keeps the given spelling.
    EXPECT_EQ(error_of(install(loopback.url("/downloads/pkg"), hash, "Vireo-AI-0.4.8-windows-x64.EXE")),
              k_windows_only);

    fs::path package = updates() / "Vireo-AI-0.4.8-windows-x64.EXE";
    EXPECT_EQ(read_file(package), body);
    std::string script = read_file(script_path());
    // An ASSERT, since the next line drops exactly these three bytes; without the mark it would
    // cut into the script and make the later failures misleading.
    ASSERT_TRUE(script.starts_with("\xEF\xBB\xBF")) << "Windows PowerShell needs the byte-order mark";
    std::string text = script.substr(3);
    // The literal is written out by hand with the apostrophe doubled, so this check does not
    // depend on powershell_literal being right.
    std::string quoted_package =
        "'" + (root / "it''s data" / "updates" / "Vireo-AI-0.4.8-windows-x64.EXE").string() + "'";
    EXPECT_THAT(text, HasSubstr("$source = " + quoted_package + "\n"));
    // The running program here is the test binary itself, so the link in /proc gives the path that
    // the script has to replace.
    EXPECT_THAT(text, HasSubstr("$target = '" + fs::read_symlink("/proc/self/exe").string() + "'\n"));
    EXPECT_THAT(text, HasSubstr("$appPid = " + std::to_string(getpid()) + "\n"));
    EXPECT_THAT(text, HasSubstr("$expectedHash = '" + hash + "'\n"));
    for (const char* placeholder : {"__SOURCE__", "__TARGET__", "__PID__", "__EXPECTED_HASH__"})
        EXPECT_THAT(text, Not(HasSubstr(placeholder)));
    // Comparing the whole text shows that the file holds the filled-in template and nothing more
    // after the byte-order mark.
    EXPECT_EQ(text, build_replacement_script(replacement_script_template(), package, place.program, getpid(), hash));
}

TEST_F(UpdateInstall, AWrongHashWritesNothingAtAll) {
    std::string body = package_bytes(4096);
    serve("/pkg", body);
    // 64 hex digits in mixed case, so the value passes the argument check and fails only at the
    // comparison. The message must repeat it as given, while the actual digest appears in lower
    // case.
    std::string expected = std::string(63, 'A') + "b";
    EXPECT_EQ(error_of(install(loopback.url("/pkg"), expected)),
              "更新包校验失败：期望 " + expected + "，实际 " + sha256_hex(body) + "。文件未保存。");
    EXPECT_FALSE(fs::exists(data_dir)) << "not even the folder is created";
}

// Both calls run under one process id and so share a script name. The second must overwrite the
// script, neither adding another nor appending to it.
TEST_F(UpdateInstall, ASecondCallReplacesTheScriptOfThisProcess) {
    std::string body = package_bytes(1000);
    serve("/pkg", body);
    ASSERT_EQ(error_of(install(loopback.url("/pkg"), sha256_hex(body), "first.exe")), k_windows_only);
    ASSERT_EQ(error_of(install(loopback.url("/pkg"), sha256_hex(body), "second.exe")), k_windows_only);
    std::vector<std::string> scripts;
    for (const auto& entry : fs::directory_iterator(updates()))
        if (entry.path().extension() == ".ps1")
            scripts.push_back(entry.path().filename().string());
    EXPECT_THAT(scripts, ElementsAre(script_path().filename().string()));
    // The closing apostrophe ties the match to the end of the quoted source path.
    EXPECT_THAT(read_file(script_path()), HasSubstr("second.exe'"));
    EXPECT_THAT(read_file(script_path()), Not(HasSubstr("first.exe")));
}

// One call with bad arguments and the message it must produce. Fields checked later are often
// wrong as well, so the message also shows which check came first.
struct ArgumentCase {
    std::string name;
    std::string url;  // "LOOPBACK" stands for the server's package address
    std::string sha256;
    std::string file_name;
    std::string error;  // exact, or a prefix when it ends in "："
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in failures instead
// of a dump of the object's bytes.
void PrintTo(const ArgumentCase& c, std::ostream* out) {
    *out << c.name;
}

class InstallArguments : public UpdateInstall, public ::testing::WithParamInterface<ArgumentCase> {};

TEST_P(InstallArguments, AreCheckedInOrderBeforeAnyRequest) {
    // The route exists and would answer, so a count of zero at the end means that no request was
    // made, not that one went astray.
    serve("/pkg", "x");
    const auto& c = GetParam();
    auto error = error_of(install(c.url == "LOOPBACK" ? loopback.url("/pkg") : c.url, c.sha256, c.file_name));
    if (c.error.ends_with("："))
        EXPECT_THAT(error, StartsWith(c.error));
    else
        EXPECT_EQ(error, c.error);
    EXPECT_EQ(requests, 0);
    EXPECT_FALSE(fs::exists(data_dir));
}

// Well formed, so it passes the argument check. It serves the tests in which the download must
// fail before any digest is compared.
const std::string k_good_hash(64, 'f');
const char k_bad_name[] = "更新程序文件名无效。";

// The order shows in the combinations: the URL cases also have a bad hash and an empty name, and
// the name cases still have the bad hash "x", yet each reports the earlier fault. The Nul case
// passes its length, 4 + 1 + 4 = 9, because a plain literal would end at "evil" and be refused
// merely for lacking .exe. ShaEmpty uses A.EXE, which must pass the name check for the hash
// message to appear.
INSTANTIATE_TEST_SUITE_P(
    Cases, InstallArguments,
    ::testing::Values(
        ArgumentCase{"JavascriptUrl", "javascript:alert(1)", "x", "", "更新包地址必须使用 http:// 或 https://。"},
        ArgumentCase{"FileUrl", "file:///etc/passwd", "x", "", "更新包地址必须使用 http:// 或 https://。"},
        ArgumentCase{"RelativeUrl", "/pkg", "x", "", "更新包地址无效："},
        ArgumentCase{"Slash", "LOOPBACK", "x", "../vireo.exe", k_bad_name},
        ArgumentCase{"Backslash", "LOOPBACK", "x", "..\\vireo.exe", k_bad_name},
        ArgumentCase{"Colon", "LOOPBACK", "x", "C:vireo.exe", k_bad_name},
        ArgumentCase{"NoExe", "LOOPBACK", "x", "vireo-ai.sh", k_bad_name},
        ArgumentCase{"ExeInside", "LOOPBACK", "x", "vireo.exe.sh", k_bad_name},
        ArgumentCase{"Empty", "LOOPBACK", "x", "", k_bad_name},
        ArgumentCase{"Nul", "LOOPBACK", "x", std::string("evil\0.exe", 9), k_bad_name},
        ArgumentCase{"Sha63", "LOOPBACK", std::string(63, 'a'), "a.exe", "更新包 SHA-256 无效。"},
        ArgumentCase{"ShaNonHex", "LOOPBACK", std::string(63, 'a') + "z", "a.exe", "更新包 SHA-256 无效。"},
        ArgumentCase{"ShaEmpty", "LOOPBACK", "", "A.EXE", "更新包 SHA-256 无效。"}),
    [](const auto& info) { return info.param.name; });

TEST_F(UpdateInstall, FailureStatusesComeBeforeSizeAndBody) {
    serve("/missing", "nope", 404);
    EXPECT_EQ(error_of(install(loopback.url("/missing"), k_good_hash)), "更新包服务器返回 HTTP 404。");
    // This answer has two faults, status 500 and an announced 600 MiB, which is over the 512 MB
    // limit. The status must win. The provider hands over no bytes, so the result cannot depend on
    // reading the body either.
    loopback.server().Get("/huge-error", [](const httplib::Request&, httplib::Response& response) {
        response.status = 500;
        response.set_content_provider(600 * k_mib, "text/plain",
                                      [](size_t, size_t, httplib::DataSink&) { return false; });
    });
    EXPECT_EQ(error_of(install(loopback.url("/huge-error"), k_good_hash)), "更新包服务器返回 HTTP 500。");
    EXPECT_FALSE(fs::exists(data_dir));
}

// Serves `announced` bytes of zeros and counts how many it managed to hand to the connection.
// The server may still be in the provider when the client has given up and the test has ended, so
// the count it writes is shared with the handler rather than living on the test's stack.
std::shared_ptr<std::atomic<std::uint64_t>> serve_zeros(httplib::Server& server, const std::string& path,
                                                        std::uint64_t announced) {
    auto sent = std::make_shared<std::atomic<std::uint64_t>>(0);
    server.Get(path, [sent, announced](const httplib::Request&, httplib::Response& response) {
        response.set_content_provider(announced, "application/octet-stream",
                                      [sent](size_t offset, size_t length, httplib::DataSink& sink) {
                                          static const std::string zeros(64 * 1024, '\0');
                                          // Hands over at most 64 KiB a call; httplib calls again
                                          // with the next offset until the announced length is
                                          // reached. That makes offset + chunk the total so far,
                                          // which is why the count is stored and not added up.
                                          size_t chunk = std::min(length, zeros.size());
                                          // A failed write means that the client has gone.
                                          // Returning false ends the transfer without counting the
                                          // chunk.
                                          if (!sink.write(zeros.data(), chunk))
                                              return false;
                                          *sent = offset + chunk;
                                          return true;
                                      });
    });
    return sent;
}

TEST_F(UpdateInstall, AnAnnouncedLengthOverTheLimitIsRefusedWithoutReadingTheBody) {
    auto sent_600 = serve_zeros(loopback.server(), "/600", 600 * k_mib);
    // One byte over is the smallest length that must be refused, which pins the boundary where 600
    // MiB only shows that there is a limit.
    auto sent_limit = serve_zeros(loopback.server(), "/limit-plus-one", k_max_update_size + 1);
    EXPECT_EQ(error_of(install(loopback.url("/600"), k_good_hash)), k_too_large);
    EXPECT_EQ(error_of(install(loopback.url("/limit-plus-one"), k_good_hash)), k_too_large);
    // The server may fill the socket buffers before it notices; it never gets near the body's size.
    EXPECT_LT(sent_600->load(), 64 * k_mib);
    // 64 MiB leaves ample room for what socket buffers may swallow, yet is an eighth of the 512
    // MiB limit, so a client that read on up to the limit would fail here.
    EXPECT_LT(sent_limit->load(), 64 * k_mib);
    EXPECT_FALSE(fs::exists(data_dir));
}

TEST_F(UpdateInstall, TheLimitIsInclusiveForAnnouncedAndStreamedBodies) {
    // Being constexpr, it can be used inside the streaming lambda below without a capture, so that
    // handler holds no reference to this stack frame.
    constexpr std::uint64_t limit = 4096;
    std::string exact = package_bytes(limit);
    serve("/exact", exact);
    // The client gives up on this body before the provider ends, so the provider refers to nothing of the test's.
    loopback.server().Get("/streamed", [](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider("application/octet-stream", [](size_t, httplib::DataSink& sink) {
            // 4097 bytes go out as 1000 and then 3097. Neither piece exceeds 4096, so only a
            // running total over the pieces reveals the overrun.
            std::string over = package_bytes(limit + 1);
            sink.write(over.data(), 1000);
            sink.write(over.data() + 1000, over.size() - 1000);
            sink.done();
            return true;
        });
    });
    // Chunked, so no length is announced and the size must be counted on arrival. Exactly 4096
    // bytes have to pass.
    loopback.server().Get("/streamed-exact", [&](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider("application/octet-stream", [&](size_t, httplib::DataSink& sink) {
            sink.write(exact.data(), exact.size());
            sink.done();
            return true;
        });
    });
    serve("/announced-over", package_bytes(limit + 1));
    EXPECT_EQ(error_of(install(loopback.url("/exact"), sha256_hex(exact), "a.exe", limit)), k_windows_only);
    EXPECT_EQ(error_of(install(loopback.url("/streamed-exact"), sha256_hex(exact), "b.exe", limit)), k_windows_only);
    // The hash given belongs to the 4096-byte body and would not match this one either. Getting
    // the size message shows that the limit is applied before the digest.
    EXPECT_EQ(error_of(install(loopback.url("/streamed"), sha256_hex(exact), "c.exe", limit)), k_too_large);
    EXPECT_EQ(error_of(install(loopback.url("/announced-over"), sha256_hex(exact), "d.exe", limit)), k_too_large);
    EXPECT_TRUE(fs::exists(updates() / "a.exe"));
    EXPECT_TRUE(fs::exists(updates() / "b.exe"));
    EXPECT_FALSE(fs::exists(updates() / "c.exe"));
    EXPECT_FALSE(fs::exists(updates() / "d.exe"));
}

TEST_F(UpdateInstall, ABodyThatBreaksOffOrStallsIsUnreadable) {
    loopback.server().Get("/truncated", [](const httplib::Request&, httplib::Response& response) {
        // Announces 1000 bytes, delivers 500 and then returns false, which makes the server
        // abandon the response, so the client sees the body end early.
        response.set_content_provider(1000, "application/octet-stream", [](size_t, size_t, httplib::DataSink& sink) {
            sink.write(std::string(500, 'x').data(), 500);
            return false;
        });
    });
    EXPECT_THAT(error_of(install(loopback.url("/truncated"), k_good_hash)), StartsWith("读取更新包失败："));

    // The body stalls until the download has ended, so only the client's timeout can end it.
    auto ended = testing::Gate::make();
    loopback.server().Get("/stall", [ended](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider("application/octet-stream", [ended](size_t, httplib::DataSink& sink) {
            sink.write("partial", 7);
            ended->wait();
            sink.done();
            return true;
        });
    });
    // The 300 ms request timeout keeps the stall short. install_update takes a function that makes
    // the client, so a test can put its own timeouts in.
    auto quick = [] { return HttpClient::create({.connect_timeout = 1s, .request_timeout = 300ms}); };
    auto error = error_of(install_update(loopback.url("/stall"), k_good_hash, "a.exe", place, quick));
    // Opened only once the download has returned: earlier, the body would simply complete, and
    // without it the handler would stay blocked in wait().
    ended->open();
    EXPECT_THAT(error, StartsWith("读取更新包失败："));
    // Leaves out the first letter so that "Timed out" and "timed out" both match.
    EXPECT_THAT(error, HasSubstr("imed out"));
    EXPECT_FALSE(fs::exists(data_dir));
}

// A package whose transfer breaks off part way, however the break shows on the wire.
struct CutCase {
    std::string name;
    std::string head;             // what precedes the first half of the package
    std::optional<bool> chunked;  // the half goes as one chunk, or as it is; nothing at all without
    // True ends the connection with a reset, false with an ordinary close; the client may learn of
    // the two in different ways.
    bool reset = false;
    std::string error;  // a prefix ending in "：", or "HASH" for the digest message of the half received
};

void PrintTo(const CutCase& c, std::ostream* out) {
    *out << c.name;
}

class CutDownload : public UpdateInstall, public ::testing::WithParamInterface<CutCase> {};

// Plants a complete package under the target name, then lets the download of a new one break.
// Whatever the break looks like, the folder must hold just that earlier file with its content
// unchanged.
TEST_P(CutDownload, FailsAndLeavesAnEarlierPackageAsItWas) {
    const auto& c = GetParam();
    std::string body = package_bytes(256 * 1024);
    std::string half = body.substr(0, body.size() / 2);
    // A raw socket server, because these cases need heads and bodies that contradict each other or
    // stop in the middle, so the test writes the bytes of the reply itself.
    testing::SocketServer server([&](const testing::SocketRequest&) {
        std::string head = c.head;
        // The head promises the full 262144 bytes while at most 131072 follow. A head without the
        // word LENGTH goes out unchanged.
        if (auto at = head.find("LENGTH"); at != std::string::npos)
            head.replace(at, 6, std::to_string(body.size()));
        if (c.chunked)
            head += *c.chunked ? testing::SocketServer::chunk(half) : half;
        return testing::SocketReply{.bytes = head, .reset = c.reset};
    });
    // A complete package of the same name from an earlier download.
    fs::create_directories(updates());
    // The braces around the stream below close it at once, so the content is on disk before the
    // install starts.
    std::string earlier = "an earlier complete package";
    { std::ofstream(updates() / "vireo-ai-0.4.8-windows-x64.exe", std::ios::binary) << earlier; }

    auto error = error_of(install(server.url("/pkg"), sha256_hex(body)));
    if (c.error == "HASH")
        EXPECT_EQ(error, "更新包校验失败：期望 " + sha256_hex(body) + "，实际 " + sha256_hex(half) + "。文件未保存。");
    else
        EXPECT_THAT(error, StartsWith(c.error));
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(updates()))
        files.push_back(entry.path().filename().string());
    EXPECT_THAT(files, ElementsAre("vireo-ai-0.4.8-windows-x64.exe")) << "no script and no partial file";
    EXPECT_EQ(read_file(updates() / "vireo-ai-0.4.8-windows-x64.exe"), earlier);
}

const std::string k_length_head =
    "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: LENGTH\r\n\r\n";
const std::string k_chunked_head = testing::SocketServer::chunked_head("application/octet-stream");
// Without a length or chunks, only the end of the connection ends the body: a cut looks complete,
// and only the digest tells.
const std::string k_close_head =
    "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n\r\n";

// The message depends on how far the answer got. A reset within the head counts as no response,
// one after a complete head as a body that could not be read. A 503 is reported by its status even
// though its body never arrives. A body ended by the connection's close looks whole, so its half
// is caught by the digest.
INSTANTIATE_TEST_SUITE_P(
    Breaks, CutDownload,
    ::testing::Values(
        CutCase{"AnnouncedLengthThenClosed", k_length_head, false, false, "读取更新包失败："},
        CutCase{"AnnouncedLengthThenReset", k_length_head, false, true, "读取更新包失败："},
        CutCase{"ChunksWithoutTheLastThenClosed", k_chunked_head, true, false, "读取更新包失败："},
        CutCase{"ChunksWithoutTheLastThenReset", k_chunked_head, true, true, "读取更新包失败："},
        CutCase{"EndOfConnectionEndsTheBody", k_close_head, false, false, "HASH"},
        CutCase{"ResetBeforeTheHeadEnds", "HTTP/1.1 200 OK\r\nContent-Le", std::nullopt, true, "下载更新失败："},
        CutCase{"ResetRightAfterTheHead", k_length_head, std::nullopt, true, "读取更新包失败："},
        CutCase{"ErrorHeadThenReset", "HTTP/1.1 503 Service Unavailable\r\nContent-Length: LENGTH\r\n\r\n",
                std::nullopt, true, "更新包服务器返回 HTTP 503。"}),
    [](const auto& info) { return info.param.name; });

// The server announces 1048576 bytes but writes 100 more in the same call. Taking them would
// change the digest, so success and an identical file show that the client stopped at the
// announced length.
TEST_F(UpdateInstall, BytesPastTheAnnouncedLengthAreNotTaken) {
    std::string body = package_bytes(k_mib);
    loopback.server().Get("/longer", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content_provider(body.size(), "application/octet-stream",
                                      [&](size_t, size_t, httplib::DataSink& sink) {
                                          std::string longer = body + std::string(100, 'x');
                                          sink.write(longer.data(), longer.size());
                                          return true;
                                      });
    });
    EXPECT_EQ(error_of(install(loopback.url("/longer"), sha256_hex(body))), k_windows_only);
    EXPECT_EQ(read_file(updates() / "vireo-ai-0.4.8-windows-x64.exe"), body);
}

TEST_F(UpdateInstall, NoResponseAndRedirectChains) {
    std::string closed_url;
    {
        // Lives only long enough to obtain an address. Once the block ends the server is gone, and
        // a connection to that address is expected to fail.
        testing::LoopbackServer closed;
        closed_url = closed.url("/pkg");
    }
    EXPECT_THAT(error_of(install(closed_url, k_good_hash)), StartsWith("下载更新失败："));
    // The redirect arrived, but no answer to the request did.
    loopback.server().Get("/to-nowhere", [&](const httplib::Request&, httplib::Response& response) {
        response.set_redirect(closed_url, 302);
    });
    EXPECT_THAT(error_of(install(loopback.url("/to-nowhere"), k_good_hash)), StartsWith("下载更新失败："));

    std::string body = package_bytes(2048);
    serve("/final", body);
    // Two hops with different codes, /first by 302 to /second and by 307 to /final. The package is
    // then saved under the requested file name, whatever the URLs are called.
    loopback.server().Get("/first", [this](const httplib::Request&, httplib::Response& response) {
        response.set_redirect(loopback.url("/second"), 302);
    });
    loopback.server().Get("/second", [this](const httplib::Request&, httplib::Response& response) {
        response.set_redirect(loopback.url("/final"), 307);
    });
    EXPECT_EQ(error_of(install(loopback.url("/first"), sha256_hex(body))), k_windows_only);
    EXPECT_EQ(read_file(updates() / "vireo-ai-0.4.8-windows-x64.exe"), body);
}

// A disk that fills up while the package is written: the earlier complete package stays as it
// was and nothing half-written is left behind. The process's file size limit plays the full disk.
TEST_F(UpdateInstall, AFailingWriteKeepsTheEarlierPackage) {
    std::string body = package_bytes(256 * 1024);
    serve("/pkg", body);
    fs::create_directories(updates());
    std::string earlier = "an earlier complete package";
    { std::ofstream(updates() / "vireo-ai-0.4.8-windows-x64.exe", std::ios::binary) << earlier; }

    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the
    // write fail with EFBIG, which the code under test can report.
    auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = before;
    // Lowers the soft limit alone, because an unprivileged process could not raise a lowered hard
    // limit again. 64 KiB is a quarter of the package, so the write fails part way.
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is kept and examined later, so that no assertion can leave the test while the
    // lowered limit is still in force.
    auto outcome = install(loopback.url("/pkg"), sha256_hex(body));
    // The limit applies to the whole process, so it must be lifted before the second install
    // below, which has to write all 256 KiB.
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, previous_handler);

    EXPECT_EQ(error_of(outcome), "无法保存新版程序：" + std::string(std::strerror(EFBIG)));
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(updates()))
        files.push_back(entry.path().filename().string());
    EXPECT_THAT(files, ElementsAre("vireo-ai-0.4.8-windows-x64.exe"));
    EXPECT_EQ(read_file(updates() / "vireo-ai-0.4.8-windows-x64.exe"), earlier);

    // Written whole, the new package takes the earlier one's place.
    EXPECT_EQ(error_of(install(loopback.url("/pkg"), sha256_hex(body))), k_windows_only);
    EXPECT_EQ(read_file(updates() / "vireo-ai-0.4.8-windows-x64.exe"), body);
    // Checks the permissions as well as the content: a file created for its owner alone and then
    // moved into place would lack this bit.
    EXPECT_EQ(fs::status(updates() / "vireo-ai-0.4.8-windows-x64.exe").permissions() & fs::perms::others_read,
              fs::perms::others_read);
}

// Breaks one step after another, in the order they run: locating the cache folder, creating it,
// saving the package, locating the program, writing the script. Each has its own message prefix.
TEST_F(UpdateInstall, FileSystemFailuresNameTheStepThatFailed) {
    std::string body = package_bytes(100);
    serve("/pkg", body);
    std::string hash = sha256_hex(body);

    InstallPlace nowhere = place;
    nowhere.data_dir.clear();
    EXPECT_THAT(error_of(install_update(loopback.url("/pkg"), hash, "a.exe", nowhere)),
                StartsWith("无法定位更新缓存目录："));

    InstallPlace blocked = place;
    // An ordinary file stands where the data directory should be, so no folder can be created
    // beneath it.
    blocked.data_dir = root / "a-file";
    std::ofstream(blocked.data_dir) << "not a folder";
    EXPECT_THAT(error_of(install_update(loopback.url("/pkg"), hash, "a.exe", blocked)),
                StartsWith("无法创建更新缓存目录："));

    // A directory already holds the package's name, and a file cannot be written over it.
    fs::create_directories(updates() / "taken.exe");
    EXPECT_THAT(error_of(install(loopback.url("/pkg"), hash, "taken.exe")), StartsWith("无法保存新版程序："));

    // The program's path is looked up after the package is saved, so kept.exe remains although the
    // call fails.
    InstallPlace lost = place;
    lost.program.clear();
    lost.program_error = "No such file or directory";
    EXPECT_EQ(error_of(install_update(loopback.url("/pkg"), hash, "kept.exe", lost)),
              "无法定位当前程序：No such file or directory");
    EXPECT_EQ(read_file(updates() / "kept.exe"), body) << "what was written before the failure stays";

    // A directory in the script's place makes writing the script fail. This works only because
    // none of the calls above got as far as writing a script under that name.
    fs::create_directories(script_path());
    EXPECT_THAT(error_of(install(loopback.url("/pkg"), hash, "b.exe")), StartsWith("无法创建更新替换任务："));
}

TEST(ReplacementScript, TemplateHoldsEachPlaceholderAndTheScriptsOwnTexts) {
    std::string_view text = replacement_script_template();
    EXPECT_GT(text.size(), 3000u);
    EXPECT_LT(text.size(), 4000u);
    EXPECT_FALSE(text.starts_with("\xEF\xBB\xBF")) << "the mark is added when the script is written";
    // The placeholders stand without quotes because the values inserted bring their own. The line
    // break in the first four pieces makes sure that nothing follows the placeholder on its line.
    for (const char* piece :
         {"$source = __SOURCE__\n", "$target = __TARGET__\n", "$appPid = __PID__\n",
          "$expectedHash = __EXPECTED_HASH__\n", "'.update-backup'", "'apply-update-'", "'yyyyMMdd-HHmmss'",
          "'yyyy-MM-dd HH:mm:ss.fff'", "'Updater started.'", "'Closing remaining app instances: '",
          "'The previous version is still running.'", "'Downloaded file hash mismatch: '",
          "'Installed file hash mismatch: '", "'The new version exited immediately with code '",
          "'Update succeeded. New PID='", "'Update failed: '", "$env:VIREO_UPDATE_TEST -ne '1'",
          "\"更新失败，旧版本已恢复。", "日志：", "'Vireo AI 更新'", "-lt 120", "-lt 40", "-Milliseconds 250",
          "-Milliseconds 1500", "exit 1",
          // Rolling back to a backup left by an earlier run would install an older program.
          "if ($backupMade -and (Test-Path -LiteralPath $backup))"})
        EXPECT_THAT(std::string(text), HasSubstr(piece));
}

TEST(ReplacementScript, LiteralsDoubleQuotesAndPlaceholdersInValuesStayPut) {
    EXPECT_EQ(powershell_literal("C:\\Users\\O'Brien\\a.exe"), "'C:\\Users\\O''Brien\\a.exe'");
    EXPECT_EQ(powershell_literal(""), "''");
    // Two apostrophes double to four, and the enclosing pair makes six.
    EXPECT_EQ(powershell_literal("''"), "''''''");
    // The source path contains __TARGET__ and __PID__, which must survive: replacing one
    // placeholder after another over the whole text would fill them in too. A repeated __SOURCE__
    // is filled both times, the unknown _x__ is left alone, and the process id goes in as a bare
    // number while the hash is quoted, AB' becoming 'AB'''.
    std::string script =
        build_replacement_script("S=__SOURCE__;T=__TARGET__;P=__PID__;H=__EXPECTED_HASH__;S2=__SOURCE__;_x__",
                                 "/d/__TARGET__/__PID__.exe", "/bin/it's", 42, "AB'");
    EXPECT_EQ(script, "S='/d/__TARGET__/__PID__.exe';T='/bin/it''s';P=42;H='AB''';S2='/d/__TARGET__/__PID__.exe';_x__");
}

TEST(UpdateDownloadPage, OpensTheReleaseSitesDownloadsPage) {
    testing::RecordingBrowserOpener browser;
    EXPECT_EQ(error_of(open_update_download_page(browser, "https://releases.example.org")), "");
    // A base address with a trailing slash must lead to the same page, without a double slash
    // before "downloads".
    EXPECT_EQ(error_of(open_update_download_page(browser, "https://releases.example.org/")), "");
    EXPECT_THAT(browser.opened(),
                ElementsAre("https://releases.example.org/downloads/", "https://releases.example.org/downloads/"));
    // From here on the opener reports this error, and the message must carry its text after the
    // fixed prefix.
    browser.fail_with("No such file or directory");
    EXPECT_EQ(error_of(open_update_download_page(browser, "https://releases.example.org")),
              "无法打开默认浏览器：No such file or directory");
}

}  // namespace
}  // namespace vireo
