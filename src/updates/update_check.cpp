#include "updates/update_check.h"

#include <algorithm>

#include "updates/endpoints.h"
#include "updates/fetch_body.h"
#include "updates/json_record.h"
#include "updates/version_order.h"
#include "updates/web_address.h"
#include "util/text.h"

namespace vireo {

// Starting from an empty object drops whatever `json` held before.
void to_json(Json& json, const UpdateManifest& manifest) {
    json = Json::object();
    json["version"] = manifest.version;
    json["publishedAt"] = manifest.publishedAt;
    json["notes"] = manifest.notes;
    json["url"] = manifest.url;
    json["sha256"] = manifest.sha256;
    json["size"] = manifest.size;
}

void to_json(Json& json, const UpdateCheckResult& result) {
    json = Json::object();
    json["available"] = result.available;
    json["currentVersion"] = result.currentVersion;
    json["manifest"] = result.manifest;
    json["fromReleaseRepository"] = result.fromReleaseRepository;
}

namespace {

constexpr char k_server_label[] = "更新服务器地址";
constexpr char k_package_label[] = "更新包地址";

}  // namespace

// Reads the fields one by one and stops at the first that fails, so with several bad fields the
// error names the earliest in reading order. The text fields are read in two loops around `notes`
// to keep that order the same as the declaration order.
std::expected<UpdateManifest, std::string> decode_update_manifest(std::string_view body) {
    auto record = JsonRecord::parse(body, {"version", "publishedAt", "notes", "url", "sha256", "size"});
    if (!record)
        return std::unexpected(record.error());
    UpdateManifest manifest;
    // Each pair joins a key to the member it fills; the pairs are copied, but the pointers still
    // reach into `manifest`.
    for (auto [key, target] :
         {std::pair{"version", &manifest.version}, std::pair{"publishedAt", &manifest.publishedAt}}) {
        auto value = record->text(key);
        if (!value)
            return std::unexpected(value.error());
        *target = std::move(*value);
    }
    auto notes = record->text_list("notes");
    if (!notes)
        return std::unexpected(notes.error());
    manifest.notes = std::move(*notes);
    for (auto [key, target] : {std::pair{"url", &manifest.url}, std::pair{"sha256", &manifest.sha256}}) {
        auto value = record->text(key);
        if (!value)
            return std::unexpected(value.error());
        *target = std::move(*value);
    }
    auto size = record->unsigned_integer("size");
    if (!size)
        return std::unexpected(size.error());
    manifest.size = *size;
    return manifest;
}

bool is_sha256_hex(std::string_view text) {
    return text.size() == 64 && std::ranges::all_of(text, [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

std::expected<UpdateCheckResult, std::string> check_update(std::string_view update_base_url,
                                                           std::string_view current_version,
                                                           const HttpClientProvider& client) {
    // Surrounding blanks and trailing slashes are dropped so that the fixed path can be appended
    // with a single slash between.
    std::string_view base = trim(update_base_url);
    while (base.ends_with('/'))
        base.remove_suffix(1);
    std::string manifest_url = std::string(base) + "/api/updates/" + endpoints::k_update_platform + "/latest.json";
    // Checked before the client is obtained, so a bad server setting is reported as such and not
    // as a network failure.
    auto manifest_address = check_web_address(manifest_url, k_server_label);
    if (!manifest_address)
        return std::unexpected(manifest_address.error());
    auto http = client();
    if (!http)
        return std::unexpected(http.error());

    auto body = fetch_body(**http, manifest_url, k_max_document_bytes);
    if (!body) {
        const FetchFailure& failure = body.error();
        // Each kind returns; only a body that was read completely reaches the decoder.
        switch (failure.kind) {
        case FetchFailure::Kind::status:
            return std::unexpected("更新服务器返回 HTTP " + std::to_string(failure.status) + "。");
        case FetchFailure::Kind::body_unreadable: return std::unexpected("更新清单格式无效：" + failure.detail);
        case FetchFailure::Kind::too_large:
            return std::unexpected(std::string("更新清单格式无效：清单超过 1 MB 限制。"));
        case FetchFailure::Kind::no_response: return std::unexpected("检查更新失败：" + failure.detail);
        }
    }
    auto manifest = decode_update_manifest(*body);
    if (!manifest)
        return std::unexpected("更新清单格式无效：" + manifest.error());

    // A manifest may give just a path on its own server. It is made absolute first because the
    // address check below and the later download both work on the full address.
    if (manifest->url.starts_with('/')) {
        // Also "//host/x": a path of the manifest's own server, never an address on another one.
        auto resolved = resolve_path(manifest_url, manifest->url);
        if (!resolved)
            return std::unexpected("更新包地址无效：" + resolved.error());
        manifest->url = std::move(*resolved);
    }
    if (auto package = check_web_address(manifest->url, k_package_label); !package)
        return std::unexpected(package.error());
    if (!is_sha256_hex(manifest->sha256))
        return std::unexpected(std::string("更新清单缺少有效的 SHA-256。"));
    // Both ends are allowed: 1 byte passes and so does 536870912, while 0 and 536870913 are
    // refused.
    if (manifest->size < 1 || manifest->size > k_max_update_size)
        return std::unexpected(std::string("更新清单中的文件大小无效。"));

    // Both versions may be written with a leading "v", which the parser itself would reject.
    auto published = parse_semantic_version(without_leading_v(manifest->version));
    if (!published)
        return std::unexpected("更新版本号无效：" + published.error());
    auto current = parse_semantic_version(without_leading_v(current_version));
    if (!current)
        return std::unexpected("当前版本号无效：" + current.error());
    // Only a strictly higher version counts as available: 1.10.0 against 1.9.3 gives true because
    // 10 > 9, while an equal or older one gives false. The manifest is returned either way. Build
    // metadata takes part in the order, so 1.2.0+2 is an update for 1.2.0+1. `currentVersion`
    // keeps the caller's spelling, including any "v".
    return UpdateCheckResult{
        .available = std::is_gt(compare_versions(*published, *current)),
        .currentVersion = std::string(current_version),
        .manifest = std::move(*manifest),
    };
}

}  // namespace vireo
