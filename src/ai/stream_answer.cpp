#include "ai/stream_answer.h"

#include <memory>
#include <mutex>
#include <utility>

#include <nlohmann/json.hpp>

#include "ai/answer_text.h"
#include "ai/api_key_store.h"
#include "ai/chat_request.h"
#include "ai/service_error.h"
#include "ai/service_urls.h"
#include "ai/transcription.h"
#include "util/startup_trace.h"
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

// Answers are at most 900 tokens; these bounds are far above any real reply and only stop a
// service that sends without end while the whole-request timer runs.
constexpr std::size_t k_max_answer_bytes = std::size_t{1} << 20;
constexpr std::size_t k_max_line_bytes = std::size_t{1} << 20;
constexpr char k_answer_too_long[] = "回答超过 1 MB 限制。";
constexpr char k_reasoning_too_long[] = "思考过程超过 1 MB 限制。";
constexpr std::size_t k_max_raw_bytes = std::size_t{1} << 20;
constexpr char k_line_too_long[] = "一行数据超过 1 MB 限制。";

// Fragments on their way to the windows. A fragment that arrives while the previous delivery still
// waits for the main loop joins it, so however fast a service writes, each answer has at most one
// delivery queued there and the pages are never handed a backlog. The thinking of a reasoning
// model travels beside the answer, in its own event.
class DeltaMailbox : public std::enable_shared_from_this<DeltaMailbox> {
public:
    enum class Kind { answer, reasoning };

    DeltaMailbox(Shell& shell, std::shared_ptr<const StopFlag> stop) : m_shell(shell), m_stop(std::move(stop)) {}

    void post(Kind kind, const std::string& fragment, bool reset) {
        bool queue = false;
        {
            std::scoped_lock lock(m_mutex);
            Pending& pending = kind == Kind::answer ? m_answer : m_reasoning;
            if (reset) {
                pending = {fragment, true};
            } else {
                pending.text += fragment;
            }
            queue = !m_waiting;
            m_waiting = true;
        }
        if (!queue)
            return;
        // A window that cannot be reached misses the fragment; the answer goes on.
        if (!m_shell.queue_on_main([mailbox = shared_from_this()] { mailbox->deliver(); })) {
            std::scoped_lock lock(m_mutex);
            m_waiting = false;
        }
    }

private:
    struct Pending {
        std::string text;
        bool reset = false;
    };

    void deliver() {
        Pending answer, reasoning;
        {
            std::scoped_lock lock(m_mutex);
            answer = std::exchange(m_answer, {});
            reasoning = std::exchange(m_reasoning, {});
            m_waiting = false;
        }
        // A delivery queued before a stop can run after it: it must not reach the windows then.
        // The stop's reply is queued behind this job, so checking the flag here is enough; taking
        // the stop's lock could wait on the worker that queued this job.
        if (m_stop && m_stop->stopped())
            return;
        // The thinking comes before the answer it led to.
        if (!reasoning.text.empty())
            (void)m_shell.emit(k_reasoning_delta_event, Json(AnswerDelta{std::move(reasoning.text), reasoning.reset}));
        if (answer.text.empty())
            return;
        (void)m_shell.emit(k_answer_delta_event, Json(AnswerDelta{std::move(answer.text), answer.reset}));
        if (answer.reset)
            mark_question("first-fragment-sent");
    }

    Shell& m_shell;
    std::shared_ptr<const StopFlag> m_stop;
    std::mutex m_mutex;
    Pending m_answer;
    Pending m_reasoning;
    bool m_waiting = false;
};

// The reply of a streamed request, taken apart line by line while it arrives.
class AnswerStream {
public:
    AnswerStream(Shell& shell, std::shared_ptr<const StopFlag> stop)
        : m_mailbox(std::make_shared<DeltaMailbox>(shell, std::move(stop))) {}

    // False once the reply has shown that reading on is pointless: it reported an error or broke
    // a bound.
    bool feed(std::string_view bytes) {
        if (!m_error)
            take(m_decoder.feed(bytes));
        return !m_error;
    }

