// A window stops the answers it asked for: the transfer ends, its connection closes, nothing more
// of it reaches the pages, and the window can ask again at once.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "../support/expected_text.h"
#include "../support/fake_capture.h"
#include "../support/memory_secret_store.h"
#include "../support/recording_browser_opener.h"
#include "../support/socket_server.h"
#include "app/dispatcher.h"
#include "shell/fake_shell.h"
#include "util/base64.h"

namespace vireo {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Only a real hang takes this long.
constexpr auto k_patience = 20s;

// One server-sent event in the shape {"choices":[{"delta":{"content":"..."}}]}; the nested braces
// make an array of one object, and the blank line ends the event.
std::string sse_event(const std::string& content) {
    return "data: " + nlohmann::json{{"choices", {{{"delta", {{"content", content}}}}}}}.dump() + "\n\n";
}

// One piece of a chunked HTTP body: its size in hex, then the bytes, each followed by CRLF. The 14
// bytes of "data: [DONE]\n\n" get the size line "e"; an empty string gives "0\r\n\r\n", which ends
// the body.
std::string chunk(const std::string& data) {
    char size[20];
    std::snprintf(size, sizeof(size), "%zx\r\n", data.size());
    return size + data + "\r\n";
}

// What the server saw of one connection.
struct ConnectionLog {
    // Stays empty until the request has been read as far as the service needs, so a test can take
    // a non-empty path as the sign that the request arrived.
    std::string path;
    std::string question;
    int fragments_sent = 0;
    bool closed_by_client = false;
    Clock::time_point closed_at;
};

// A service on 127.0.0.1 that streams an answer slowly, one fragment per `interval`, and notices
// at once when the client closes the connection. Questions containing "短" get three fragments and
// a proper end; transcriptions are never answered.
class SlowService {
public:
    // The thread starts in the body, not in the initialiser list: accept_loop uses the listener
    // set just before and members declared after m_acceptor, which exist by then.
    explicit SlowService(std::chrono::milliseconds interval) : m_interval(interval) {
        std::tie(m_listener, m_port) = testing::listen_on_loopback(64);
        m_acceptor = std::thread([this] { accept_loop(); });
    }
    // The order matters: the acceptor goes first because it alone adds to m_threads, so the loop
    // after it sees the final list. The listener closes last, once nobody polls it.
    ~SlowService() {
        m_stopping = true;
        m_acceptor.join();
        for (auto& connection : m_threads)
            connection.join();
        ::close(m_listener);
    }
    SlowService(const SlowService&) = delete;
    SlowService& operator=(const SlowService&) = delete;

    std::string endpoint() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/v1"; }

    std::vector<ConnectionLog> connections() const {
        std::scoped_lock lock(m_mutex);
        return m_logs;
    }

