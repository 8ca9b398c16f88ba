/*
 * Builds the JSON bodies for chat requests and leaves sending them to the caller. A streamed body
 * takes its messages in a fixed order: system prompt, earlier exchanges, then the new user
 * message. A prefix table decides whether a low-latency request may also switch thinking off.
 * Nothing here keeps state between calls.
 */
#include "ai/chat_request.h"

#include "util/text.h"

namespace vireo {
namespace {

constexpr int k_max_tokens = 900;
constexpr int k_max_tokens_low_latency = 520;
constexpr char k_test_question[] = "只回复 OK";

// SiliconFlow's hybrid models, which think unless told `enable_thinking: false`; the models that
// only answer (Instruct) or only think (Thinking, R1) refuse the field or ignore it.
struct HybridFamily {
    std::string_view prefix;
    bool any_variant;  // false: a variant named Instruct, Thinking, Captioner or Coder is not hybrid
};
// The first matching prefix decides. The closing hyphen keeps "Qwen/Qwen3-" from also matching
// "Qwen/Qwen3.5-" names.
constexpr HybridFamily k_siliconflow_hybrid[] = {
    {"Qwen/Qwen3-", false},
    {"Qwen/Qwen3.5-", false},
    {"Qwen/Qwen3.6-", false},
    {"deepseek-ai/DeepSeek-V3.1", true},
    {"deepseek-ai/DeepSeek-V3.2", true},
    {"deepseek-ai/DeepSeek-V4", true},
    {"zai-org/GLM-4.5", true},
    {"zai-org/GLM-4.6", true},
    {"zai-org/GLM-5", true},
    {"tencent/Hunyuan-A13B-Instruct", true},
};

}  // namespace

bool can_skip_thinking(std::string_view provider, std::string_view model) {
    if (provider != "siliconflow")
        return false;
    // "Pro/deepseek-ai/DeepSeek-V3.1" is looked up without its first four characters; only this
    // local view shrinks, so the request still carries the full name.
    if (model.starts_with("Pro/"))
        model.remove_prefix(4);
    for (const auto& family : k_siliconflow_hybrid) {
        if (!model.starts_with(family.prefix))
            continue;
        if (family.any_variant)
            return true;
        // Case-sensitive and found anywhere in the name: "Qwen/Qwen3-8B" passes,
        // "Qwen/Qwen3-Coder-X" does not.
        for (std::string_view variant : {"Instruct", "Thinking", "Captioner", "Coder"}) {
            if (model.find(variant) != std::string_view::npos)
                return false;
        }
        return true;
    }
    return false;
}

nlohmann::json stream_request_body(const ApiConfig& config, const ServiceTarget& service,
                                   std::span<const std::string> images, std::string_view question,
                                   const Conversation& history) {
    std::string prompt(trim(config.systemPrompt));
    // With only images to ask about, the prompt is the question itself.
    bool image_only = !images.empty() && is_blank(question) && !prompt.empty();

    nlohmann::json messages = nlohmann::json::array();
    // An image-only prompt is skipped here because it becomes the user text below and would
    // otherwise be sent twice.
    if (!prompt.empty() && !image_only)
        messages.push_back({{"role", "system"}, {"content", prompt}});
    append_conversation(messages, history);

    std::string user_text = image_only ? prompt : std::string(question);
    nlohmann::json content;
    if (images.empty()) {
        content = user_text;
    } else {
        content = nlohmann::json::array();
        // Blank when neither a prompt nor a question was given; the images then go without a text
        // part.
        if (!is_blank(user_text))
            content.push_back({{"type", "text"}, {"text", user_text}});
        for (const auto& image : images)
            content.push_back({{"type", "image_url"}, {"image_url", {{"url", image}, {"detail", "high"}}}});
    }
    messages.push_back({{"role", "user"}, {"content", std::move(content)}});

    nlohmann::json body = {
        {"model", service.model},
        {"messages", std::move(messages)},
        {"stream", true},
        {"temperature", 0.2},
        {"max_tokens", config.lowLatency ? k_max_tokens_low_latency : k_max_tokens},
    };
    // Models outside the table never see this field, even in low-latency mode.
    if (config.lowLatency && can_skip_thinking(service.provider, service.model))
        body["enable_thinking"] = false;
    return body;
}

nlohmann::json test_request_body(const ServiceTarget& service) {
    // The array is spelled out because nlohmann::json can read nested braces as an object.
    return {
        {"model", service.model},
        {"messages", nlohmann::json::array({{{"role", "user"}, {"content", k_test_question}}})},
        {"stream", false},
        {"temperature", 0},
        {"max_tokens", 8},
    };
}

}  // namespace vireo