    void finish() {
        if (m_error)
            return;
        take(m_decoder.finish());
        // A last line without a line feed.
        if (!m_error)
            read_line(m_lines);
        m_lines.clear();
    }

    // For replies that were not streamed at all (for example pretty-printed JSON over many lines).
    void fall_back_to_whole_body() {
        if (m_error || !is_blank(m_answer) || m_raw_dropped)
            return;
        nlohmann::json reply = nlohmann::json::parse(m_raw, nullptr, false);
        if (reply.is_discarded())
            return;
        if (auto text = message_text(reply)) {
            m_answer.clear();
            m_first = true;
            send(*text);
        } else if (auto reason = service_error_message(reply)) {
            fail_with_service_error(*reason);
        }
    }

    const std::string& answer() const { return m_answer; }
    // The command's error when the reply itself ended the answer.
    const std::optional<std::string>& error() const { return m_error; }

private:
    void take(const std::string& text) {
        if (text.empty())
            return;
        keep_raw(text);
        m_lines += text;
        std::size_t start = 0;
        // Only the new text can hold a line feed: a long line is not searched again per chunk.
        std::size_t search = m_lines.size() - text.size();
        for (std::size_t feed = m_lines.find('\n', search); feed != std::string::npos && !m_error;
             feed = m_lines.find('\n', start)) {
            read_line(std::string_view(m_lines).substr(start, feed - start));
            start = feed + 1;
        }
        m_lines.erase(0, start);
        if (!m_error && m_lines.size() > k_max_line_bytes)
            m_error = k_stream_failed + std::string(k_line_too_long);
    }

    // The raw body only serves the fallback, which is needed while no text has come.
    void keep_raw(const std::string& text) {
        if (m_raw_dropped)
            return;
        if (!is_blank(m_answer) || m_raw.size() + text.size() > k_max_raw_bytes) {
            m_raw_dropped = true;
            std::string().swap(m_raw);
            return;
        }
        m_raw += text;
    }

    void read_line(std::string_view line) {
        StreamLine read = read_stream_line(line);
        if (read.reasoning)
            think(*read.reasoning);
        if (read.fragment)
            send(*read.fragment);
        else if (read.error && !read.reasoning)
            fail_with_service_error(*read.error);
    }

    // Shown while it streams, never kept: the answer alone is what the caller gets back.
    void think(const std::string& fragment) {
        if (m_error)
            return;
        m_reasoning_bytes += fragment.size();
        if (m_reasoning_bytes > k_max_answer_bytes) {
            m_error = k_stream_failed + std::string(k_reasoning_too_long);
            return;
        }
        m_mailbox->post(DeltaMailbox::Kind::reasoning, fragment, m_first_reasoning);
        m_first_reasoning = false;
    }

    void fail_with_service_error(const std::string& reason) { m_error = service_reported_error_text(reason); }

    void send(const std::string& fragment) {
        if (m_answer.size() + fragment.size() > k_max_answer_bytes) {
            m_error = k_stream_failed + std::string(k_answer_too_long);
            return;
        }
        m_answer += fragment;
        if (m_first)
            mark_question("first-fragment-read");
        m_mailbox->post(DeltaMailbox::Kind::answer, fragment, m_first);
        m_first = false;
    }

    std::shared_ptr<DeltaMailbox> m_mailbox;
    Utf8StreamDecoder m_decoder;
    bool m_first = true;
    bool m_first_reasoning = true;
    std::size_t m_reasoning_bytes = 0;
    std::string m_lines;
    std::string m_raw;
    bool m_raw_dropped = false;
    std::string m_answer;
    std::optional<std::string> m_error;
};

}  // namespace

void to_json(Json& json, const AnswerDelta& delta) {
    json = {{"delta", delta.delta}, {"reset", delta.reset}};
}

std::string with_host(const ServiceTarget& service, std::string text) {
    return service.host + "：" + std::move(text);
}

