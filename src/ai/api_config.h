#pragma once

#include <expected>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace vireo {

// The service configuration the page sends with every AI command. Passed by value, never kept.
struct ApiConfig {
    std::string endpoint;
    std::string model;
    std::string visionModel;
    std::string sttModel;
    bool lowLatency = false;
    std::string systemPrompt;
};

// Decodes by field name: unknown keys are ignored, `lowLatency` may be absent, every other field
// is required. The error describes the first field at fault.
std::expected<ApiConfig, std::string> decode_api_config(const nlohmann::json& value);

}  // namespace vireo
