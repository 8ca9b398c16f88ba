/*
 * Reads, saves and checks for the API key in a SecretStore, turning store failures into texts for
 * the person. Reading and checking share one search over the primary and the legacy entry; saving
 * writes the primary entry alone. When a keyring is locked and prompting is permitted, the entry
 * is unlocked and the failed operation is tried once more.
 */
#include "ai/api_key_store.h"

#include <optional>
#include <string>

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
constexpr char k_keyring_locked[] = "系统钥匙环已锁定。保存 API Key、测试连接或提问时会请求解锁。";
constexpr char k_unlock_dismissed[] = "系统钥匙环已锁定，解锁已取消。请重试，并在弹出的窗口中输入钥匙环密码。";
constexpr char k_unlock_timed_out[] = "系统钥匙环已锁定，解锁窗口在 2 分钟内没有得到回应。请重试。";

// An unavailable store has a text of its own and ignores the prefix. A locked one gets a fixed
// text without the store's detail; any other failure is the prefix followed by the detail.
std::string store_failure(const char* prefix, const SecretStoreError& error) {
    switch (error.kind) {
    case SecretStoreError::Kind::unavailable: return k_store_unavailable + error.detail;
    case SecretStoreError::Kind::locked: return prefix + std::string(k_keyring_locked);
    case SecretStoreError::Kind::failed: break;
    }
    return prefix + error.detail;
}

// Asks the person to unlock the keyring of the entry; empty when it is unlocked now, else the text.
std::optional<std::string> unlock_for(SecretStore& store, const char* service, const char* prefix) {
    auto outcome = store.unlock(service, k_key_account);
    if (!outcome)
        return store_failure(prefix, outcome.error());
    switch (*outcome) {
    case UnlockOutcome::unlocked: return std::nullopt;
    case UnlockOutcome::dismissed: return prefix + std::string(k_unlock_dismissed);
    case UnlockOutcome::timed_out: return prefix + std::string(k_unlock_timed_out);
    }
    return prefix + std::string(k_keyring_locked);
}

// The first non-blank key of the primary and the legacy entry, trimmed; nothing when neither has
// one. `read_failure` prefixes a failure other than a missing item.
std::expected<std::optional<std::string>, std::string> find_key(SecretStore& store, const char* read_failure,
                                                                UnlockPrompt prompt) {
    // Only a missing or blank primary entry leads on to the legacy one. A read failure ends the
    // search, so an older key is not silently used in place of one that could not be read.
    for (const char* service : {k_key_service, k_legacy_key_service}) {
        auto secret = store.read(service, k_key_account);
        if (!secret && secret.error().kind == SecretStoreError::Kind::locked && prompt == UnlockPrompt::allowed) {
            if (auto refused = unlock_for(store, service, read_failure))
                return std::unexpected(std::move(*refused));
            // Read again just once: if this fails too, even with the keyring locked again, the
            // error is returned below.
            secret = store.read(service, k_key_account);
        }
        if (!secret)
            return std::unexpected(store_failure(read_failure, secret.error()));
        // Two layers: the expected holds an optional, which is empty when the entry does not
        // exist.
        if (*secret && !is_blank(**secret))
            return std::string(trim(**secret));
    }
    return std::nullopt;
}

}  // namespace

std::expected<std::string, std::string> read_api_key(SecretStore& store, UnlockPrompt prompt) {
    auto key = find_key(store, k_cannot_read_key, prompt);
    if (!key)
        return std::unexpected(key.error());
    if (!*key)
        return std::unexpected(std::string(k_no_key));
    return std::move(**key);
}

std::expected<void, std::string> save_api_key(SecretStore& store, std::string_view api_key) {
    std::string_view key = trim(api_key);
    // Counted in bytes after trimming and before the store is touched, so a key of 7 bytes is
    // refused without an unlock prompt.
    if (key.size() < k_min_key_bytes)
        return std::unexpected(std::string(k_key_too_short));
    // A legacy entry stays as it is; the search looks at the primary entry first, so the key saved
    // here wins.
    auto written = store.write(k_key_service, k_key_account, key);
    if (!written && written.error().kind == SecretStoreError::Kind::locked) {
        if (auto refused = unlock_for(store, k_key_service, k_cannot_save_key))
            return std::unexpected(std::move(*refused));
        written = store.write(k_key_service, k_key_account, key);
    }
    if (!written)
        return std::unexpected(store_failure(k_cannot_save_key, written.error()));
    return {};
}

std::expected<bool, std::string> api_key_present(SecretStore& store) {
    // With prompting ruled out, a locked keyring comes back as an error and not as false, which
    // would claim that no key is saved.
    auto key = find_key(store, k_cannot_read_key_state, UnlockPrompt::never);
    if (!key)
        return std::unexpected(key.error());
    return key->has_value();
}

}  // namespace vireo
