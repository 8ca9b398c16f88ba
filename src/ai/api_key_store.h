#pragma once

#include <expected>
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

// The key for an AI request: the primary entry, else the one the earlier edition saved.
std::expected<std::string, std::string> read_api_key(SecretStore& store, UnlockPrompt prompt);

// Saving is always the person's own action: a locked keyring is unlocked through the prompt.
std::expected<void, std::string> save_api_key(SecretStore& store, std::string_view api_key);

// Reports without ever prompting (it runs at start-up).

std::expected<bool, std::string> api_key_present(SecretStore& store);

}  // namespace vireo
