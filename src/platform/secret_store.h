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
    };
    Kind kind;
    std::string detail;  // the store's own description
};

// A platform credential store of password items addressed by service and account. Reading an
// item that does not exist is not an error: it yields nothing.
class SecretStore {
public:
    virtual ~SecretStore() = default;
    virtual std::expected<std::optional<std::string>, SecretStoreError> read(std::string_view service,
                                                                             std::string_view account) = 0;
    virtual std::expected<void, SecretStoreError> write(std::string_view service, std::string_view account,
                                                        std::string_view secret) = 0;
};

}  // namespace vireo
