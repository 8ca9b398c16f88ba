#pragma once

#include <filesystem>

namespace vireo {

// The per-user data directory of the application: $XDG_DATA_HOME/<bundle id>.
std::filesystem::path app_data_dir();
// The per-user cache directory: $XDG_CACHE_HOME/<bundle id>.
std::filesystem::path app_cache_dir();
// The directory for the instance lock and socket: $XDG_RUNTIME_DIR/<package>, else
// /tmp/<package>-<uid>. Not created here.
std::filesystem::path app_runtime_dir();

}  // namespace vireo
