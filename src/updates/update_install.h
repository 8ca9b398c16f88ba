#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/browser_opener.h"
#include "updates/client_config.h"
#include "updates/update_check.h"

namespace vireo {

// Where an update is staged and what it replaces.
struct InstallPlace {
    std::filesystem::path data_dir;  // the per-user data directory; empty when none is known
    std::filesystem::path program;   // the running program; empty when it cannot be found
    std::string program_error;       // why `program` is empty
    long pid = 0;
};

// The running process: its data directory as given, its own executable and process id.
InstallPlace current_install_place(std::filesystem::path data_dir);

// The replacement script's template, compiled in from its data file.
std::string_view replacement_script_template();

// A PowerShell single-quoted literal: every "'" doubled, the whole in "'".
std::string powershell_literal(std::string_view text);

// Fills the template's four placeholders in one pass, so that a placeholder name inside a
// substituted path is left alone.
std::string build_replacement_script(std::string_view script_template, const std::filesystem::path& source,
                                     const std::filesystem::path& target, long pid, std::string_view expected_hash);

// SHA-256 of `bytes` as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

// Downloads, verifies and stages the package with its replacement script under
// `place.data_dir`/updates. This build cannot swap its own program, so a complete run ends in
// "自动替换更新仅支持 Windows。" with the package and the script left in place.
std::expected<std::string, std::string> install_update(std::string_view url, std::string_view sha256,
                                                       std::string_view file_name, const InstallPlace& place,
                                                       const HttpClientProvider& client = shared_http_client,
                                                       std::uint64_t max_size = k_max_update_size);

// Opens the release site's "/downloads/" page in the default browser.
std::expected<void, std::string> open_update_download_page(BrowserOpener& browser, std::string_view release_site_url);

}  // namespace vireo
