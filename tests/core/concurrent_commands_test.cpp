// Many commands at once through the command table, as several windows would send them: streamed
// answers and transcriptions share the process's HTTP client and the event channel while window
// commands and the audio capture change the shared state. Under the thread sanitizer this is the
// test that makes those paths meet.

#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../support/fake_ai_service.h"
#include "../support/fake_capture.h"
#include "../support/memory_secret_store.h"
#include "../support/recording_browser_opener.h"
#include "../support/socket_server.h"
#include "../support/wait.h"
#include "app/app_hooks.h"
#include "app/dispatcher.h"
#include "shell/fake_shell.h"
#include "util/base64.h"

namespace vireo {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Pair;
using ::testing::StartsWith;

constexpr int k_streams = 8;
constexpr int k_transcriptions = 8;
constexpr int k_fragments = 3;

std::string fragment(int stream, int part) {
    return "答" + std::to_string(stream) + "-" + std::to_string(part);
}

std::string sse_event(const std::string& content) {
    return "data: " + nlohmann::json{{"choices", {{{"delta", {{"content", content}}}}}}}.dump() + "\n\n";
}

// The question's number: the service answers each one with fragments of its own.
int stream_number(const std::string& request_body) {
    auto body = nlohmann::json::parse(request_body);
    std::string question = body.at("messages").back().at("content").get<std::string>();
    return std::stoi(question.substr(question.rfind(' ') + 1));
}

// An outcome as the page would see it: the JSON result, or the error text.
std::string shown(const CommandOutcome& outcome) {
    return outcome ? outcome->dump() : "error: " + outcome.error();
}

// A command sent from a window and its one reply.
class Call {
public:
    explicit Call(Dispatcher& dispatcher, std::string_view name, Json args) {
        auto replied = std::make_shared<std::promise<CommandOutcome>>();
        m_reply = replied->get_future();
        m_known = dispatcher.dispatch(name, std::move(args),
                                      [replied](CommandOutcome outcome) { replied->set_value(std::move(outcome)); });
    }
    // Waits for the reply; a command that never answers fails the test rather than hanging it.
    CommandOutcome outcome() {
        if (!m_known)
            return std::unexpected(std::string("unknown command"));
        if (m_reply.wait_for(testing::k_hang_bound) != std::future_status::ready)
            return std::unexpected(std::string("no reply: the command hangs"));
        return m_reply.get();
    }

private:
    bool m_known = false;
    std::future<CommandOutcome> m_reply;
};

class ConcurrentCommands : public ::testing::Test {
protected:
    ConcurrentCommands() {
        secrets.put("VireoAI", "sk-concurrent");
        shell.add_window("main");
        // As at start: the restore shortcut and the main window's protection.
        std::ostringstream log;
        EXPECT_TRUE(run_setup_hook(context, log));
        service.respond([](const testing::RecordedRequest& request) -> testing::ScriptedReply {
            if (request.path.ends_with("/audio/transcriptions")) {
                // Each recording has its own length, so each transcript tells which upload it answers.
                std::size_t bytes = request.parts.size() == 2 ? request.parts[1].content.size() : 0;
                return {.content_type = "application/json",
                        .chunks = {nlohmann::json{{"text", " 听到 " + std::to_string(bytes) + " 字节 "}}.dump()}};
            }
            int stream = stream_number(request.body);
            std::vector<std::string> chunks = {
                "data: {\"choices\":[{\"delta\":{\"role\":\"assistant\",\"content\":\"\"}}]}\n\n"};
            for (int part = 1; part <= k_fragments; ++part)
                chunks.push_back(sse_event(fragment(stream, part)));
            chunks.push_back("data: [DONE]\n\n");
            return {.chunks = std::move(chunks), .pause = 3ms};
        });
        // Silence, for as long as the capture runs.
        audio.script({});
    }

    Json config(const std::string& endpoint = {}) const {
        return {{"endpoint", endpoint.empty() ? service.endpoint() : endpoint},
                {"model", "text-model"},
                {"visionModel", "vision-model"},
                {"sttModel", "stt-model"},
                {"lowLatency", true},
                {"systemPrompt", ""}};
    }
    Json question(int stream, const std::string& endpoint = {}) const {
        return {{"config", config(endpoint)}, {"question", "问题 " + std::to_string(stream)}};
    }
    Json audio_of(std::size_t bytes) const {
        return {{"config", config()}, {"wavBase64", base64_encode(std::vector<std::uint8_t>(bytes, 0x55))}};
    }

