/*
 * Turns the JSON of a service configuration into an ApiConfig, and decides from such a value
 * whether screenshots are read as text. Decoding goes through the fields in a fixed order and
 * stops at the first fault, so the caller gets either a complete value or one error text. An
 * optional field that is absent leaves the default of the struct in place.
 */
#include "ai/api_config.h"

#include <nlohmann/json.hpp>

#include "util/text.h"

namespace vireo {
namespace {

// Leaves `out` untouched when an optional field is absent or null, so the caller's default
// survives. For a required field null counts as a wrong type, not as missing; an empty string is
// accepted.
std::expected<void, std::string> read_text(const nlohmann::json& object, const std::string& key, std::string& out,
                                           bool required = true) {
    auto field = object.find(key);
    if (field == object.end() || (!required && field->is_null())) {
        if (required)
            return std::unexpected("missing field `" + key + "`");
        return {};
    }
    if (!field->is_string())
        return std::unexpected("invalid type for `" + key + "`: expected a string");
    out = field->get<std::string>();
    return {};
}

// Absent and null both give an empty optional. An error inside the object gets the outer key in
// front: {"vision": {"endpoint": "x"}} gives "`vision`: missing field `model`".
std::expected<std::optional<RoleService>, std::string> read_role_service(const nlohmann::json& object,
                                                                         const std::string& key) {
    auto field = object.find(key);
    if (field == object.end() || field->is_null())
        return std::nullopt;
    if (!field->is_object())
        return std::unexpected("invalid type for `" + key + "`: expected an object");
    RoleService service;
    for (auto [name, target] :
         {std::pair{"endpoint", &service.endpoint}, {"model", &service.model}, {"provider", &service.provider}}) {
        bool required = std::string_view(name) != "provider";
        if (auto read = read_text(*field, name, *target, required); !read)
            return std::unexpected("`" + key + "`: " + read.error());
    }
    return service;
}

}  // namespace

std::expected<ApiConfig, std::string> decode_api_config(const nlohmann::json& value) {
    if (!value.is_object())
        return std::unexpected(std::string("expected an object"));
    ApiConfig config;
    for (auto [key, field] : {std::pair{"endpoint", &config.endpoint},
                              {"model", &config.model},
                              {"visionModel", &config.visionModel},
                              {"sttModel", &config.sttModel},
                              {"systemPrompt", &config.systemPrompt}}) {
        if (auto read = read_text(value, key, *field); !read)
            return std::unexpected(read.error());
    }
    if (auto read = read_text(value, "provider", config.provider, false); !read)
        return std::unexpected(read.error());
    if (auto low_latency = value.find("lowLatency"); low_latency != value.end()) {
        if (!low_latency->is_boolean())
            return std::unexpected(std::string("invalid type for `lowLatency`: expected a boolean"));
        config.lowLatency = low_latency->get<bool>();
    }
    for (auto [key, field] : {std::pair{"vision", &config.vision}, {"speech", &config.speech}}) {
        auto service = read_role_service(value, key);
        if (!service)
            return std::unexpected(service.error());
        *field = std::move(*service);
    }
    if (auto read = read_text(value, "screenshotMode", config.screenshotMode, false); !read)
        return std::unexpected(read.error());
    // Runs for an absent field too, which passes with the default "vision". Case matters: "OCR" is
    // refused.
    if (config.screenshotMode != "vision" && config.screenshotMode != "ocr" && config.screenshotMode != "auto")
        return std::unexpected(
            std::string("invalid value for `screenshotMode`: expected \"vision\", \"ocr\" or \"auto\""));
    return config;
}

bool reads_screens_as_text(const ApiConfig& config) {
    if (config.screenshotMode == "ocr")
        return true;
    if (config.screenshotMode != "auto")
        return false;
    // The role's own service wins even when its model is blank: with `vision->model` "" and
    // `visionModel` "v", "auto" still gives true.
    const std::string& vision_model = config.vision ? config.vision->model : config.visionModel;
    return is_blank(vision_model);
}

}  // namespace vireo
