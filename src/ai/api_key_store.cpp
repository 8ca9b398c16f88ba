#include "ai/api_key_store.h"

#include <optional>

#include "util/text.h"

namespace vireo {
namespace {

constexpr char k_store_unavailable[] = "无法访问系统安全凭据存储：";
constexpr char k_cannot_read_key[] = "无法读取 API Key：";
constexpr char k_cannot_read_key_state[] = "无法读取 API Key 状态：";
constexpr char k_cannot_save_key[] = "无法保存 API Key：";
constexpr char k_key_too_short[] = "API Key 长度不正确。";
constexpr char k_no_key[] = "尚未保存 API Key。请先在设置中填写并保存。";
constexpr std::size_t k_min_key_bytes = 8;

// The first non-blank key of the primary and the legacy entry, trimmed; nothing when neither has
// one. `read_failure` prefixes a failure other than a missing item.
std::expected<std::optional<std::string>, std::string> find_key(SecretStore& store, const char* read_failure) {
    for (const char* service : {k_key_service, k_legacy_key_service}) {
        auto secret = store.read(service, k_key_account);
        if (!secret) {
            const char* prefix =
                secret.error().kind == SecretStoreError::Kind::unavailable ? k_store_unavailable : read_failure;
            return std::unexpected(prefix + secret.error().detail);
        }
        if (*secret && !is_blank(**secret))
            return std::string(trim(**secret));
    }
    return std::nullopt;
}

}  // namespace

std::expected<std::string, std::string> read_api_key(SecretStore& store) {
    auto key = find_key(store, k_cannot_read_key);
    if (!key)
        return std::unexpected(key.error());
    if (!*key)
        return std::unexpected(std::string(k_no_key));
    return std::move(**key);
}

std::expected<void, std::string> save_api_key(SecretStore& store, std::string_view api_key) {
    std::string_view key = trim(api_key);
    if (key.size() < k_min_key_bytes)
        return std::unexpected(std::string(k_key_too_short));
    auto written = store.write(k_key_service, k_key_account, key);
    if (!written) {
        const char* prefix =
            written.error().kind == SecretStoreError::Kind::unavailable ? k_store_unavailable : k_cannot_save_key;
        return std::unexpected(prefix + written.error().detail);
    }
    return {};
}

std::expected<bool, std::string> api_key_present(SecretStore& store) {
    auto key = find_key(store, k_cannot_read_key_state);
    if (!key)
        return std::unexpected(key.error());
    return key->has_value();
}

}  // namespace vireo
