// The window's conversation and listening options as the page sends them through the command table:
// earlier exchanges in front of a question, transcription hints, and the microphone.

#include <future>
#include <memory>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../support/fake_ai_service.h"
#include "../support/fake_capture.h"
#include "../support/memory_secret_store.h"
#include "../support/recording_browser_opener.h"
#include "../support/wait.h"
#include "ai/system_audio.h"
#include "app/dispatcher.h"
#include "shell/fake_shell.h"
#include "util/base64.h"

namespace vireo {
namespace {

using ::testing::ElementsAre;
using ::testing::StartsWith;

// Builds one server-sent event; the blank line at the end is what closes it. Content "a" gives
// data: {"choices":[{"delta":{"content":"a"}}]}.
std::string sse_event(const std::string& content) {
    return "data: " + nlohmann::json{{"choices", {{{"delta", {{"content", content}}}}}}}.dump() + "\n\n";
}

class ConversationCommands : public ::testing::Test {
protected:
    ConversationCommands() {
        secrets.put("VireoAI", "sk-conversation");
        shell.add_window("main");
        // The path alone picks the reply. The chat answer is a single fragment with no closing
        // [DONE] event, so the end of the body has to finish the stream.
        service.respond([](const testing::RecordedRequest& request) -> testing::ScriptedReply {
            if (request.path.ends_with("/audio/transcriptions"))
                return {.content_type = "application/json", .chunks = {R"({"text":"听到了"})"}};
            return {.chunks = {sse_event("好的。")}};
        });
    }
    // Runs before any member is destroyed, so a capture left going by a failed ASSERT is stopped
    // while the state, shell and audio fake still exist. The result is dropped because most tests
    // never start one.
    ~ConversationCommands() override { (void)stop_system_audio_capture(states.audio_capture); }

    Json config() const {
        return {{"endpoint", service.endpoint()}, {"model", "text-model"}, {"visionModel", "vision-model"},
                {"sttModel", "stt-model"},        {"lowLatency", false},   {"systemPrompt", "简洁"}};
    }

    // Sends one command and blocks until its reply. The callback shares ownership of the promise,
    // so a reply that comes after the wait has timed out still has somewhere to go.
    CommandOutcome run(std::string_view name, Json args) {
        auto replied = std::make_shared<std::promise<CommandOutcome>>();
        auto reply = replied->get_future();
        if (!dispatcher.dispatch(name, std::move(args),
                                 [replied](CommandOutcome outcome) { replied->set_value(std::move(outcome)); }))
            return std::unexpected(std::string("unknown command"));
        if (reply.wait_for(testing::k_hang_bound) != std::future_status::ready)
            return std::unexpected(std::string("no reply: the command hangs"));
        return reply.get();
    }

    // The messages of the only chat request the service saw.
    nlohmann::json sent_messages() const {
        auto requests = service.requests();
        EXPECT_EQ(requests.size(), 1u);
        // A failed EXPECT does not leave the function, so the empty case needs its own guard
        // before back().
        return requests.empty() ? nlohmann::json() : nlohmann::json::parse(requests.back().body).at("messages");
    }

