#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "ai/api_config.h"
#include "ai/api_key_store.h"
#include "platform/secret_store.h"

namespace vireo {

// What a request is for; each role may have a service of its own.
enum class Role { text, vision, speech };

// "text", "vision" or "speech", as the page names the roles.
std::expected<Role, std::string> role_named(std::string_view name);

// Where a role's requests go, worked out once from the configuration.
struct ServiceTarget {
    std::string base_url;  // normalised
    std::string host;      // the authority as people read it: host and port, no credentials
    std::string model;
    std::string provider;
    bool text_service = false;     // the text role's service, whose key is the one saved without a service
    bool private_address = false;  // loopback or private network: it may need no key

    std::string url(std::string_view path) const { return base_url + std::string(path); }
};

// Whether the role's model must be named: not for finding out which models there are.
enum class ModelCheck { required, none };

// The role's base URL (normalised) and model, checked; the first failure's text.
std::expected<ServiceTarget, std::string> service_target(const ApiConfig& config, Role role,
                                                         ModelCheck check = ModelCheck::required);

struct ResolvedService : ServiceTarget {
    // Nothing for a service on a private address that has no key: it is asked without one.
    std::optional<std::string> key;
};

// The key saved for the target and for no other: nothing for a service on a private address that
// has none; a public service without a key fails here, before anything is sent.
std::expected<ResolvedService, std::string> with_key(SecretStore& secrets, ServiceTarget target, UnlockPrompt prompt);

// The role's service with the key saved for it and for no other. A public service without a key
// fails here, before anything is sent.
std::expected<ResolvedService, std::string> resolve_service(SecretStore& secrets, const ApiConfig& config, Role role,
                                                            UnlockPrompt prompt,
                                                            ModelCheck check = ModelCheck::required);

// The authority of a normalised base URL, without credentials.
std::string url_host(std::string_view base_url);

// Loopback, private-network and link-local addresses, and "localhost"; names are not resolved.
bool is_private_host(std::string_view host);

}  // namespace vireo
