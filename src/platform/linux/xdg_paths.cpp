/*
 * Works out the application's per-user directories from environment variables, with fallbacks for
 * unset ones; it builds paths and creates no directories.
 */
#include "platform/linux/xdg_paths.h"

#include <cstdlib>
#include <string>

#include <pwd.h>
#include <unistd.h>

#include "app/identity.h"

namespace vireo {
namespace {

std::filesystem::path home_dir() {
    // An empty HOME counts as unset; the password database is asked next, and /tmp is the last
    // resort.
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir)
        return entry->pw_dir;
    return "/tmp";
}

// An XDG base directory variable counts only when it holds an absolute path.
std::filesystem::path xdg_dir(const char* variable, const char* fallback_under_home) {
    if (const char* value = std::getenv(variable); value && value[0] == '/')
        return value;
    return home_dir() / fallback_under_home;
}

}  // namespace

std::filesystem::path app_data_dir() {
    return xdg_dir("XDG_DATA_HOME", ".local/share") / identity::k_bundle_id;
}

std::filesystem::path app_cache_dir() {
    return xdg_dir("XDG_CACHE_HOME", ".cache") / identity::k_bundle_id;
}

std::filesystem::path app_runtime_dir() {
    if (const char* value = std::getenv("XDG_RUNTIME_DIR"); value && value[0] == '/')
        return std::filesystem::path(value) / identity::k_package_name;
    // /tmp is shared, so the user id keeps users apart: user 1000 gets a name ending in "-1000".
    return std::filesystem::path("/tmp") / (std::string(identity::k_package_name) + "-" + std::to_string(getuid()));
}

}  // namespace vireo
