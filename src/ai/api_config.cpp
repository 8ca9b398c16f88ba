/*
 * Turns the page's JSON object into an ApiConfig, stopping at the first field that is missing or
 * has the wrong type and returning that as the error text.
 */
#include "ai/api_config.h"

#include <nlohmann/json.hpp>

namespace vireo {
namespace {

std::expected<void, std::string> read_text(const nlohmann::json& object, const char* key, std::string& out) {
    auto field = object.find(key);
    if (field == object.end())
        return std::unexpected(std::string("missing field `") + key + "`");
    if (!field->is_string())
        return std::unexpected(std::string("invalid type for `") + key + "`: expected a string");
    out = field->get<std::string>();
    return {};
}

}  // namespace

std::expected<ApiConfig, std::string> decode_api_config(const nlohmann::json& value) {
    if (!value.is_object())
        return std::unexpected(std::string("expected an object"));
    ApiConfig config;
    // Each key is paired with a pointer to the member it fills. The list order decides which fault
    // is reported: an empty object gives "missing field `endpoint`".
    for (auto [key, field] : {std::pair{"endpoint", &config.endpoint},
                              {"model", &config.model},
                              {"visionModel", &config.visionModel},
                              {"sttModel", &config.sttModel},
                              {"systemPrompt", &config.systemPrompt}}) {
        if (auto read = read_text(value, key, *field); !read)
            return std::unexpected(read.error());
    }
    // Only an absent flag keeps the default of false; a null or a number here is an error.
    if (auto low_latency = value.find("lowLatency"); low_latency != value.end()) {
        if (!low_latency->is_boolean())
            return std::unexpected(std::string("invalid type for `lowLatency`: expected a boolean"));
        config.lowLatency = low_latency->get<bool>();
    }
    return config;
}

}  // namespace vireo
