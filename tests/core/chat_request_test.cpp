/*
 * Checks the JSON bodies built for chat requests, without any network. stream_request_body
 * combines the configuration, an optional picture, the chosen model, the question and earlier
 * exchanges; the tests look first at its messages, then at its scalar fields, then at how a
 * conversation grows from one request to the next. test_request_body builds the small fixed
 * request and is compared as a whole.
 */
#include "ai/chat_request.h"

#include <gtest/gtest.h>

namespace vireo {
namespace {

using nlohmann::json;

constexpr char k_image[] = "data:image/jpeg;base64,AAAA";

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
    std::optional<std::string> image = c.with_image ? std::optional<std::string>(k_image) : std::nullopt;
    EXPECT_EQ(stream_request_body(config, image, "m", c.question)["messages"], c.messages);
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

TEST(StreamRequestBody, CarriesModelStreamTemperatureAndTokenLimit) {
    ApiConfig config{.model = "text", .visionModel = "vision"};
    // The model argument decides, not the picture: "vision" is sent although no image is given.
    json body = stream_request_body(config, std::nullopt, "vision", "q");
    EXPECT_EQ(body["model"], "vision");
    EXPECT_EQ(body["stream"], true);
    EXPECT_EQ(body["temperature"], 0.2);
    EXPECT_EQ(body["max_tokens"], 900);
    config.lowLatency = true;
    EXPECT_EQ(stream_request_body(config, std::nullopt, "text", "q")["max_tokens"], 520);
}

// Services cache the start of a prompt that repeats: what stays across a conversation (the
// system prompt, then the earlier exchanges, oldest first) comes first, and what changes (this
// question with its knowledge excerpts) last, so that each follow-up starts with its predecessor's
// messages, byte for byte.
TEST(StreamRequestBody, AFollowUpStartsWithTheRequestBeforeIt) {
    ApiConfig config{.systemPrompt = "简洁回答"};
    const std::string first_question = "【资料】简历：推荐系统\n问题：介绍一下项目";
    const std::string second_question = "【资料】简历：召回模块\n问题：最大的困难是什么？";
    json first = stream_request_body(config, std::nullopt, "m", first_question)["messages"];
    json second = stream_request_body(config, std::nullopt, "m", second_question,
                                      {{"介绍一下项目", "我做了推荐系统。", "我负责召回"}})["messages"];

    // Five messages: the system prompt, three from the earlier exchange, whose third string adds a
    // user message of its own, and the new question.
    ASSERT_EQ(second.size(), 5u);
    EXPECT_EQ(second[0], first[0]);
    EXPECT_EQ(second[1], (json{{"role", "user"}, {"content", "介绍一下项目"}}));
    EXPECT_EQ(second[2], (json{{"role", "assistant"}, {"content", "我做了推荐系统。"}}));
    EXPECT_EQ(second[3]["role"], "user");
    EXPECT_EQ(second[4], (json{{"role", "user"}, {"content", second_question}}));

    // The second exchange has an empty third string and so adds only two messages: 1 + 3 + 2 + 1 =
    // 7.
    json third = stream_request_body(
        config, std::nullopt, "m", "问题：下一个",
        {{"介绍一下项目", "我做了推荐系统。", "我负责召回"}, {"最大的困难是什么？", "冷启动。", ""}})["messages"];
    ASSERT_EQ(third.size(), 7u);
    // The last message of the second request is left out, because it carried excerpts and the
    // history holds the bare question.
    for (std::size_t i = 0; i + 1 < second.size(); ++i)
        EXPECT_EQ(third[i].dump(), second[i].dump()) << "message " << i << " changed between requests";
}

TEST(TestRequestBody, IsShortAndNotStreamed) {
    ApiConfig config{.model = " m ", .lowLatency = true, .systemPrompt = "ignored"};
    // The dump lists keys alphabetically. The low-latency flag and the system prompt leave no
    // trace in it, and the model name is not trimmed.
    EXPECT_EQ(test_request_body(config).dump(),
              R"({"max_tokens":8,"messages":[{"content":"只回复 OK","role":"user"}],"model":" m ","stream":false,)"
              R"("temperature":0})");
}

}  // namespace
}  // namespace vireo
