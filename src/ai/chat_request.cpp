/*
 * Builds the JSON bodies of chat requests: the streamed one for a question and a small fixed one
 * for the connection test. In the streamed body the messages run from the system prompt through
 * the history to the new question, which stays last.
 */
#include "ai/chat_request.h"

#include "util/text.h"

namespace vireo {
namespace {

constexpr int k_max_tokens = 900;
constexpr int k_max_tokens_low_latency = 520;
constexpr char k_test_question[] = "只回复 OK";

}  // namespace

nlohmann::json stream_request_body(const ApiConfig& config, const std::optional<std::string>& image_url,
                                   std::string_view model, std::string_view question, const Conversation& history) {
    std::string prompt(trim(config.systemPrompt));
    // With only an image to ask about, the prompt is the question itself.
    bool image_only = image_url && is_blank(question) && !prompt.empty();

    nlohmann::json messages = nlohmann::json::array();
    // In the image-only case the prompt becomes the user text below; adding it here as well would
    // send it twice.
    if (!prompt.empty() && !image_only)
        messages.push_back({{"role", "system"}, {"content", prompt}});
    append_conversation(messages, history);

    std::string user_text = image_only ? prompt : std::string(question);
    nlohmann::json content;
    if (!image_url) {
        // Without an image the content is a plain string; with one it is an array of typed parts.
        content = user_text;
    } else {
        content = nlohmann::json::array();
        // With an image, a blank question and an empty prompt, only the image part is sent.
        if (!is_blank(user_text))
            content.push_back({{"type", "text"}, {"text", user_text}});
        content.push_back({{"type", "image_url"}, {"image_url", {{"url", *image_url}, {"detail", "high"}}}});
    }
    messages.push_back({{"role", "user"}, {"content", std::move(content)}});

    // The model comes from the parameter, not from config.model, so the caller chooses it per
    // request.
    return {
        {"model", std::string(model)},
        {"messages", std::move(messages)},
        {"stream", true},
        {"temperature", 0.2},
        {"max_tokens", config.lowLatency ? k_max_tokens_low_latency : k_max_tokens},
    };
}

nlohmann::json test_request_body(const ApiConfig& config) {
    return {
        {"model", config.model},
        {"messages", nlohmann::json::array({{{"role", "user"}, {"content", k_test_question}}})},
        {"stream", false},
        {"temperature", 0},
        {"max_tokens", 8},
    };
}

}  // namespace vireo
