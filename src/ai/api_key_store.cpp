/*
 * Reads, saves, checks and deletes API keys in a SecretStore, where each item is addressed by a
 * service and an account. The public functions first pick the entries that concern the owner; no
 * owner stands for the shared key, which has a primary and a legacy entry. A locked store is met
 * with one unlock request and one retry of the same operation, except in the check for presence
 * and where the caller's prompt forbids it.
 */
#include "ai/api_key_store.h"

#include <optional>
#include <string>
#include <vector>

#include "util/text.h"

namespace vireo {
namespace {

constexpr char k_store_unavailable[] = "无法访问系统安全凭据存储：";
constexpr char k_cannot_read_key[] = "无法读取 API Key：";
constexpr char k_cannot_read_key_state[] = "无法读取 API Key 状态：";
constexpr char k_cannot_save_key[] = "无法保存 API Key：";
constexpr char k_key_too_short[] = "API Key 长度不正确。";
constexpr char k_cannot_delete_key[] = "无法删除 API Key：";
constexpr std::size_t k_min_key_bytes = 8;
constexpr char k_keyring_locked[] = "系统钥匙环已锁定。保存 API Key、测试连接或提问时会请求解锁。";
constexpr char k_unlock_dismissed[] = "系统钥匙环已锁定，解锁已取消。请重试，并在弹出的窗口中输入钥匙环密码。";
constexpr char k_unlock_timed_out[] = "系统钥匙环已锁定，解锁窗口在 2 分钟内没有得到回应。请重试。";

// An unavailable store has its own opening, so `prefix` is dropped there; the other kinds keep it
// to say which operation failed.
std::string store_failure(const char* prefix, const SecretStoreError& error) {
    switch (error.kind) {
    case SecretStoreError::Kind::unavailable: return k_store_unavailable + error.detail;
    case SecretStoreError::Kind::locked: return prefix + std::string(k_keyring_locked);
    case SecretStoreError::Kind::failed: break;
    }
    return prefix + error.detail;
}

// An item of the credential store.
struct Entry {
    // Both are views: an Entry made from a base URL is valid only as long as that string lives.
    std::string_view service;
    std::string_view account;
};

constexpr Entry k_primary{k_key_service, k_key_account};
constexpr Entry k_legacy{k_legacy_key_service, k_key_account};

// A service's own key: the base URL is the account, so that each service has one item.
Entry service_entry(std::string_view base_url) {
    return {k_key_service, base_url};
}

// The entries that may hold the key of `owner`, in the order they are read.
std::vector<Entry> entries_of(const KeyOwner& owner, bool text_service) {
    std::vector<Entry> entries;
    // The shared key comes first for the text service, so the service's own entry counts only when
    // both shared ones are missing or blank. With an owner and `text_service` false the shared key
    // is not looked at.
    if (!owner || text_service)
        entries = {k_primary, k_legacy};
    if (owner)
        entries.push_back(service_entry(*owner));
    return entries;
}

// Asks the person to unlock the keyring of the entry; empty when it is unlocked now, else the text.
std::optional<std::string> unlock_for(SecretStore& store, const Entry& entry, const char* prefix) {
    auto outcome = store.unlock(entry.service, entry.account);
    if (!outcome)
        return store_failure(prefix, outcome.error());
    switch (*outcome) {
    case UnlockOutcome::unlocked: return std::nullopt;
    case UnlockOutcome::dismissed: return prefix + std::string(k_unlock_dismissed);
    case UnlockOutcome::timed_out: return prefix + std::string(k_unlock_timed_out);
    }
    return prefix + std::string(k_keyring_locked);
}

// The first non-blank key of `entries`, trimmed; nothing when none has one. `read_failure`
// prefixes a failure other than a missing item.
std::expected<std::optional<std::string>, std::string> find_key(SecretStore& store, const std::vector<Entry>& entries,
                                                                const char* read_failure, UnlockPrompt prompt) {
    for (const Entry& entry : entries) {
        auto secret = store.read(entry.service, entry.account);
        if (!secret && secret.error().kind == SecretStoreError::Kind::locked && prompt == UnlockPrompt::allowed) {
            if (auto refused = unlock_for(store, entry, read_failure))
                return std::unexpected(std::move(*refused));
            secret = store.read(entry.service, entry.account);
        }
        // A failure ends the search, even if a later entry holds a key; only a missing or blank
        // item moves on to the next one.
        if (!secret)
            return std::unexpected(store_failure(read_failure, secret.error()));
        if (*secret && !is_blank(**secret))
            return std::string(trim(**secret));
    }
    return std::nullopt;
}

}  // namespace

std::expected<std::string, std::string> read_api_key(SecretStore& store, UnlockPrompt prompt) {
    auto key = find_key(store, entries_of({}, true), k_cannot_read_key, prompt);
    if (!key)
        return std::unexpected(key.error());
    if (!*key)
        return std::unexpected(std::string(k_no_api_key));
    return std::move(**key);
}

std::expected<std::optional<std::string>, std::string> read_service_key(SecretStore& store, std::string_view base_url,
                                                                        bool text_service, UnlockPrompt prompt) {
    // The temporary made from `base_url` lives until the whole return expression is done, which
    // keeps the views in the entries valid during find_key. Storing the entries in a variable
    // first would leave them dangling.
    return find_key(store, entries_of(std::string(base_url), text_service), k_cannot_read_key, prompt);
}

std::expected<void, std::string> save_api_key(SecretStore& store, std::string_view api_key, const KeyOwner& owner) {
    std::string_view key = trim(api_key);
    // The length is counted in bytes after trimming, so " abc1234 " has 7 and is refused before
    // the store is touched.
    if (key.size() < k_min_key_bytes)
        return std::unexpected(std::string(k_key_too_short));
    // New keys never go to the legacy entry; since the primary one is read first, a saved key
    // hides an old legacy one.
    Entry entry = owner ? service_entry(*owner) : k_primary;
    auto written = store.write(entry.service, entry.account, key);
    if (!written && written.error().kind == SecretStoreError::Kind::locked) {
        if (auto refused = unlock_for(store, entry, k_cannot_save_key))
            return std::unexpected(std::move(*refused));
        written = store.write(entry.service, entry.account, key);
    }
    if (!written)
        return std::unexpected(store_failure(k_cannot_save_key, written.error()));
    return {};
}

std::expected<bool, std::string> api_key_present(SecretStore& store, const KeyOwner& owner) {
    auto entries = owner ? std::vector{service_entry(*owner)} : entries_of({}, true);
    // No prompt is shown here, so a locked store gives an error text, not false.
    auto key = find_key(store, entries, k_cannot_read_key_state, UnlockPrompt::never);
    if (!key)
        return std::unexpected(key.error());
    return key->has_value();
}

std::expected<void, std::string> delete_api_key(SecretStore& store, const KeyOwner& owner) {
    // Both shared entries have to go: with only the primary one removed, the next read would find
    // the legacy key. A failure stops the loop and leaves earlier removals in place.
    auto entries = owner ? std::vector{service_entry(*owner)} : entries_of({}, true);
    for (const Entry& entry : entries) {
        auto removed = store.remove(entry.service, entry.account);
        if (!removed && removed.error().kind == SecretStoreError::Kind::locked) {
            if (auto refused = unlock_for(store, entry, k_cannot_delete_key))
                return std::unexpected(std::move(*refused));
            removed = store.remove(entry.service, entry.account);
        }
        if (!removed)
            return std::unexpected(store_failure(k_cannot_delete_key, removed.error()));
    }
    return {};
}

}  // namespace vireo
