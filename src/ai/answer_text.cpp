#include "ai/answer_text.h"

#include <vector>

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
    // Walked with a stack of its own rather than by recursion: the service decides how deeply a
    // reply nests, and a line of a few hundred kilobytes of "[" would otherwise exhaust the thread's
    // stack.
    struct Step {
        const nlohmann::json* node;
        std::size_t next = 0;  // the next element of an array, or member of an object, to try
        std::string joined;    // an array's texts so far
    };
    static constexpr std::array<const char*, 3> k_members = {"text", "content", "value"};
    std::vector<Step> steps{{&value}};
    std::optional<std::string> given;  // what the step just finished gave
    while (!steps.empty()) {
        Step& step = steps.back();
        const nlohmann::json& node = *step.node;
        if (node.is_array()) {
            // Back from an element: keep its text.
            if (step.next > 0 && given)
                step.joined += *given;
            if (step.next < node.size()) {
                const nlohmann::json* element = &node[step.next++];
                steps.push_back({element});
                continue;
            }
            given = std::move(step.joined);
        } else if (node.is_object()) {
            // Back from a member that gave a text: it is the object's text.
            if (step.next > 0 && given) {
                steps.pop_back();
                continue;
            }
            const nlohmann::json* member = nullptr;
            while (!member && step.next < k_members.size()) {
                auto found = node.find(k_members[step.next++]);
                if (found != node.end())
                    member = &*found;
            }
            if (member) {
                steps.push_back({member});
                continue;
            }
            given.reset();
        } else if (node.is_string()) {
            given = node.get<std::string>();
        } else {
            given.reset();
        }
        steps.pop_back();
    }
    return given;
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

std::optional<std::string> service_error_message(const nlohmann::json& reply) {
    if (!reply.is_object())
        return std::nullopt;
    auto error = reply.find("error");
    if (error == reply.end())
        return std::nullopt;
    if (error->is_string())
        return is_blank(error->get<std::string>()) ? std::nullopt : std::optional(error->get<std::string>());
    if (!error->is_object())
        return std::nullopt;
    auto message = error->find("message");
    if (message != error->end() && message->is_string() && !is_blank(message->get<std::string>()))
        return message->get<std::string>();
    // Without a message the report itself is the best reason there is.
    return error->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

StreamLine read_stream_line(std::string_view line) {
    line = trim(line);
    if (line.empty() || line.starts_with(':'))
        return {};
    std::string_view payload = line;
    if (payload.starts_with("data:"))
        payload = trim(payload.substr(5));
    if (payload.empty() || payload == "[DONE]")
        return {};
    nlohmann::json value = nlohmann::json::parse(payload, nullptr, false);
    if (value.is_discarded())
        return {};

    std::optional<std::string> reasoning;
    for (std::string_view pointer : reasoning_text_pointers) {
        if (const nlohmann::json* node = resolve(value, pointer); node && node->is_string() && !node->empty()) {
            reasoning = node->get<std::string>();
            break;
        }
    }
    for (std::string_view pointer : delta_text_pointers) {
        const nlohmann::json* node = resolve(value, pointer);
        if (!node)
            continue;
        auto text = extract_text(*node);
        if (!text)
            continue;
        if (!text->empty())
            return {.fragment = std::move(text), .reasoning = std::move(reasoning)};
        break;
    }
    if (reasoning)
        return {.reasoning = std::move(reasoning)};
    if (auto text = message_text(value))
        return {.fragment = std::move(text)};
    return {.error = service_error_message(value)};
}

std::optional<std::string> parse_stream_line(std::string_view line) {
    return read_stream_line(line).fragment;
}

}  // namespace vireo
