#include "ai/answer_text.h"

#include "util/text.h"

namespace vireo {
namespace {

const nlohmann::json* resolve(const nlohmann::json& value, std::string_view pointer) {
    // The pointers are constants without escapes; each "/" starts one step.
    const nlohmann::json* node = &value;
    while (!pointer.empty()) {
        pointer.remove_prefix(1);
        std::string step(pointer.substr(0, pointer.find('/')));
        pointer.remove_prefix(step.size());
        // Indexes of the JSON Pointer syntax are plain decimal numbers without leading zeros.
        if (node->is_object()) {
            auto found = node->find(step);
            if (found == node->end())
                return nullptr;
            node = &*found;
        } else if (node->is_array()) {
            if (step.empty() || step.find_first_not_of("0123456789") != std::string::npos ||
                (step.size() > 1 && step[0] == '0'))
                return nullptr;
            std::size_t index = std::stoul(step);
            if (index >= node->size())
                return nullptr;
            node = &(*node)[index];
        } else {
            return nullptr;
        }
    }
    return node;
}

}  // namespace

std::optional<std::string> extract_text(const nlohmann::json& value) {
    if (value.is_string())
        return value.get<std::string>();
    if (value.is_array()) {
        std::string joined;
        for (const auto& element : value) {
            if (auto text = extract_text(element))
                joined += *text;
        }
        return joined;
    }
    if (value.is_object()) {
        for (const char* member : {"text", "content", "value"}) {
            auto found = value.find(member);
            if (found == value.end())
                continue;
            if (auto text = extract_text(*found))
                return text;
        }
    }
    return std::nullopt;
}

std::optional<std::string> message_text(const nlohmann::json& reply) {
    for (std::string_view pointer : message_text_pointers) {
        const nlohmann::json* node = resolve(reply, pointer);
        if (!node)
            continue;
        auto text = extract_text(*node);
        if (!text)
            continue;
        if (is_blank(*text))
            return std::nullopt;
        return text;
    }
    return std::nullopt;
}

std::optional<std::string> parse_stream_line(std::string_view line) {
    line = trim(line);
    if (line.empty() || line.starts_with(':'))
        return std::nullopt;
    std::string_view payload = line;
    if (payload.starts_with("data:"))
        payload = trim(payload.substr(5));
    if (payload.empty() || payload == "[DONE]")
        return std::nullopt;
    nlohmann::json value = nlohmann::json::parse(payload, nullptr, false);
    if (value.is_discarded())
        return std::nullopt;

    for (std::string_view pointer : delta_text_pointers) {
        const nlohmann::json* node = resolve(value, pointer);
        if (!node)
            continue;
        auto text = extract_text(*node);
        if (!text)
            continue;
        if (!text->empty())
            return text;
        break;
    }
    return message_text(value);
}

}  // namespace vireo
