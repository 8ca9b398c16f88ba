/*
 * Downloads an update package, verifies it and leaves it in the per-user update folder together
 * with a PowerShell script made from a template. The digest is checked twice: on the downloaded
 * bytes before anything is written, and on the file read back from disk before it gets its final
 * name. The script receives the staged package, the running program, its process id and the
 * expected digest, so it can be built only once the package has its place. The install place is
 * passed in as a value, which lets a caller choose the folder and the program.
 */
#include "updates/update_install.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include "updates/fetch_body.h"
#include "updates/mock_tests.h"
#include "updates/update_check.h"
#include "updates/web_address.h"

namespace vireo {

// The template comes with an explicit length, so reading it doesn't depend on a terminating NUL.
extern const char k_replacement_script_template[];
extern const std::size_t k_replacement_script_template_size;

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// Writes two parts in a row so that a short prefix needn't be joined to the text first. An
// existing file is overwritten, and a failure can leave it incomplete.
std::expected<void, std::string> write_file(const std::filesystem::path& path, std::string_view first,
                                            std::string_view second = {}) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
    if (!file)
        return std::unexpected(std::string(std::strerror(errno)));
    for (std::string_view part : {first, second}) {
        if (!part.empty() && std::fwrite(part.data(), 1, part.size(), file.get()) != part.size())
            return std::unexpected(std::string(std::strerror(errno)));
    }
    // Buffered data may reach the file only at this point, so a full disk can show up first in the
    // result of fclose. release() gives up ownership beforehand; otherwise the deleter would close
    // the file a second time.
    if (std::fclose(file.release()) != 0)
        return std::unexpected(std::string(std::strerror(errno)));
    return {};
}

// Digests computed here are lower-case, but the expected one may use either case. Only A to Z are
// folded, independent of the locale; texts of different length are unequal.
bool equal_ignoring_case(std::string_view left, std::string_view right) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; };
    return std::ranges::equal(left, right, [&](char a, char b) { return lower(a) == lower(b); });
}

// Closes the descriptor on every way out of the scope. A value of -1 means nothing is owned.
struct FdCloser {
    int fd = -1;
    ~FdCloser() {
        if (fd >= 0)
            ::close(fd);
    }
};

std::string errno_text() {
    return std::strerror(errno);
}

// write() may accept only part of the bytes, so the loop goes on with the remainder. A call
// interrupted by a signal is repeated.
std::expected<void, std::string> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return std::unexpected(errno_text());
        // No progress without an error code would make the loop run forever, so it is reported as
        // a full disk.
        if (written == 0)
            return std::unexpected(std::string(std::strerror(ENOSPC)));
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

// The SHA-256 of what the file holds now, as 64 lower-case hex digits, and its size.
std::expected<std::pair<std::string, std::uint64_t>, std::string> file_digest(int fd) {
    // The descriptor has just been used for writing and stands at the end of the file; without
    // going back to the start, the read would find nothing.
    if (::lseek(fd, 0, SEEK_SET) < 0)
        return std::unexpected(errno_text());
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        return std::unexpected(std::string("cannot compute SHA-256"));
    // Reads 1 MiB at a time, so the file isn't held in memory a second time.
    std::vector<char> buffer(std::size_t{1} << 20);
    std::uint64_t size = 0;
    for (;;) {
        ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::unexpected(errno_text());
        if (got == 0)
            break;
        size += static_cast<std::uint64_t>(got);
        EVP_DigestUpdate(context.get(), buffer.data(), static_cast<std::size_t>(got));
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context.get(), digest, &length);
    constexpr char hex[] = "0123456789abcdef";
    std::string text;
    // Two digits per byte, high half first: 0xA7 becomes "a7".
    for (unsigned int i = 0; i < length; ++i) {
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 0xf];
    }
    return std::pair{text, size};
}