std::expected<std::string, std::string> stream_answer(const AiServices& services, const ApiConfig& config,
                                                      const ResolvedService& service,
                                                      std::span<const std::string> images, std::string_view question,
                                                      const Conversation& history) {
    if (is_blank(question) && images.empty())
        return std::unexpected(std::string(k_empty_question));
    std::string body = json_text(stream_request_body(config, service, images, question, history));
    auto client = services.http();
    if (!client)
        return std::unexpected(client.error());

    const std::shared_ptr<const StopFlag>& stop = services.stop;
    if (stop && stop->stopped())
        return std::unexpected(std::string(k_answer_stopped));
    AnswerStream stream(services.shell, stop);
    std::string error_body;
    mark_question("request-built");
    auto on_body = [&](long status, std::string_view chunk) {
        if (is_success_status(status)) {
            // Nothing more reaches the windows once the asker has stopped the answer.
            if (!stop)
                return stream.feed(chunk);
            bool go_on = false;
            return stop->unless_stopped([&] { go_on = stream.feed(chunk); }) && go_on;
        }
        error_body.append(chunk.substr(0, k_error_body_limit - error_body.size()));
        // Nothing past the excerpt is shown, so an endless error body is not waited for.
        return error_body.size() < k_error_body_limit;
    };
    auto response = (*client)->exchange({.method = "POST",
                                         .url = service.url("/chat/completions"),
                                         .headers = {"Content-Type: application/json"},
                                         .bearer_token = service.key,
                                         .body = std::move(body),
                                         .abort = stop ? stop->flag() : nullptr},
                                        on_body);
    // Fragments already delivered stay: the error follows them.
    if (stream.error())
        return std::unexpected(*stream.error());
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
    if (stream.error())
        return std::unexpected(*stream.error());
    std::string_view answer = trim(stream.answer());
    if (answer.empty())
        return std::unexpected(std::string(k_no_text));
    return std::string(answer);
}

std::expected<std::string, std::string> chat_stream(const AiServices& services, const ApiConfig& config,
                                                    std::string_view question, const Conversation& history) {
    mark_question("text-question");
    auto target = service_target(config, Role::text);
    if (!target)
        return std::unexpected(target.error());
    if (is_blank(question))
        return std::unexpected(std::string(k_empty_question));
    auto service = with_key(services.secrets, std::move(*target), UnlockPrompt::allowed);
    if (!service)
        return std::unexpected(service.error());
    mark_question("key-read");
    return stream_answer(services, config, *service, {}, question, history);
}

std::expected<std::string, std::string> test_api(const AiServices& services, const ApiConfig& config,
                                                 std::optional<Role> role) {
    auto service = resolve_service(services.secrets, config, role.value_or(Role::text), UnlockPrompt::allowed);
    if (!service)
        return std::unexpected(service.error());
    auto named = [&](std::string text) { return role ? with_host(*service, std::move(text)) : text; };
    if (role == Role::speech) {
        auto heard = test_transcription(services, *service);
        if (!heard)
            return std::unexpected(named(heard.error()));
        return named(k_test_success + *heard);
    }
    std::string body = json_text(test_request_body(*service));
    auto client = services.http();
    if (!client)
        return std::unexpected(client.error());

    auto reply = exchange_json(**client,
                               {.method = "POST",
                                .url = service->url("/chat/completions"),
                                .headers = {"Content-Type: application/json"},
                                .bearer_token = service->key,
                                .body = std::move(body)},
                               k_test_failed, k_test_not_json);
    if (!reply)
        return std::unexpected(named(reply.error()));
    auto text = message_text(*reply);
    // A service that reports an error with a success status has not proven anything.
    if (!text) {
        if (auto reason = service_error_message(*reply))
            return std::unexpected(named(service_reported_error_text(*reason)));
    }
    return named(k_test_success + std::string(trim(text.value_or("OK"))));
}

}  // namespace vireo
