/*
 * Keeps secrets in a map keyed by service and account, and offers two ways to it. `put` and `get`
 * let a test prepare and inspect items whatever failure or lock is set, while the overridden
 * `read`, `write` and `remove` first check the injected failure, then the lock, and touch the map
 * only if neither applies. `unlock` is what lifts the lock, and only when the prepared answer says
 * so. Every method holds the same mutex, so the store can be shared between threads.
 */
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "platform/secret_store.h"

namespace vireo::testing {

// A credential store in memory that can be told to fail like a real one.
class MemorySecretStore final : public SecretStore {
public:
    static constexpr char k_default_account[] = "openai-compatible";

    // Overwrites an existing secret for the same pair, even while the store is locked.
    void put(const std::string& service, const std::string& secret, const std::string& account = k_default_account) {
        std::scoped_lock lock(m_mutex);
        m_items[{service, account}] = secret;
    }
    std::optional<std::string> get(const std::string& service, const std::string& account = k_default_account) const {
        std::scoped_lock lock(m_mutex);
        auto found = m_items.find({service, account});
        return found == m_items.end() ? std::nullopt : std::optional(found->second);
    }
    // The error stays in force for each later read, write and remove until `std::nullopt` is
    // passed; `unlock` does not look at it.
    void fail_with(std::optional<SecretStoreError> error) {
        std::scoped_lock lock(m_mutex);
        m_failure = std::move(error);
    }
    int reads() const {
        std::scoped_lock lock(m_mutex);
        return m_reads;
    }
    // Plays a locked keyring: reads and writes fail as locked until `unlock` answers `answer`.
    void lock_until(UnlockOutcome answer) {
        std::scoped_lock lock(m_mutex);
        m_locked = true;
        m_unlock_answer = answer;
    }
    int unlock_prompts() const {
        std::scoped_lock lock(m_mutex);
        return m_unlock_prompts;
    }

    std::expected<std::optional<std::string>, SecretStoreError> read(std::string_view service,
                                                                     std::string_view account) override {
        std::scoped_lock lock(m_mutex);
        // Counted before the checks, so refused reads are included; `get` leaves the count alone.
        ++m_reads;
        // Comes before the lock check: with both set, the caller sees the injected error rather
        // than `locked`.
        if (m_failure)
            return std::unexpected(*m_failure);
        if (m_locked)
            return std::unexpected(SecretStoreError{SecretStoreError::Kind::locked, "locked"});
        auto found = m_items.find({std::string(service), std::string(account)});
        // A missing item is a success holding an empty optional, which callers can tell apart from
        // an error.
        return found == m_items.end() ? std::nullopt : std::optional(found->second);
    }

    std::expected<void, SecretStoreError> write(std::string_view service, std::string_view account,
                                                std::string_view secret) override {
        std::scoped_lock lock(m_mutex);
        if (m_failure)
            return std::unexpected(*m_failure);
        if (m_locked)
            return std::unexpected(SecretStoreError{SecretStoreError::Kind::locked, "locked"});
        m_items[{std::string(service), std::string(account)}] = std::string(secret);
        return {};
    }

    std::expected<void, SecretStoreError> remove(std::string_view service, std::string_view account) override {
        std::scoped_lock lock(m_mutex);
        if (m_failure)
            return std::unexpected(*m_failure);
        if (m_locked)
            return std::unexpected(SecretStoreError{SecretStoreError::Kind::locked, "locked"});
        // Erasing an absent item does nothing, so removing it still succeeds.
        m_items.erase({std::string(service), std::string(account)});
        return {};
    }

    std::expected<UnlockOutcome, SecretStoreError> unlock(std::string_view, std::string_view) override {
        std::scoped_lock lock(m_mutex);
        // Counts each call, even when the store is not locked.
        ++m_unlock_prompts;
        // Any other answer leaves the lock on, so reads and writes keep failing. The answer itself
        // is kept and given again at the next prompt.
        if (m_unlock_answer == UnlockOutcome::unlocked)
            m_locked = false;
        return m_unlock_answer;
    }

private:
    mutable std::mutex m_mutex;
    std::map<std::pair<std::string, std::string>, std::string> m_items;
    std::optional<SecretStoreError> m_failure;
    int m_reads = 0;
    bool m_locked = false;
    UnlockOutcome m_unlock_answer = UnlockOutcome::unlocked;
    int m_unlock_prompts = 0;
};

}  // namespace vireo::testing
