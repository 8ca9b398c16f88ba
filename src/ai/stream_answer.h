#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ai/api_config.h"
#include "ai/conversation.h"
#include "ai/http_client.h"
#include "ai/request_stop.h"
#include "platform/secret_store.h"
#include "shell/shell.h"
#include "util/json.h"

namespace vireo {

inline constexpr char k_answer_delta_event[] = "ai-answer-delta";

// One fragment of an answer as the windows receive it.
struct AnswerDelta {
    std::string delta;   // never empty
    bool reset = false;  // true: replaces everything shown so far
};
void to_json(Json& json, const AnswerDelta& delta);

using HttpClientSource = std::expected<std::shared_ptr<const HttpClient>, std::string> (*)();

// What an AI request needs besides its arguments. Tests swap the HTTP client for one with short
// timeouts.
struct AiServices {
    Shell& shell;
    SecretStore& secrets;
    HttpClientSource http = &shared_http_client;
    // Set when the window that asked may withdraw the request; it then fails with k_answer_stopped.
    std::shared_ptr<const StopFlag> stop;
};

// Asks `model` and broadcasts every fragment of the answer as it arrives; returns the whole
// answer, trimmed. `key_read_ahead` is the API key when the caller has already read it; without
// it the key is read here, unlocking the keyring through the desktop's prompt if need be.
std::expected<std::string, std::string> stream_answer(const AiServices& services, const ApiConfig& config,
                                                      const std::optional<std::string>& image_url,
                                                      std::string_view model, std::string_view question,
                                                      const Conversation& history = {},
                                                      std::optional<std::string> key_read_ahead = std::nullopt);

// A text question, asked after the window's earlier exchanges.
std::expected<std::string, std::string> chat_stream(const AiServices& services, const ApiConfig& config,
                                                    std::string_view question, const Conversation& history = {});

// A short request that proves the configuration and key work: "连接成功：" and the reply.
std::expected<std::string, std::string> test_api(const AiServices& services, const ApiConfig& config);

}  // namespace vireo
