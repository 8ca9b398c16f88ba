#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vireo {

// Where apt keeps its source entries: VIREO_APT_SOURCES_DIR when set (for tests), else
// /etc/apt/sources.list.d.
std::filesystem::path apt_sources_dir();

// The addresses of the enabled binary ("deb") entries of a deb822 .sources file.
std::vector<std::string> deb822_source_uris(std::string_view text);

// The addresses of the "deb" lines of a one-line .list file.
std::vector<std::string> one_line_source_uris(std::string_view text);

// True when `uri` is the release site's address or one below it.
bool names_release_site(std::string_view uri, std::string_view release_site_url);

// True when an entry in `sources_dir` installs from the release site's APT repository, so that
// the system's own updates bring a newer version. A missing or unreadable folder or file counts
// as no such entry.
bool installed_from_release_repository(const std::filesystem::path& sources_dir, std::string_view release_site_url);

}  // namespace vireo
