#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "platform/secret_store.h"

namespace vireo {

// A credential store that remembers, in memory and for a short while, the items it has read or
// written, so that the requests of one question (a transcription, then the answer) ask the
// system's store once instead of paying its round trip each time. Items found missing and
// failures are not remembered; a write replaces what is remembered.
class RememberedSecrets : public SecretStore {
public:
    using Clock = std::chrono::steady_clock;

    explicit RememberedSecrets(SecretStore& store, Clock::duration lifetime = std::chrono::minutes(1))
        : m_store(store), m_lifetime(lifetime) {}

    std::expected<std::optional<std::string>, SecretStoreError> read(std::string_view service,
                                                                     std::string_view account) override;
    std::expected<void, SecretStoreError> write(std::string_view service, std::string_view account,
                                                std::string_view secret) override;
    std::expected<UnlockOutcome, SecretStoreError> unlock(std::string_view service, std::string_view account) override;

private:
    struct Remembered {
        std::string secret;
        Clock::time_point read_at;
    };
    using Address = std::pair<std::string, std::string>;

    SecretStore& m_store;
    Clock::duration m_lifetime;
    std::mutex m_mutex;
    std::map<Address, Remembered> m_items;
};

}  // namespace vireo