    // Waits until `ready` holds for the connections, at most k_patience.
    template <class F>
    bool wait_for(F ready) const {
        // The predicate runs with m_mutex held, so it must use the logs it is given and not call
        // connections(), which would lock the same mutex again. It is tested once before any
        // waiting, so a change that came earlier is not missed.
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, k_patience, [&] { return ready(m_logs); });
    }

private:
    void accept_loop() {
        while (!m_stopping) {
            // Polls for 20 ms at a time so that m_stopping is noticed soon; a blocking accept
            // would hold up the destructor's join.
            pollfd ready{m_listener, POLLIN, 0};
            if (::poll(&ready, 1, 20) <= 0)
                continue;
            int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0)
                continue;
            std::size_t index = 0;
            {
                std::scoped_lock lock(m_mutex);
                // The thread gets an index, not a reference, because a later connection can make
                // the vector move its elements.
                index = m_logs.size();
                m_logs.emplace_back();
            }
            m_threads.emplace_back([this, connection, index] {
                serve(connection, index);
                ::close(connection);
            });
        }
    }

    template <class F>
    void update(std::size_t index, F change) {
        std::scoped_lock lock(m_mutex);
        change(m_logs[index]);
        m_changed.notify_all();
    }

    // Reads what the client sends for `wait`; false once it has closed the connection.
    bool still_open(int connection, std::size_t index, std::chrono::milliseconds wait) {
        // The deadline is fixed once, so bytes that arrive meanwhile do not lengthen the wait:
        // with 30 ms to wait and data after 12 ms, the next poll gets at most 18 ms.
        auto until = Clock::now() + wait;
        while (!m_stopping) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
            pollfd ready{connection, POLLIN, 0};
            // The time left can fall below zero after a read, and poll takes a negative timeout as
            // no limit, hence the floor of 0. A wait of 0 ms still looks once.
            int polled = ::poll(&ready, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
            if (polled == 0)
                return true;
            char buffer[4096];
            // recv gives 0 for an orderly close and a negative value for a reset; both count as
            // the client having gone. Bytes that do arrive are dropped.
            if (polled < 0 || ::recv(connection, buffer, sizeof(buffer), 0) <= 0) {
                auto now = Clock::now();
                update(index, [&](ConnectionLog& log) {
                    log.closed_by_client = true;
                    log.closed_at = now;
                });
                return false;
            }
        }
        // The test is ending: callers stop as for a closed connection, but the log does not put it
        // down to the client.
        return false;
    }

    // MSG_NOSIGNAL keeps a write to a closed connection from raising SIGPIPE, which would end the
    // test process. The result is ignored because the next still_open reports the closure.
    void send_all(int connection, const std::string& bytes) {
        (void)::send(connection, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }

    // Handles one request per connection: reads it, logs it, then holds a transcription open or
    // streams an answer. Any return ends the connection, as the calling thread closes it.
    void serve(int connection, std::size_t index) {
        std::string received;
        char buffer[16384];
        while (received.find("\r\n\r\n") == std::string::npos) {
            ssize_t got = ::recv(connection, buffer, sizeof(buffer), 0);
            if (got <= 0)
                return;
            received.append(buffer, static_cast<std::size_t>(got));
        }
        std::string head = received.substr(0, received.find("\r\n\r\n"));
        std::string path = head.substr(head.find(' ') + 1);
        path = path.substr(0, path.find(' '));
        std::string body = received.substr(head.size() + 4);
        std::string question;
        if (path.ends_with("/chat/completions")) {
            // The body is small; read the rest of it before answering.
            std::size_t length_at = head.find("Content-Length: ");
            // 16 is the length of "Content-Length: "; stoul stops at the CR after the digits.
            // Without the header the body counts as complete.
            std::size_t length = length_at == std::string::npos ? 0 : std::stoul(head.substr(length_at + 16));
            while (body.size() < length) {
                ssize_t got = ::recv(connection, buffer, sizeof(buffer), 0);
                if (got <= 0)
                    return;
                body.append(buffer, static_cast<std::size_t>(got));
            }
            question = nlohmann::json::parse(body).at("messages").back().at("content").get<std::string>();
        }
        // Both fields change under one lock, so a waiter that sees the path sees the question too.
        // A transcription is logged without waiting for its whole upload; still_open drains the
        // rest.
        update(index, [&](ConnectionLog& log) {
            log.path = path;
            log.question = question;
        });
        if (!path.ends_with("/chat/completions")) {
            // A transcription that takes its time: only the client's stop or the end of the test ends it.
            while (still_open(connection, index, 100ms)) {
            }
            return;
        }
        bool short_answer = question.find("短") != std::string::npos;
        send_all(connection,
                 "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n\r\n");
        // A short answer ends after part 3; any other has no last part and runs until still_open
        // says no. With the fixture's 30 ms, parts 1, 2 and 3 leave at about 0, 30 and 60 ms.
        for (int part = 1; !short_answer || part <= 3; ++part) {
            if (!still_open(connection, index, part == 1 ? 0ms : m_interval))
                return;
            send_all(connection, chunk(sse_event("片段" + std::to_string(part) + " ")));
            update(index, [&](ConnectionLog& log) { log.fragments_sent = part; });
        }
        // The end marker goes as a chunk of its own, and the empty chunk closes the body. The
        // service then waits for the client to hang up instead of closing first.
        send_all(connection, chunk("data: [DONE]\n\n") + chunk(""));
        while (still_open(connection, index, 100ms)) {
        }
    }

    std::chrono::milliseconds m_interval;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::thread m_acceptor;
    std::vector<std::thread> m_threads;  // only the acceptor adds to it
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<ConnectionLog> m_logs;
};

class RequestStop : public ::testing::Test {
protected:
    RequestStop() { secrets.put("VireoAI", "sk-stop"); }

    Json config() const {
        return {{"endpoint", service.endpoint()}, {"model", "text-model"}, {"visionModel", "vision-model"},
                {"sttModel", "stt-model"},        {"lowLatency", false},   {"systemPrompt", ""}};
    }