    testing::FakeAiService service;
    FakeShell shell;
    ManagedStates states;
    testing::MemorySecretStore secrets;
    testing::FakeScreenCapture screen;
    testing::FakeTextRecognition text;
    testing::FakeAudioCapture audio;
    testing::RecordingBrowserOpener browser;
    TaskPool pool{4};
    CommandContext context{shell, states, secrets, screen, text, audio, browser};
    Dispatcher dispatcher{command_table(), context, pool};
};

TEST_F(ConversationCommands, AFollowUpQuestionCarriesTheEarlierExchanges) {
    Json history = Json::array({Json{{"question", "请介绍一下你最近做的项目"}, {"answer", "我做了一个推荐系统。"}}});
    auto answer = run("chat_stream",
                      {{"config", config()}, {"question", "这个项目里你遇到的最大困难是什么？"}, {"history", history}});
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(*answer, "好的。");
    EXPECT_EQ(sent_messages(), nlohmann::json::array({
                                   {{"role", "system"}, {"content", "简洁"}},
                                   {{"role", "user"}, {"content", "请介绍一下你最近做的项目"}},
                                   {{"role", "assistant"}, {"content", "我做了一个推荐系统。"}},
                                   {{"role", "user"}, {"content", "这个项目里你遇到的最大困难是什么？"}},
                               }));
}

TEST_F(ConversationCommands, WithoutHistoryTheQuestionStandsAlone) {
    Json absent{{"config", config()}, {"question", "q"}};
    Json null_history = absent;
    null_history["history"] = nullptr;
    Json empty_history = absent;
    empty_history["history"] = Json::array();
    // Leaving the key out, null and an empty array must all mean no history: two messages, the
    // system prompt and the question.
    for (const Json& args : {absent, null_history, empty_history}) {
        ASSERT_TRUE(run("chat_stream", args));
        // Requests pile up over the loop, so the latest one is read here; sent_messages() accepts
        // only a single request.
        auto messages = nlohmann::json::parse(service.requests().back().body).at("messages");
        EXPECT_EQ(messages.size(), 2u) << args.dump();
    }
}

TEST_F(ConversationCommands, AMalformedHistoryIsRefusedBeforeTheScreenIsTaken) {
    // This exchange lacks its answer.
    Json history = Json::array({Json{{"question", "截图内容"}}});
    auto asked = run("capture_and_stream", {{"config", config()}, {"prompt", ""}, {"history", history}});
    ASSERT_FALSE(asked);
    EXPECT_EQ(asked.error(), "对话记录格式不正确。");
    // Zero captures shows that the history is checked before the screen is read, not merely before
    // sending.
    EXPECT_EQ(screen.captures, 0);
    // Here the history is a string where an array is expected, and the other command must give the
    // same error.
    auto typed = run("chat_stream", {{"config", config()}, {"question", "q"}, {"history", "第一问"}});
    ASSERT_FALSE(typed);
    EXPECT_EQ(typed.error(), "对话记录格式不正确。");
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(ConversationCommands, AScreenshotFollowUpCarriesTheHistoryBeforeThePicture) {
    // Two pixels of four bytes make a stride of 8, and two rows make the 16 bytes.
    screen.next = Image{.width = 2, .height = 2, .stride = 8, .pixels = std::vector<std::uint8_t>(16, 200)};
    Json history = Json::array({Json{{"question", "截图内容"}, {"answer", "选 B。"}}});
    ASSERT_TRUE(run("capture_and_stream", {{"config", config()}, {"prompt", "第二问"}, {"history", history}}));
    auto messages = sent_messages();
    // System prompt, earlier question, earlier answer, then the new question, whose content is an
    // array with the text ahead of the picture. The old exchange is sent as text only.
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_EQ(messages[1], nlohmann::json({{"role", "user"}, {"content", "截图内容"}}));
    EXPECT_EQ(messages[2], nlohmann::json({{"role", "assistant"}, {"content", "选 B。"}}));
    EXPECT_EQ(messages[3]["content"][0]["text"], "第二问");
    EXPECT_EQ(messages[3]["content"][1]["type"], "image_url");
}

// What the screenshot commands take beside the configuration is read by key and type before
// anything leaves the screen.
TEST_F(ConversationCommands, ScreenArgumentsOfTheWrongShapeAreRefusedBeforeTheCapture) {
    struct Case {
        const char* command;
        Json extra;
    };
    for (const Case& c :
         {Case{"capture_and_stream", {{"images", "data:image/jpeg;base64,/9j/"}}},
          Case{"capture_and_stream", {{"images", Json::array({1})}}}, Case{"capture_and_stream", {{"monitor", 2}}},
          Case{"capture_and_stream", {{"monitor", ""}}}, Case{"capture_screenshot", {{"monitor", Json::array()}}}}) {
        Json args = c.extra;
        if (std::string_view(c.command) == "capture_and_stream") {
            args["config"] = config();
            args["prompt"] = "";
        }
        auto outcome = run(c.command, args);
        EXPECT_FALSE(outcome) << c.command << " " << c.extra.dump();
    }
    EXPECT_EQ(screen.captures, 0);
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(ConversationCommands, TheScreenshotCommandsPhotographTheMonitorNamed) {
    screen.monitor_list = std::vector<DisplayMonitor>{
        {.name = "A", .width = 800, .height = 600, .primary = true},
        {.name = "B", .x = 800, .width = 800, .height = 600},
    };
    screen.next = Image{.width = 2, .height = 2, .stride = 8, .pixels = std::vector<std::uint8_t>(16, 200)};
    auto shot = run("capture_screenshot", {{"monitor", "B"}});
    ASSERT_TRUE(shot) << shot.error();
    EXPECT_TRUE(shot->get<std::string>().starts_with("data:image/jpeg;base64,"));
    ASSERT_TRUE(run("capture_and_stream", {{"config", config()}, {"prompt", ""}, {"monitor", "primary"}}));
    ASSERT_EQ(screen.captured.size(), 2u);
    EXPECT_EQ(screen.captured[0].name, "B");
    EXPECT_EQ(screen.captured[1].name, "A");
    auto listed = run("list_monitors", Json::object());
    ASSERT_TRUE(listed);
    EXPECT_EQ(*listed, Json::parse(R"([{"name":"A","x":0,"y":0,"width":800,"height":600,"primary":true},
                                       {"name":"B","x":800,"y":0,"width":800,"height":600,"primary":false}])"));
}

TEST_F(ConversationCommands, TranscriptionSendsLanguageAndPromptOnlyWhenGiven) {
    std::string wav = base64_encode(std::vector<std::uint8_t>(100, 0x55));
    struct Case {
        // Arguments merged over the basic ones, and the form fields they must add.
        Json extra;
        std::vector<std::pair<std::string, std::string>> fields;  // after model and file
    };
    // Empty, whitespace-only and null hints count as not given. With both hints present, language
    // comes before prompt, so the last case expects four parts.
    std::vector<Case> cases = {
        {Json::object(), {}},
        {Json{{"language", ""}, {"prompt", "  "}}, {}},
        {Json{{"language", nullptr}, {"prompt", nullptr}}, {}},
        {Json{{"language", "zh"}}, {{"language", "zh"}}},
        {Json{{"prompt", "王小明 清华大学 Kubernetes"}}, {{"prompt", "王小明 清华大学 Kubernetes"}}},
        {Json{{"language", "en"}, {"prompt", "Vireo"}}, {{"language", "en"}, {"prompt", "Vireo"}}},
    };
    for (const auto& c : cases) {
        Json args{{"config", config()}, {"wavBase64", wav}};
        args.update(c.extra);
        ASSERT_EQ(run("transcribe_audio", args), Json("听到了")) << args.dump();
        auto parts = service.requests().back().parts;
        ASSERT_EQ(parts.size(), 2 + c.fields.size()) << c.extra.dump();
        EXPECT_EQ(parts[0].name, "model");
        EXPECT_EQ(parts[1].name, "file");
        for (std::size_t i = 0; i < c.fields.size(); ++i) {
            EXPECT_EQ(parts[2 + i].name, c.fields[i].first);
            EXPECT_EQ(parts[2 + i].content, c.fields[i].second);
            // An empty file name marks the hint as a plain form field and not an upload.
            EXPECT_EQ(parts[2 + i].file_name, "");
        }
    }
    // A value of the wrong type is not treated as absent: the command fails and names the
    // argument.
    auto wrong = run("transcribe_audio", {{"config", config()}, {"wavBase64", wav}, {"language", 7}});
    ASSERT_FALSE(wrong);
    EXPECT_THAT(wrong.error(), StartsWith("invalid args `language`"));
}

TEST_F(ConversationCommands, TheMicrophoneIsRecordedOnlyWhenAskedFor) {
    ASSERT_EQ(run("start_system_audio_capture", Json::object()), Json(nullptr));
    // The reply to the start command does not prove that the source is open yet, so the count is
    // polled.
    ASSERT_TRUE(testing::wait_until([&] { return audio.opens() == 1; }));
    EXPECT_FALSE(audio.last_sources().microphone);
    ASSERT_EQ(run("stop_system_audio_capture", Json::object()), Json(nullptr));

    ASSERT_EQ(run("start_system_audio_capture", Json{{"microphone", true}}), Json(nullptr));
    // Waiting for the second open makes sure that last_sources() describes this start and not the
    // previous one.
    ASSERT_TRUE(testing::wait_until([&] { return audio.opens() == 2; }));
    EXPECT_TRUE(audio.last_sources().microphone);
    ASSERT_EQ(run("stop_system_audio_capture", Json::object()), Json(nullptr));

    // Only a JSON boolean will do; the text "yes" is refused.
    auto wrong = run("start_system_audio_capture", Json{{"microphone", "yes"}});
    ASSERT_FALSE(wrong);
    EXPECT_THAT(wrong.error(), StartsWith("invalid args `microphone`"));
}

}  // namespace
}  // namespace vireo
