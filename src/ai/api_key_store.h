#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "platform/secret_store.h"

namespace vireo {

inline constexpr char k_key_service[] = "VireoAI";
inline constexpr char k_legacy_key_service[] = "OstraLocal";
inline constexpr char k_key_account[] = "openai-compatible";

// Whether a locked keyring may be unlocked through the desktop's prompt: only when a person has
// just acted (saving the key, testing the connection, asking), never on its own.
enum class UnlockPrompt { never, allowed };

inline constexpr char k_no_api_key[] = "尚未保存 API Key。请先在设置中填写并保存。";

// The text role's key: the primary entry, else the one the earlier edition saved.
std::expected<std::string, std::string> read_api_key(SecretStore& store, UnlockPrompt prompt);

// The key saved for the service at `base_url` (normalised); nothing when none is. The text
// role's service (`text_service`) is also keyed by the entries saved without a service, which come
// first: they are the ones its settings write.
std::expected<std::optional<std::string>, std::string> read_service_key(SecretStore& store, std::string_view base_url,
                                                                        bool text_service, UnlockPrompt prompt);

// Every key operation names the service by its normalised base URL; without one it is the text
// role's entry, the one saved before services had keys of their own.
using KeyOwner = std::optional<std::string>;

// Saving is always the person's own action: a locked keyring is unlocked through the prompt.
std::expected<void, std::string> save_api_key(SecretStore& store, std::string_view api_key, const KeyOwner& owner = {});

// Reports without ever prompting (it runs at start-up).
std::expected<bool, std::string> api_key_present(SecretStore& store, const KeyOwner& owner = {});

// Removes the service's key; without a service, the text role's entry and the earlier edition's,
// so that no older key takes its place.
std::expected<void, std::string> delete_api_key(SecretStore& store, const KeyOwner& owner = {});

}  // namespace vireo