    // Sends a command as the window `caller` would; the future holds its one reply.
    std::future<CommandOutcome> send(std::string_view caller, std::string_view name, Json args) {
        // A promise can only be moved, so it sits behind a shared_ptr that the callback can hold
        // by copy. A second reply would make set_value throw.
        auto replied = std::make_shared<std::promise<CommandOutcome>>();
        auto future = replied->get_future();
        EXPECT_TRUE(dispatcher.dispatch(
            name, std::move(args), [replied](CommandOutcome outcome) { replied->set_value(std::move(outcome)); },
            caller));
        return future;
    }
    std::future<CommandOutcome> ask(std::string_view caller, const std::string& question) {
        return send(caller, "chat_stream", {{"config", config()}, {"question", question}});
    }
    // A missing reply becomes the error "no reply", so a hang fails the test after k_patience
    // instead of blocking it. get() uses up the future, so call this once for each.
    static CommandOutcome outcome_of(std::future<CommandOutcome>& reply) {
        if (reply.wait_for(k_patience) != std::future_status::ready)
            return std::unexpected(std::string("no reply"));
        return reply.get();
    }

    // Collects the deltas of all windows together, in the order of the shell's events; it does not
    // tell which window asked.
    std::vector<std::string> fragments() const {
        std::vector<std::string> seen;
        for (const auto& [name, payload] : shell.events()) {
            if (name == "ai-answer-delta")
                seen.push_back(payload.at("delta").get<std::string>());
        }
        return seen;
    }
    bool wait_for_fragments(std::size_t count) const {
        auto until = Clock::now() + k_patience;
        while (fragments().size() < count) {
            if (Clock::now() > until)
                return false;
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }

    SlowService service{30ms};
    FakeShell shell;
    ManagedStates states;
    testing::MemorySecretStore secrets;
    testing::FakeScreenCapture screen;
    testing::FakeTextRecognition text;
    testing::FakeAudioCapture audio;
    testing::RecordingBrowserOpener browser;
    TaskPool pool;
    CommandContext context{shell, states, secrets, screen, text, audio, browser};
    Dispatcher dispatcher{command_table(), context, pool};
};

TEST_F(RequestStop, StopEndsAStreamMidAnswerAndClosesItsConnection) {
    auto answer = ask("exam", "讲讲 TCP 握手");
    ASSERT_TRUE(wait_for_fragments(2));

    auto stopped = send("exam", "cancel_ai_requests", Json::object());
    auto stop_time = Clock::now();
    ASSERT_TRUE(outcome_of(stopped).has_value());
    std::size_t shown_at_stop = fragments().size();

    auto result = outcome_of(answer);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "已停止回答。");
    ASSERT_TRUE(service.wait_for([](const auto& logs) { return logs.size() == 1 && logs[0].closed_by_client; }));
    auto log = service.connections().at(0);
    std::printf("stop to connection closed: %.1f ms\n",
                std::chrono::duration<double, std::milli>(log.closed_at - stop_time).count());

    // Nothing that the server still wrote reached the pages after the stop was answered.
    EXPECT_EQ(fragments().size(), shown_at_stop);
    // One server thread counts the fragments and notices the closure, in that order, so the count
    // is final once closed_by_client is set.
    EXPECT_LE(shown_at_stop, static_cast<std::size_t>(log.fragments_sent));

    // The window asks again at once and gets a whole answer.
    auto again = ask("exam", "再问一个短问题");
    auto second = outcome_of(again);
    ASSERT_TRUE(second.has_value()) << second.error();
    // Every fragment was sent with a space after it, yet the finished answer ends without one.
    EXPECT_EQ(*second, Json("片段1 片段2 片段3"));
}

TEST_F(RequestStop, StopReachesOnlyTheWindowThatAsked) {
    auto exam = ask("exam", "讲讲 TCP 握手");
    auto interview = ask("interview", "一个短问题");
    ASSERT_TRUE(wait_for_fragments(1));
    auto stopped = send("exam", "cancel_ai_requests", Json::object());
    ASSERT_TRUE(outcome_of(stopped).has_value());

    EXPECT_EQ(error_of(outcome_of(exam)), "已停止回答。");
    auto other = outcome_of(interview);
    ASSERT_TRUE(other.has_value()) << other.error();
    EXPECT_EQ(*other, Json("片段1 片段2 片段3"));
}