    std::size_t count_events(const std::string& wanted) const {
        std::size_t count = 0;
        for (const auto& [name, payload] : shell.events())
            count += name == wanted ? 1 : 0;
        return count;
    }

    // The fragments broadcast so far, by the stream they belong to.
    std::map<int, std::vector<std::pair<std::string, bool>>> deltas_by_stream() const {
        std::map<int, std::vector<std::pair<std::string, bool>>> deltas;
        for (const auto& [name, payload] : shell.events()) {
            if (name != "ai-answer-delta")
                continue;
            std::string delta = payload.at("delta").get<std::string>();
            int stream = std::stoi(delta.substr(std::string("答").size()));
            deltas[stream].emplace_back(delta, payload.at("reset").get<bool>());
        }
        return deltas;
    }

    testing::FakeAiService service;
    FakeShell shell;
    ManagedStates states;
    testing::MemorySecretStore secrets;
    testing::FakeScreenCapture screen;
    testing::FakeTextRecognition text;
    testing::FakeAudioCapture audio;
    testing::RecordingBrowserOpener browser;
    TaskPool pool{32};
    CommandContext context{shell, states, secrets, screen, text, audio, browser};
    Dispatcher dispatcher{command_table(), context, pool};
};

TEST_F(ConcurrentCommands, StreamsTranscriptionsAndWindowCommandsRunTogether) {
    // Everything that runs as a task is sent at once; the window commands that run on the main
    // thread follow while the answers are still arriving.
    std::vector<std::unique_ptr<Call>> streams;
    std::vector<std::unique_ptr<Call>> transcriptions;
    Call exam(dispatcher, "show_exam_window", {{"captureProtection", true}, {"width", 360}, {"height", 480}});
    for (int i = 0; i < k_streams; ++i) {
        streams.push_back(std::make_unique<Call>(dispatcher, "chat_stream", question(i)));
        transcriptions.push_back(std::make_unique<Call>(dispatcher, "transcribe_audio", audio_of(100 + i)));
    }
    Call key_present(dispatcher, "api_key_present", Json::object());
    EXPECT_EQ(shown(Call(dispatcher, "start_system_audio_capture", Json::object()).outcome()), "null");

    ASSERT_TRUE(exam.outcome().has_value());
    EXPECT_EQ(
        shown(
            Call(dispatcher, "resize_practice_window", {{"label", "exam"}, {"width", 400}, {"height", 500}}).outcome()),
        "null");
    auto unprotected = Call(dispatcher, "set_capture_protection", {{"label", "exam"}, {"enabled", false}}).outcome();
    ASSERT_TRUE(unprotected.has_value()) << unprotected.error();
    EXPECT_EQ(unprotected->at("enabled"), false);
    EXPECT_EQ(shown(Call(dispatcher, "hide_practice_window", {{"label", "exam"}}).outcome()), "null");
    EXPECT_FALSE(shell.windows().at("exam").visible);
    shell.press_shortcut("Ctrl+Alt+R", ShortcutState::pressed);
    EXPECT_TRUE(shell.windows().at("exam").visible);
    EXPECT_EQ(shown(Call(dispatcher, "set_restore_shortcut", {{"shortcut", "Ctrl+Alt+K"}}).outcome()), "null");

    for (int i = 0; i < k_streams; ++i) {
        EXPECT_EQ(streams[i]->outcome(), Json(fragment(i, 1) + fragment(i, 2) + fragment(i, 3))) << "stream " << i;
        EXPECT_EQ(transcriptions[i]->outcome(), Json("听到 " + std::to_string(100 + i) + " 字节")) << "upload " << i;
    }
    EXPECT_EQ(key_present.outcome(), Json(true));
    // The capture thread may not have had its turn yet on a busy machine: what is checked is that
    // its chunks reach the windows among everything else, not how soon.
    EXPECT_TRUE(testing::wait_until([this] { return count_events("system-audio-chunk") > 0; }));
    EXPECT_EQ(shown(Call(dispatcher, "stop_system_audio_capture", Json::object()).outcome()), "null");
    EXPECT_FALSE(states.audio_capture.running.load());

    // Each answer reached the windows whole and in order, its first fragment clearing the panel,
    // however the streams interleaved.
    auto deltas = deltas_by_stream();
    int audio_chunks = 0;
    for (const auto& [name, payload] : shell.events()) {
        if (name == "ai-answer-delta") {
            continue;
        } else if (name == "system-audio-chunk") {
            ++audio_chunks;
        } else {
            EXPECT_EQ(name, "capture-protection-status") << payload.dump();
        }
    }
    ASSERT_EQ(deltas.size(), std::size_t{k_streams});
    for (const auto& [stream, seen] : deltas) {
        EXPECT_THAT(seen, ElementsAre(Pair(fragment(stream, 1), true), Pair(fragment(stream, 2), false),
                                      Pair(fragment(stream, 3), false)))
            << "stream " << stream;
    }
    EXPECT_GT(audio_chunks, 0);

    // The practice window outlived everything done to it; the main window is gone.
    auto windows = shell.windows();
    EXPECT_FALSE(windows.contains("main"));
    ASSERT_TRUE(windows.contains("exam"));
    EXPECT_TRUE(windows.at("exam").visible);
    EXPECT_EQ(windows.at("exam").protected_from_capture, false);
    EXPECT_EQ(service.requests().size(), std::size_t{k_streams + k_transcriptions});
}

// A service that keeps its connections alive, as real ones do: answers, transcriptions and update
// checks run at once, twice over, so that later requests pick up connections that earlier ones
// left open while others are still in use. The client must never hand one connection to two
// transfers; under the sanitizers this is where that would show.
TEST_F(ConcurrentCommands, AnswersTranscriptionsAndUpdateChecksShareKeptAliveConnections) {
    constexpr int k_each = 8;
    testing::LoopbackServer kept_alive(testing::Connections::kept_alive);
    kept_alive.server().Post("/v1/chat/completions", [](const httplib::Request& request, httplib::Response& response) {
        int stream = stream_number(request.body);
        response.set_chunked_content_provider("text/event-stream", [stream](std::size_t, httplib::DataSink& sink) {
            for (int part = 1; part <= k_fragments; ++part) {
                std::string event = sse_event(fragment(stream, part));
                sink.write(event.data(), event.size());
            }
            sink.done();
            return true;
        });
    });
    kept_alive.server().Post(
        "/v1/audio/transcriptions", [](const httplib::Request& request, httplib::Response& response) {
            std::size_t bytes = request.has_file("file") ? request.get_file_value("file").content.size() : 0;
            response.set_content(nlohmann::json{{"text", "听到 " + std::to_string(bytes) + " 字节"}}.dump(),
                                 "application/json");
        });
    kept_alive.server().Get("/api/updates/linux/latest.json", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(R"({"version":"0.5.0","publishedAt":"2026-12-01","notes":[],"url":"/d/a.exe","sha256":")" +
                                 std::string(64, 'a') + R"(","size":10})",
                             "application/json");
    });
    std::string endpoint = kept_alive.url("/v1");

    for (int round = 0; round < 2; ++round) {
        std::vector<std::unique_ptr<Call>> streams, transcriptions, checks;
        for (int i = 0; i < k_each; ++i) {
            int stream = round * 100 + i;
            streams.push_back(std::make_unique<Call>(dispatcher, "chat_stream", question(stream, endpoint)));
            Json upload = audio_of(200 + i);
            upload["config"]["endpoint"] = endpoint;
            transcriptions.push_back(std::make_unique<Call>(dispatcher, "transcribe_audio", upload));
            checks.push_back(
                std::make_unique<Call>(dispatcher, "check_update", Json{{"updateBaseUrl", kept_alive.url("")}}));
        }
        for (int i = 0; i < k_each; ++i) {
            int stream = round * 100 + i;
            EXPECT_EQ(streams[i]->outcome(), Json(fragment(stream, 1) + fragment(stream, 2) + fragment(stream, 3)))
                << "stream " << stream;
            EXPECT_EQ(transcriptions[i]->outcome(), Json("听到 " + std::to_string(200 + i) + " 字节"))
                << "upload " << i;
            auto checked = checks[i]->outcome();
            ASSERT_TRUE(checked.has_value()) << checked.error();
            EXPECT_EQ(checked->at("available"), true);
            EXPECT_EQ(checked->at("manifest").at("url"), kept_alive.url("/d/a.exe"));
        }
    }
    auto deltas = deltas_by_stream();
    EXPECT_EQ(deltas.size(), std::size_t{2 * k_each});
}

