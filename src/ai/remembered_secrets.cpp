/*
 * Puts a short-lived memory in front of another credential store. A read is answered from memory
 * while the item is younger than the lifetime, and otherwise goes to the store and refreshes or
 * drops the entry. The mutex guards only the map and is never held during a call to the store, so
 * a slow store does not hold up reads of remembered items.
 */
#include "ai/remembered_secrets.h"

namespace vireo {

std::expected<std::optional<std::string>, SecretStoreError> RememberedSecrets::read(std::string_view service,
                                                                                    std::string_view account) {
    Address address{std::string(service), std::string(account)};
    {
        std::scoped_lock lock(m_mutex);
        auto found = m_items.find(address);
        if (found != m_items.end() && Clock::now() - found->second.read_at < m_lifetime)
            return found->second.secret;
    }
    auto secret = m_store.read(service, account);
    std::scoped_lock lock(m_mutex);
    // Dropping the entry on a miss or failure also clears an expired secret out of memory.
    if (secret && *secret)
        m_items[address] = {**secret, Clock::now()};
    else
        m_items.erase(address);
    return secret;
}

std::expected<void, SecretStoreError> RememberedSecrets::write(std::string_view service, std::string_view account,
                                                               std::string_view secret) {
    Address address{std::string(service), std::string(account)};
    {
        // A write that fails leaves the store's item unknown: it is read again next time.
        std::scoped_lock lock(m_mutex);
        m_items.erase(address);
    }
    auto written = m_store.write(service, account, secret);
    if (written) {
        std::scoped_lock lock(m_mutex);
        // Remembered only once the store has accepted it, and its lifetime starts now.
        m_items[address] = {std::string(secret), Clock::now()};
    }
    return written;
}

std::expected<UnlockOutcome, SecretStoreError> RememberedSecrets::unlock(std::string_view service,
                                                                         std::string_view account) {
    return m_store.unlock(service, account);
}

}  // namespace vireo
