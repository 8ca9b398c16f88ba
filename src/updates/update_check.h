#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "updates/client_config.h"
#include "util/json.h"

namespace vireo {

// The largest package an update may have: 512 MiB.
inline constexpr std::uint64_t k_max_update_size = 536870912;

// The release manifest; all six keys are required.
struct UpdateManifest {
    std::string version;
    std::string publishedAt;
    std::vector<std::string> notes;
    std::string url;
    std::string sha256;
    std::uint64_t size = 0;
};

struct UpdateCheckResult {
    bool available = false;
    std::string currentVersion;
    UpdateManifest manifest;
    // The installed package comes from the release site's APT repository, so a newer version
    // arrives with the system's updates rather than from the download page.
    bool fromReleaseRepository = false;
};

// Keys in declaration order, as the page expects them.
void to_json(Json& json, const UpdateManifest& manifest);
void to_json(Json& json, const UpdateCheckResult& result);

// Missing, repeated or mistyped keys are errors; unknown keys are ignored.
std::expected<UpdateManifest, std::string> decode_update_manifest(std::string_view body);

// True for exactly 64 hexadecimal digits of either case.
bool is_sha256_hex(std::string_view text);

// Fetches `update_base_url` + "/api/updates/<platform>/latest.json", validates everything a later
// download relies on and compares the published version with `current_version`.
std::expected<UpdateCheckResult, std::string> check_update(std::string_view update_base_url,
                                                           std::string_view current_version,
                                                           const HttpClientProvider& client = shared_http_client);

}  // namespace vireo