// Two practice windows asked for at the same moment (a double click on two launchers): each
// opening destroys the old windows before it builds its own, so without taking turns both could
// destroy first and then both build. Whatever the order, one practice window is left.
TEST_F(ConcurrentCommands, TwoPracticeWindowsAskedTogetherLeaveOne) {
    for (int round = 0; round < 20; ++round) {
        Json size{{"captureProtection", false}, {"width", 360}, {"height", 480}};
        Call exam(dispatcher, "show_exam_window", size);
        Call interview(dispatcher, "show_interview_window", size);
        EXPECT_TRUE(exam.outcome().has_value());
        EXPECT_TRUE(interview.outcome().has_value());
        auto windows = shell.windows();
        int practice = static_cast<int>(windows.contains("exam")) + static_cast<int>(windows.contains("interview"));
        ASSERT_EQ(practice, 1) << "round " << round;
    }
}

// A service that resets connections while many answers stream: before its reply, right after the
// reply head, or after some fragments. Every request ends with the error of the moment it broke,
// whatever was broadcast stays, nothing hangs, and streams to a healthy service alongside finish.
TEST_F(ConcurrentCommands, ConnectionsResetUnderLoadFailEachStreamOnItsOwn) {
    constexpr int k_resetting = 12;
    constexpr int k_healthy = 4;
    testing::SocketServer resetting([this](const testing::SocketRequest& request) {
        int stream = stream_number(request.body);
        int fragments = stream % 4 - 1;  // -1: reset before any reply
        if (fragments < 0)
            return testing::SocketReply{};
        std::string bytes = testing::SocketServer::chunked_head("text/event-stream");
        for (int part = 1; part <= fragments; ++part)
            bytes += testing::SocketServer::chunk(sse_event(fragment(stream, part)));
        // The reset comes once the app has broadcast what it was sent, so what it must keep is known.
        auto broadcast = [this, stream, fragments] {
            testing::wait_until(
                [&] { return deltas_by_stream()[stream].size() >= static_cast<std::size_t>(fragments); });
        };
        return testing::SocketReply{.bytes = bytes, .before_end = broadcast};
    });

    std::vector<std::unique_ptr<Call>> calls;
    for (int i = 0; i < k_resetting + k_healthy; ++i) {
        std::string endpoint = i < k_resetting ? resetting.url("/v1") : service.endpoint();
        calls.push_back(std::make_unique<Call>(dispatcher, "chat_stream", question(i, endpoint)));
    }
    for (int i = 0; i < k_resetting + k_healthy; ++i) {
        auto outcome = calls[i]->outcome();
        if (i >= k_resetting) {
            EXPECT_EQ(outcome, Json(fragment(i, 1) + fragment(i, 2) + fragment(i, 3))) << "stream " << i;
            continue;
        }
        ASSERT_FALSE(outcome.has_value()) << "stream " << i;
        EXPECT_THAT(outcome.error(), StartsWith(i % 4 == 0 ? "AI 请求失败：" : "读取流式回答失败：")) << "stream " << i;
        EXPECT_THAT(outcome.error(), HasSubstr("Connection reset by peer")) << "the transfer's own reason follows";
    }

    auto deltas = deltas_by_stream();
    for (int i = 0; i < k_resetting; ++i) {
        std::vector<std::pair<std::string, bool>> sent;
        for (int part = 1; part <= i % 4 - 1; ++part)
            sent.emplace_back(fragment(i, part), part == 1);
        EXPECT_EQ(deltas[i], sent) << "stream " << i;
    }
    // The shared client still serves requests afterwards.
    EXPECT_EQ(Call(dispatcher, "chat_stream", question(99)).outcome(),
              Json(fragment(99, 1) + fragment(99, 2) + fragment(99, 3)));
}

}  // namespace
}  // namespace vireo
