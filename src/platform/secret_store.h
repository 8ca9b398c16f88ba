#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace vireo {

struct SecretStoreError {
    enum class Kind {
        unavailable,  // the store itself cannot be opened (absent, not answering)
        failed,       // the store answered, but the operation on the item failed
        locked,       // the keyring that holds the item, or would hold it, is locked
    };
    Kind kind;
    std::string detail;  // the store's own description
};

// How an unlock prompt ended.
enum class UnlockOutcome {
    unlocked,
    dismissed,  // the person closed the prompt without unlocking
    timed_out,  // nobody answered the prompt in time
};

// A platform credential store of password items addressed by service and account. Reading an
// item that does not exist is not an error: it yields nothing. `read` and `write` never prompt;
// only `unlock` may show the desktop's own unlock prompt, so a caller asks for it only when a
// person has just acted.
class SecretStore {
public:
    virtual ~SecretStore() = default;
    virtual std::expected<std::optional<std::string>, SecretStoreError> read(std::string_view service,
                                                                             std::string_view account) = 0;
    virtual std::expected<void, SecretStoreError> write(std::string_view service, std::string_view account,
                                                        std::string_view secret) = 0;
    // Removes the item; one that does not exist is removed already.
    virtual std::expected<void, SecretStoreError> remove(std::string_view service, std::string_view account) = 0;
    // Unlocks the keyring where the item lives or would be written, asking the person through the
    // desktop's prompt. Blocks until they answer or a bound fit for a person passes.
    virtual std::expected<UnlockOutcome, SecretStoreError> unlock(std::string_view service,
                                                                  std::string_view account) = 0;
};

}  // namespace vireo
