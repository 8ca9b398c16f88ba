#pragma once

#include <expected>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/stream_answer.h"

namespace vireo {

// Only a list of names, even from a service with very many models, so more than this is refused.
inline constexpr std::size_t k_max_model_list_bytes = std::size_t{1} << 20;

// The models the service offers (GET {base}/models with the stored key), for the settings page to
// suggest; errors are those of the connection test, and name the service's host when a role is named.
std::expected<std::vector<std::string>, std::string> list_models(const AiServices& services, const ApiConfig& config,
                                                                 std::optional<Role> role = std::nullopt);

// The model ids of a models reply in its usual shapes ({"data": [...]}, {"models": [...]} or a
// bare list; entries as strings or objects with "id", "name" or "model"), in order, each once.
std::vector<std::string> model_ids(const nlohmann::json& reply);

}  // namespace vireo
