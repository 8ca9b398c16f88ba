#pragma once

#include <chrono>

#include "platform/secret_store.h"

namespace vireo {

// Password items of the Secret Service (GNOME Keyring, KWallet, ...) with the attributes
// `service` and `account`. Every call is bounded: a store that does not answer within `timeout`
// is reported as unavailable instead of blocking its caller. A locked item or keyring is reported
// as locked; only `unlock` raises the desktop's unlock prompt, bounded by `prompt_timeout`.
class LibsecretStore final : public SecretStore {
public:
    explicit LibsecretStore(std::chrono::milliseconds timeout = std::chrono::seconds(4),
                            std::chrono::milliseconds prompt_timeout = std::chrono::minutes(2));

    std::expected<std::optional<std::string>, SecretStoreError> read(std::string_view service,
                                                                     std::string_view account) override;
    std::expected<void, SecretStoreError> write(std::string_view service, std::string_view account,
                                                std::string_view secret) override;
    std::expected<void, SecretStoreError> remove(std::string_view service, std::string_view account) override;
    std::expected<UnlockOutcome, SecretStoreError> unlock(std::string_view service, std::string_view account) override;

private:
    std::chrono::milliseconds m_timeout;
    std::chrono::milliseconds m_prompt_timeout;
};

}  // namespace vireo
