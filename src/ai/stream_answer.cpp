#include "ai/stream_answer.h"

#include <nlohmann/json.hpp>

#include "ai/answer_text.h"
#include "ai/api_key_store.h"
#include "ai/chat_request.h"
#include "ai/service_error.h"
#include "ai/service_urls.h"
#include "util/text.h"
#include "util/utf8_stream.h"

namespace vireo {
namespace {

constexpr char k_empty_question[] = "问题不能为空。";
constexpr char k_request_failed[] = "AI 请求失败：";
constexpr char k_stream_failed[] = "读取流式回答失败：";
constexpr char k_no_text[] = "接口已连接，但没有返回可读取的文本内容。请确认它兼容 OpenAI Chat Completions 流式格式。";
constexpr char k_test_failed[] = "连接测试失败：";
constexpr char k_test_not_json[] = "测试响应不是有效 JSON：";
constexpr char k_test_success[] = "连接成功：";

// An error body is only shown as an excerpt of 800 characters, which never need more bytes than this.
constexpr std::size_t k_error_body_limit = std::size_t{800} * 4;

std::string json_text(const nlohmann::json& body) {
    return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The reply of a streamed request, taken apart line by line while it arrives.
class AnswerStream {
public:
    explicit AnswerStream(Shell& shell) : m_shell(shell) {}

    void feed(std::string_view bytes) { take(m_decoder.feed(bytes)); }

    void finish() {
        take(m_decoder.finish());
        // A last line without a line feed.
        if (auto fragment = parse_stream_line(m_lines))
            send(*fragment);
        m_lines.clear();
    }

    // For replies that were not streamed at all (for example pretty-printed JSON over many lines).
    void fall_back_to_whole_body() {
        if (!is_blank(m_answer))
            return;
        nlohmann::json reply = nlohmann::json::parse(m_raw, nullptr, false);
        if (reply.is_discarded())
            return;
        if (auto text = message_text(reply)) {
            m_answer.clear();
            m_first = true;
            send(*text);
        }
    }

    const std::string& answer() const { return m_answer; }

private:
    void take(const std::string& text) {
        if (text.empty())
            return;
        m_raw += text;
        m_lines += text;
        std::size_t start = 0;
        // Only the new text can hold a line feed: a long line is not searched again per chunk.
        std::size_t search = m_lines.size() - text.size();
        for (std::size_t feed = m_lines.find('\n', search); feed != std::string::npos;
             feed = m_lines.find('\n', start)) {
            if (auto fragment = parse_stream_line(std::string_view(m_lines).substr(start, feed - start)))
                send(*fragment);
            start = feed + 1;
        }
        m_lines.erase(0, start);
    }

    void send(const std::string& fragment) {
        m_answer += fragment;
        // A window that cannot be reached misses the fragment; the answer goes on.
        (void)m_shell.emit(k_answer_delta_event, Json(AnswerDelta{fragment, m_first}));
        m_first = false;
    }

    Shell& m_shell;
    Utf8StreamDecoder m_decoder;
    bool m_first = true;
    std::string m_lines;
    std::string m_raw;
    std::string m_answer;
};

}  // namespace

void to_json(Json& json, const AnswerDelta& delta) {
    json = {{"delta", delta.delta}, {"reset", delta.reset}};
}

std::expected<std::string, std::string> stream_answer(const AiServices& services, const ApiConfig& config,
                                                      const std::optional<std::string>& image_url,
                                                      std::string_view model, std::string_view question) {
    if (auto valid = validate_service_config(config); !valid)
        return std::unexpected(valid.error());
    if (is_blank(question) && !image_url)
        return std::unexpected(std::string(k_empty_question));
    auto key = read_api_key(services.secrets);
    if (!key)
        return std::unexpected(key.error());
    std::string body = json_text(stream_request_body(config, image_url, model, question));
    auto client = services.http();
    if (!client)
        return std::unexpected(client.error());
    auto url = chat_completions_url(config.endpoint);
    if (!url)
        return std::unexpected(url.error());

    const StopFlag* stop = services.stop;
    if (stop && stop->stopped())
        return std::unexpected(std::string(k_answer_stopped));
    AnswerStream stream(services.shell);
    std::string error_body;
    auto response = (*client)->exchange({.method = "POST",
                                         .url = *url,
                                         .headers = {"Content-Type: application/json"},
                                         .bearer_token = *key,
                                         .body = std::move(body),
                                         .abort = stop ? stop->flag() : nullptr},
                                        [&](long status, std::string_view chunk) {
                                            if (is_success_status(status)) {
                                                // Nothing more reaches the windows once the asker
                                                // has stopped the answer.
                                                if (!stop)
                                                    stream.feed(chunk);
                                                else if (!stop->unless_stopped([&] { stream.feed(chunk); }))
                                                    return false;
                                                return true;
                                            }
                                            error_body.append(chunk.substr(0, k_error_body_limit - error_body.size()));
                                            // Nothing past the excerpt is shown, so an endless error body is not waited
                                            // for.
                                            return error_body.size() < k_error_body_limit;
                                        });
    if (!response) {
        if (response.error().aborted)
            return std::unexpected(std::string(k_answer_stopped));
        long status = response.error().status;
        if (status == 0)
            return std::unexpected(k_request_failed + response.error().detail);
        if (!is_success_status(status))
            return std::unexpected(service_error_text(status, error_body));
        return std::unexpected(k_stream_failed + response.error().detail);
    }
    if (!is_success_status(response->status))
        return std::unexpected(service_error_text(response->status, error_body));

    auto finish = [&] {
        stream.finish();
        stream.fall_back_to_whole_body();
    };
    if (!stop)
        finish();
    else if (!stop->unless_stopped(finish))
        return std::unexpected(std::string(k_answer_stopped));
    std::string_view answer = trim(stream.answer());
    if (answer.empty())
        return std::unexpected(std::string(k_no_text));
    return std::string(answer);
}

std::expected<std::string, std::string> chat_stream(const AiServices& services, const ApiConfig& config,
                                                    std::string_view question) {
    return stream_answer(services, config, std::nullopt, config.model, question);
}

std::expected<std::string, std::string> test_api(const AiServices& services, const ApiConfig& config) {
    if (auto valid = validate_service_config(config); !valid)
        return std::unexpected(valid.error());
    auto key = read_api_key(services.secrets);
    if (!key)
        return std::unexpected(key.error());
    std::string body = json_text(test_request_body(config));
    auto client = services.http();
    if (!client)
        return std::unexpected(client.error());
    auto url = chat_completions_url(config.endpoint);
    if (!url)
        return std::unexpected(url.error());

    auto reply = exchange_json(**client,
                               {.method = "POST",
                                .url = *url,
                                .headers = {"Content-Type: application/json"},
                                .bearer_token = *key,
                                .body = std::move(body)},
                               k_test_failed, k_test_not_json);
    if (!reply)
        return std::unexpected(reply.error());
    std::string text = message_text(*reply).value_or("OK");
    return k_test_success + std::string(trim(text));
}

}  // namespace vireo
