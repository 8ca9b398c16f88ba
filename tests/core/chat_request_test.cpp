#include "ai/chat_request.h"

#include <gtest/gtest.h>

namespace vireo {
namespace {

using nlohmann::json;

constexpr char k_image[] = "data:image/jpeg;base64,AAAA";

ServiceTarget service(std::string model = "m", std::string provider = "custom") {
    return {
        .base_url = "https://x.test/v1", .host = "x.test", .model = std::move(model), .provider = std::move(provider)};
}

// The expected picture part: the data URL is passed on unchanged.
json image_part() {
    return {{"type", "image_url"}, {"image_url", {{"url", k_image}, {"detail", "high"}}}};
}

// One row of the table: the inputs and the exact messages array they must produce. A row with
// with_image set uses k_image.
struct MessageCase {
    const char* name;
    std::string system_prompt;
    bool with_image;
    std::string question;
    json messages;
};

class StreamRequestMessages : public ::testing::TestWithParam<MessageCase> {};

TEST_P(StreamRequestMessages, FollowTheSystemPromptAndImageRules) {
    const auto& c = GetParam();
    ApiConfig config{.systemPrompt = c.system_prompt};
    std::vector<std::string> images;
    if (c.with_image)
        images.push_back(k_image);
    EXPECT_EQ(stream_request_body(config, service(), images, c.question)["messages"], c.messages);
}

// The system prompt is trimmed and dropped when blank, while a typed question keeps its spaces.
// When a picture comes with a blank question, the prompt moves into the user message as its text
// and no system message is sent; if the prompt is blank too, the picture goes alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, StreamRequestMessages,
    ::testing::Values(
        MessageCase{
            "TextWithPrompt", "  简洁  ", false, " 问题 ",
            json::array({{{"role", "system"}, {"content", "简洁"}}, {{"role", "user"}, {"content", " 问题 "}}})},
        MessageCase{"BlankPromptSendsNoSystemMessage", "   ", false, "q",
                    json::array({{{"role", "user"}, {"content", "q"}}})},
        MessageCase{"ImageWithQuestion", "p", true, "q",
                    json::array({{{"role", "system"}, {"content", "p"}},
                                 {{"role", "user"},
                                  {"content", json::array({{{"type", "text"}, {"text", "q"}}, image_part()})}}})},
        MessageCase{"ImageOnlyUsesThePromptAsText", " p ", true, "  ",
                    json::array({{{"role", "user"},
                                  {"content", json::array({{{"type", "text"}, {"text", "p"}}, image_part()})}}})},
        MessageCase{"ImageWithNothingElse", "", true, "",
                    json::array({{{"role", "user"}, {"content", json::array({image_part()})}}})}),
    [](const auto& info) { return std::string(info.param.name); });

// A question over several screens: one user message, the text first, then every screen in order.
TEST(StreamRequestBody, ScreensFollowTheTextOldestFirst) {
    ApiConfig config{.systemPrompt = "p"};
    std::vector<std::string> screens{
        "data:image/jpeg;base64,AQ==", "data:image/jpeg;base64,Ag==", "data:image/jpeg;base64,Aw=="};
    json content = stream_request_body(config, service(), screens, "")["messages"].at(0)["content"];
    ASSERT_EQ(content.size(), 4u);
    EXPECT_EQ(content[0], (json{{"type", "text"}, {"text", "p"}}));
    for (std::size_t i = 0; i < screens.size(); ++i)
        EXPECT_EQ(content[i + 1]["image_url"]["url"], screens[i]);
}

TEST(StreamRequestBody, CarriesModelStreamTemperatureAndTokenLimit) {
    ApiConfig config{.model = "text", .visionModel = "vision"};
    json body = stream_request_body(config, service("vision"), {}, "q");
    EXPECT_EQ(body["model"], "vision");
    EXPECT_EQ(body["stream"], true);
    EXPECT_EQ(body["temperature"], 0.2);
    EXPECT_EQ(body["max_tokens"], 900);
    config.lowLatency = true;
    EXPECT_EQ(stream_request_body(config, service("text"), {}, "q")["max_tokens"], 520);
}

// Only a service whose preset knows the switch, for a model that has it, and only when answers
// should come fast, is asked to skip thinking; any other service gets nothing it does not know.
TEST(StreamRequestBody, AsksToSkipThinkingOnlyWhereThePresetKnowsHow) {
    struct Case {
        const char* provider;
        const char* model;
        bool low_latency;
        bool switch_sent;
    };
    for (const Case& c : {
             Case{"siliconflow", "Qwen/Qwen3-14B", true, true},
             Case{"siliconflow", "Qwen/Qwen3-30B-A3B", true, true},
             Case{"siliconflow", "Qwen/Qwen3.5-4B", true, true},
             Case{"siliconflow", "Pro/deepseek-ai/DeepSeek-V3.2", true, true},
             Case{"siliconflow", "deepseek-ai/DeepSeek-V4-Flash", true, true},
             Case{"siliconflow", "Qwen/Qwen3-14B", false, false},
             Case{"siliconflow", "Qwen/Qwen3-30B-A3B-Instruct-2507", true, false},
             Case{"siliconflow", "Qwen/Qwen3-VL-32B-Thinking", true, false},
             Case{"siliconflow", "deepseek-ai/DeepSeek-R1", true, false},
             Case{"siliconflow", "FunAudioLLM/SenseVoiceSmall", true, false},
             Case{"custom", "Qwen/Qwen3-14B", true, false},
             Case{"deepseek", "deepseek-chat", true, false},
             Case{"ollama", "qwen3:8b", true, false},
             Case{"", "Qwen/Qwen3-14B", true, false},
         }) {
        ApiConfig config{.lowLatency = c.low_latency};
        json body = stream_request_body(config, service(c.model, c.provider), {}, "q");
        EXPECT_EQ(body.contains("enable_thinking"), c.switch_sent) << c.provider << " " << c.model;
        if (c.switch_sent) {
            EXPECT_EQ(body["enable_thinking"], false);
        }
    }
}

// Services cache the start of a prompt that repeats: what stays across a conversation (the
// system prompt, then the earlier exchanges, oldest first) comes first, and what changes (this
// question with its knowledge excerpts) last, so that each follow-up starts with its predecessor's
// messages, byte for byte.
TEST(StreamRequestBody, AFollowUpStartsWithTheRequestBeforeIt) {
    ApiConfig config{.systemPrompt = "简洁回答"};
    const std::string first_question = "【资料】简历：推荐系统\n问题：介绍一下项目";
    const std::string second_question = "【资料】简历：召回模块\n问题：最大的困难是什么？";
    json first = stream_request_body(config, service(), {}, first_question)["messages"];
    json second = stream_request_body(config, service(), {}, second_question,
                                      {{"介绍一下项目", "我做了推荐系统。", "我负责召回"}})["messages"];

    ASSERT_EQ(second.size(), 5u);
    EXPECT_EQ(second[0], first[0]);
    EXPECT_EQ(second[1], (json{{"role", "user"}, {"content", "介绍一下项目"}}));
    EXPECT_EQ(second[2], (json{{"role", "assistant"}, {"content", "我做了推荐系统。"}}));
    EXPECT_EQ(second[3]["role"], "user");
    EXPECT_EQ(second[4], (json{{"role", "user"}, {"content", second_question}}));

    json third = stream_request_body(
        config, service(), {}, "问题：下一个",
        {{"介绍一下项目", "我做了推荐系统。", "我负责召回"}, {"最大的困难是什么？", "冷启动。", ""}})["messages"];
    ASSERT_EQ(third.size(), 7u);
    for (std::size_t i = 0; i + 1 < second.size(); ++i)
        EXPECT_EQ(third[i].dump(), second[i].dump()) << "message " << i << " changed between requests";
}

TEST(TestRequestBody, IsShortAndNotStreamed) {
    EXPECT_EQ(test_request_body(service(" m ", "siliconflow")).dump(),
              R"({"max_tokens":8,"messages":[{"content":"只回复 OK","role":"user"}],"model":" m ","stream":false,)"
              R"("temperature":0})");
}

}  // namespace
}  // namespace vireo