// Writes the package to a new file beside `target` and renames it into place only once the file
// on disk has the package's size and digest: a full or failing disk never leaves a partial file
// under the package's name and never destroys an earlier complete one.
std::expected<void, std::string> stage_package(const std::filesystem::path& target, std::string_view bytes,
                                               std::string_view digest) {
    // The temporary file lies in the target's own folder because rename() works only within one
    // file system. For "setup.exe" the pattern is ".setup.exe.XXXXXX"; mkostemp replaces the X's
    // in this very string, which therefore holds the real name afterwards.
    std::string temporary = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
    FdCloser file{::mkostemp(temporary.data(), O_CLOEXEC)};
    if (file.fd < 0)
        return std::unexpected(errno_text());
    // The steps run in a lambda so that a failure in any of them comes out at one place, where the
    // temporary file is removed.
    auto staged = [&]() -> std::expected<void, std::string> {
        // As an ordinary new file would be: mkstemp makes it private to the owner.
        if (::fchmod(file.fd, 0644) != 0)
            return std::unexpected(errno_text());
        if (auto written = write_all(file.fd, bytes); !written)
            return written;
        // Asks the system to put the data on the storage device before the rename makes it visible
        // under the package's name.
        if (::fsync(file.fd) != 0)
            return std::unexpected(errno_text());
        auto on_disk = file_digest(file.fd);
        if (!on_disk)
            return std::unexpected(on_disk.error());
        if (on_disk->second != bytes.size() || !equal_ignoring_case(on_disk->first, digest))
            return std::unexpected(std::string("the written file does not match the package"));
        // The descriptor is taken out of `file` before closing, so the destructor won't close it
        // again. Closing explicitly lets a late write error stop the rename.
        int fd = std::exchange(file.fd, -1);
        if (::close(fd) != 0)
            return std::unexpected(errno_text());
        if (::rename(temporary.c_str(), target.c_str()) != 0)
            return std::unexpected(errno_text());
        return {};
    }();
    // Reached with an error only while the file still has its temporary name, so an earlier
    // package under the target name is untouched.
    if (!staged)
        ::unlink(temporary.c_str());
    return staged;
}

// Both kinds of slash and the colon are refused so that the name stays a single component inside
// the update folder. The set's length of 4 is given explicitly because the literal contains a NUL,
// at which a plain conversion would stop. The ending is compared without regard to case, so
// "Setup.EXE" passes.
bool is_valid_file_name(std::string_view name) {
    // A NUL would silently cut the name short on its way to the file system.
    if (name.find_first_of(std::string_view("/\\:\0", 4)) != std::string_view::npos || name.size() < 4)
        return false;
    std::string ending(name.substr(name.size() - 4));
    std::ranges::transform(ending, ending.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; });
    return ending == ".exe";
}

}  // namespace

// On Linux, /proc/self/exe links to the running executable. The overload with an error code
// doesn't throw for a failed lookup but returns an empty path, and the reason is kept for the
// message given later.
InstallPlace current_install_place(std::filesystem::path data_dir) {
    InstallPlace place{.data_dir = std::move(data_dir), .pid = static_cast<long>(getpid())};
    std::error_code error;
    place.program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        place.program_error = error.message();
    return place;
}

std::string_view replacement_script_template() {
    return {k_replacement_script_template, k_replacement_script_template_size};
}

// PowerShell expands neither "$" nor the backtick in a single-quoted literal, so paths containing
// them keep their meaning. For example, a'b becomes 'a''b'.
std::string powershell_literal(std::string_view text) {
    std::string literal = "'";
    for (char c : text) {
        if (c == '\'')
            literal += '\'';
        literal += c;
    }
    return literal + "'";
}

// Copies the template from left to right and looks for placeholders only in the template, never in
// text already inserted. The paths and the digest arrive with their quotes, so the template must
// not add its own; the process id is inserted as a bare number.
std::string build_replacement_script(std::string_view script_template, const std::filesystem::path& source,
                                     const std::filesystem::path& target, long pid, std::string_view expected_hash) {
    const std::pair<std::string_view, std::string> placeholders[] = {
        {"__SOURCE__", powershell_literal(source.string())},
        {"__TARGET__", powershell_literal(target.string())},
        {"__PID__", std::to_string(pid)},
        {"__EXPECTED_HASH__", powershell_literal(expected_hash)},
    };
    std::string script;
    script.reserve(script_template.size() + 512);
    size_t position = 0;
    while (position < script_template.size()) {
        size_t next = script_template.find("__", position);
        if (next == std::string_view::npos)
            break;
        auto match = std::ranges::find_if(placeholders, [&](const auto& placeholder) {
            return script_template.substr(next).starts_with(placeholder.first);
        });
        // A "__" that starts no placeholder moves the search on by one character, not two. In
        // "___PID__" the first underscore is copied, and the match is then found at index 1.
        if (match == std::end(placeholders)) {
            script.append(script_template.substr(position, next + 1 - position));
            position = next + 1;
            continue;
        }
        script.append(script_template.substr(position, next - position));
        script.append(match->second);
        position = next + match->first.size();
    }
    // The rest after the last placeholder; the whole template if it has none.
    script.append(script_template.substr(std::min(position, script_template.size())));
    return script;
}

