#include "ai/chat_request.h"

#include <gtest/gtest.h>

namespace vireo {
namespace {

using nlohmann::json;

constexpr char k_image[] = "data:image/jpeg;base64,AAAA";

json image_part() {
    return {{"type", "image_url"}, {"image_url", {{"url", k_image}, {"detail", "high"}}}};
}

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
    json body = stream_request_body(config, std::nullopt, "vision", "q");
    EXPECT_EQ(body["model"], "vision");
    EXPECT_EQ(body["stream"], true);
    EXPECT_EQ(body["temperature"], 0.2);
    EXPECT_EQ(body["max_tokens"], 900);
    config.lowLatency = true;
    EXPECT_EQ(stream_request_body(config, std::nullopt, "text", "q")["max_tokens"], 520);
}

TEST(TestRequestBody, IsShortAndNotStreamed) {
    ApiConfig config{.model = " m ", .lowLatency = true, .systemPrompt = "ignored"};
    EXPECT_EQ(test_request_body(config).dump(),
              R"({"max_tokens":8,"messages":[{"content":"只回复 OK","role":"user"}],"model":" m ","stream":false,)"
              R"("temperature":0})");
}

}  // namespace
}  // namespace vireo
