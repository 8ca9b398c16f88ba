#include "app/command_args.h"

namespace vireo {

std::string CommandArgs::invalid(std::string_view key, std::string_view why) const {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(m_command) + "`: " + std::string(why);
}

std::expected<const Json*, std::string> CommandArgs::find(std::string_view key) const {
    if (m_object.is_object()) {
        if (auto found = m_object.find(key); found != m_object.end())
            return &*found;
    }
    return std::unexpected(invalid(key, "missing required key"));
}

std::expected<double, std::string> CommandArgs::number(std::string_view key) const {
    auto value = find(key);
    if (!value)
        return std::unexpected(value.error());
    if (!(*value)->is_number())
        return std::unexpected(invalid(key, "expected a number"));
    return (*value)->get<double>();
}

std::expected<bool, std::string> CommandArgs::boolean(std::string_view key) const {
    auto value = find(key);
    if (!value)
        return std::unexpected(value.error());
    if (!(*value)->is_boolean())
        return std::unexpected(invalid(key, "expected a boolean"));
    return (*value)->get<bool>();
}

std::expected<std::string, std::string> CommandArgs::text(std::string_view key) const {
    auto value = find(key);
    if (!value)
        return std::unexpected(value.error());
    if (!(*value)->is_string())
        return std::unexpected(invalid(key, "expected a string"));
    return (*value)->get<std::string>();
}

std::expected<std::vector<std::string>, std::string> CommandArgs::texts(std::string_view key) const {
    auto value = find(key);
    if (!value)
        return std::unexpected(value.error());
    if (!(*value)->is_array())
        return std::unexpected(invalid(key, "expected an array of strings"));
    std::vector<std::string> items;
    for (const auto& item : **value) {
        if (!item.is_string())
            return std::unexpected(invalid(key, "expected an array of strings"));
        items.push_back(item.get<std::string>());
    }
    return items;
}

std::expected<ApiConfig, std::string> CommandArgs::api_config(std::string_view key) const {
    auto value = find(key);
    if (!value)
        return std::unexpected(value.error());
    auto config = decode_api_config(nlohmann::json(**value));
    if (!config)
        return std::unexpected(invalid(key, config.error()));
    return config;
}

bool CommandArgs::absent(std::string_view key) const {
    auto value = find(key);
    return !value || (*value)->is_null();
}

std::expected<Conversation, std::string> CommandArgs::conversation(std::string_view key) const {
    if (absent(key))
        return Conversation{};
    return read_conversation(**find(key));
}

std::expected<Json, std::string> CommandArgs::any(std::string_view key) const {
    auto value = find(key);
    if (!value)
        return std::unexpected(value.error());
    return **value;
}

}  // namespace vireo