std::string sha256_hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    constexpr char hex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 0xf];
    }
    return text;
}

// The arguments are checked before the client is obtained, and the package is held in memory until
// its digest has been verified. Every path returns an error, so callers have to tell the final
// message from a real failure by its text.
std::expected<std::string, std::string> install_update(std::string_view url, std::string_view sha256,
                                                       std::string_view file_name, const InstallPlace& place,
                                                       const HttpClientProvider& client, std::uint64_t max_size) {
    auto address = check_web_address(url, "更新包地址");
    if (!address)
        return std::unexpected(address.error());
    if (!is_valid_file_name(file_name))
        return std::unexpected(std::string("更新程序文件名无效。"));
    if (!is_sha256_hex(sha256))
        return std::unexpected(std::string("更新包 SHA-256 无效。"));
    auto http = client();
    if (!http)
        return std::unexpected(http.error());

    auto body = fetch_body(**http, std::string(url), max_size);
    if (!body) {
        const FetchFailure& failure = body.error();
        switch (failure.kind) {
        case FetchFailure::Kind::no_response: return std::unexpected("下载更新失败：" + failure.detail);
        case FetchFailure::Kind::status:
            return std::unexpected("更新包服务器返回 HTTP " + std::to_string(failure.status) + "。");
        case FetchFailure::Kind::too_large: return std::unexpected(std::string("更新包超过 512 MB 限制。"));
        case FetchFailure::Kind::body_unreadable: return std::unexpected("读取更新包失败：" + failure.detail);
        }
    }
    // The comparison comes before any folder or file is created, so a wrong download leaves no
    // trace on disk.
    std::string digest = sha256_hex(*body);
    if (!equal_ignoring_case(digest, sha256))
        return std::unexpected("更新包校验失败：期望 " + std::string(sha256) + "，实际 " + digest + "。文件未保存。");

    // With an empty data directory the folder would become the relative path "updates" under the
    // current working directory.
    if (place.data_dir.empty())
        return std::unexpected(std::string("无法定位更新缓存目录：no per-user data directory"));
    std::filesystem::path folder = place.data_dir / "updates";
    std::error_code error;
    // A folder that already exists is not an error.
    std::filesystem::create_directories(folder, error);
    if (error)
        return std::unexpected("无法创建更新缓存目录：" + error.message());
    std::filesystem::path package = folder / std::filesystem::path(std::string(file_name));
    if (auto staged = stage_package(package, *body, sha256); !staged)
        return std::unexpected("无法保存新版程序：" + staged.error());

    // Checked after staging, so the verified package stays in the folder even when the running
    // program can't be found.
    if (place.program.empty())
        return std::unexpected("无法定位当前程序：" + place.program_error);
    std::string script =
        build_replacement_script(replacement_script_template(), package, place.program, place.pid, sha256);
    // The process id keeps scripts of different running processes apart: id 4321 writes
    // "apply-update-4321.ps1". A second run in the same process overwrites its own script.
    std::filesystem::path script_path = folder / ("apply-update-" + std::to_string(place.pid) + ".ps1");
    // Windows PowerShell reads a script without a byte-order mark in the system's legacy code page.
    if (auto written = write_file(script_path, "\xEF\xBB\xBF", script); !written)
        return std::unexpected("无法创建更新替换任务：" + written.error());
    return std::unexpected(std::string("自动替换更新仅支持 Windows。"));
}

std::expected<void, std::string> open_update_download_page(BrowserOpener& browser, std::string_view release_site_url) {
    std::string_view base = release_site_url;
    // Trailing slashes are dropped first so that the appended path doesn't produce a double one.
    while (base.ends_with('/'))
        base.remove_suffix(1);
    return open_in_default_browser(browser, std::string(base) + "/downloads/");
}

}  // namespace vireo
