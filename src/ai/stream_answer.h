#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ai/api_config.h"
#include "ai/conversation.h"
#include "ai/http_client.h"
#include "ai/request_stop.h"
#include "ai/role_service.h"
#include "platform/secret_store.h"
#include "shell/shell.h"
#include "util/json.h"

namespace vireo {

inline constexpr char k_answer_delta_event[] = "ai-answer-delta";
// The thinking a reasoning model streams before its answer; never part of the answer.
inline constexpr char k_reasoning_delta_event[] = "ai-reasoning-delta";

// One fragment of an answer, or of the thinking before it, as the windows receive it.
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

// Asks the service about the question and its images (data URLs, oldest first) and broadcasts
// every fragment of the answer as it arrives; returns the whole answer, trimmed.
std::expected<std::string, std::string> stream_answer(const AiServices& services, const ApiConfig& config,
                                                      const ResolvedService& service,
                                                      std::span<const std::string> images, std::string_view question,
                                                      const Conversation& history = {});

// A text question, asked after the window's earlier exchanges.
std::expected<std::string, std::string> chat_stream(const AiServices& services, const ApiConfig& config,
                                                    std::string_view question, const Conversation& history = {});

// A short request that proves the role's service and key work: "连接成功：" and the reply. With a
// role named, every text also names the service's host, since the page tests several.
std::expected<std::string, std::string> test_api(const AiServices& services, const ApiConfig& config,
                                                 std::optional<Role> role = std::nullopt);

// "{host}：" before a text of the role-named checks, so that the user tells the services apart.
std::string with_host(const ServiceTarget& service, std::string text);

}  // namespace vireo
