#pragma once

#include <expected>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace vireo {

// A service of its own for the screenshot or the speech role. `provider` names the settings
// preset it came from; it only tells which requests the service understands beyond the common ones.
struct RoleService {
    std::string provider;
    std::string endpoint;
    std::string model;
};

// The service configuration the page sends with every AI command. Passed by value, never kept.
// The text role's service is `endpoint`; a role without a service of its own asks it too, with
// `visionModel` or `sttModel`.
struct ApiConfig {
    std::string provider;
    std::string endpoint;
    std::string model;
    std::string visionModel;
    std::string sttModel;
    bool lowLatency = false;
    std::string systemPrompt;
    std::optional<RoleService> vision;
    std::optional<RoleService> speech;
    // How a screenshot question is read: "vision" (the picture goes to the vision model), "ocr"
    // (its text is recognised here and goes to the text model) or "auto" (text recognition when no
    // vision model is set).
    std::string screenshotMode = "vision";
};

// Whether a screenshot question of this configuration is read by text recognition on this machine.
bool reads_screens_as_text(const ApiConfig& config);

// Decodes by field name: unknown keys are ignored; `provider`, `lowLatency`, `vision`, `speech`
// and `screenshotMode` may be absent (or null), every other field is required. The error describes the first
// field at fault.
std::expected<ApiConfig, std::string> decode_api_config(const nlohmann::json& value);

}  // namespace vireo