TEST_F(RequestStop, StopEndsATranscriptionWaitingForItsReply) {
    auto heard = send("interview", "transcribe_audio",
                      {{"config", config()}, {"wavBase64", base64_encode(std::vector<std::uint8_t>(4000, 0x55))}});
    // Waits until the service has read the request head, so the stop meets a request already under
    // way and not one still queued.
    ASSERT_TRUE(service.wait_for([](const auto& logs) { return logs.size() == 1 && !logs[0].path.empty(); }));

    auto stopped = send("interview", "cancel_ai_requests", Json::object());
    ASSERT_TRUE(outcome_of(stopped).has_value());
    EXPECT_EQ(error_of(outcome_of(heard)), "已停止回答。");
    EXPECT_TRUE(service.wait_for([](const auto& logs) { return logs[0].closed_by_client; }));
}

TEST_F(RequestStop, StopReachesARequestThatHadNotBegunYet) {
    // Both arrive before any task runs: the request that came first is still the one stopped.
    auto answer = ask("exam", "讲讲 TCP 握手");
    auto stopped = send("exam", "cancel_ai_requests", Json::object());
    ASSERT_TRUE(outcome_of(stopped).has_value());
    EXPECT_EQ(error_of(outcome_of(answer)), "已停止回答。");

    // A stop with nothing running changes nothing for what follows.
    auto quiet_stop = send("exam", "cancel_ai_requests", Json::object());
    ASSERT_TRUE(outcome_of(quiet_stop).has_value());
    // Unlike the named stop tested below, a stop for the whole window leaves no mark: the next
    // request gets its full answer.
    auto again = ask("exam", "一个短问题");
    auto second = outcome_of(again);
    ASSERT_TRUE(second.has_value()) << second.error();
    EXPECT_EQ(*second, Json("片段1 片段2 片段3"));
}

TEST_F(RequestStop, ANamedStopEndsThatRequestAlone) {
    Json transcription = {{"config", config()},
                          {"wavBase64", base64_encode(std::vector<std::uint8_t>(4000, 0x55))},
                          {"requestId", "early-1"}};
    auto heard = send("interview", "transcribe_audio", transcription);
    auto answer =
        send("interview", "chat_stream", {{"config", config()}, {"question", "一个短问题"}, {"requestId", "answer-1"}});
    // The two requests can connect in either order, so the transcription is looked for by path and
    // not by index.
    ASSERT_TRUE(service.wait_for([](const auto& logs) {
        return std::ranges::any_of(logs, [](const auto& log) { return log.path.ends_with("/audio/transcriptions"); });
    }));

    auto stopped = send("interview", "cancel_ai_request", {{"requestId", "early-1"}});
    ASSERT_TRUE(outcome_of(stopped).has_value());
    EXPECT_EQ(error_of(outcome_of(heard)), "已停止回答。");
    auto other = outcome_of(answer);
    ASSERT_TRUE(other.has_value()) << other.error();
    EXPECT_EQ(*other, Json("片段1 片段2 片段3"));
}

TEST_F(RequestStop, ANamedStopReachesItsRequestWhenItOvertookIt) {
    // Commands run in parallel: the stop can run before the request it names has begun.
    auto stopped = send("interview", "cancel_ai_request", {{"requestId", "early-2"}});
    ASSERT_TRUE(outcome_of(stopped).has_value());
    auto answer =
        send("interview", "chat_stream", {{"config", config()}, {"question", "一个短问题"}, {"requestId", "early-2"}});
    EXPECT_EQ(error_of(outcome_of(answer)), "已停止回答。");

    // Other names, and other windows using the same name, are not touched.
    auto other_name =
        send("interview", "chat_stream", {{"config", config()}, {"question", "一个短问题"}, {"requestId", "early-3"}});
    // The same name as the stopped request but from another window, so a stop is matched by window
    // and name together.
    auto other_window =
        send("exam", "chat_stream", {{"config", config()}, {"question", "一个短问题"}, {"requestId", "early-2"}});
    for (auto* reply : {&other_name, &other_window}) {
        auto result = outcome_of(*reply);
        ASSERT_TRUE(result.has_value()) << result.error();
    }
}

TEST_F(RequestStop, RequestNamesMustBeText) {
    auto answer =
        send("interview", "chat_stream", {{"config", config()}, {"question", "一个短问题"}, {"requestId", 7}});
    // The number 7 is refused, not turned into text, and the error names the field.
    auto result = outcome_of(answer);
    ASSERT_FALSE(result.has_value());
    EXPECT_THAT(result.error(), ::testing::HasSubstr("requestId"));
    auto unnamed = send("interview", "cancel_ai_request", Json::object());
    EXPECT_FALSE(outcome_of(unnamed).has_value());
}

}  // namespace
}  // namespace vireo
