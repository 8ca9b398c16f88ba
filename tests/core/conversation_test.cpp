#include "ai/conversation.h"

#include <gtest/gtest.h>

#include "ai/chat_request.h"

namespace vireo {
namespace {

using nlohmann::json;

Json exchange(const std::string& question, const std::string& answer) {
    return Json{{"question", question}, {"answer", answer}};
}

// Reduces a conversation to its questions, so that one comparison shows both which exchanges were
// kept and in what order.
std::vector<std::string> questions(const Conversation& conversation) {
    std::vector<std::string> found;
    for (const auto& entry : conversation)
        found.push_back(entry.question);
    return found;
}

// One refused history. The name becomes part of the test's name, so it must be unique and hold
// only letters, digits and underscores.
struct MalformedCase {
    const char* name;
    Json history;
};

class MalformedHistory : public ::testing::TestWithParam<MalformedCase> {};

// The error is the same text for each case, so a caller learns that the history is malformed but
// not which entry is.
TEST_P(MalformedHistory, IsRefusedWithTheWindowsText) {
    auto read = read_conversation(GetParam().history);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), "对话记录格式不正确。");
}

// The history must be an array, each entry an object, and question and answer must both be there
// as strings. A reply may be left out, as the first entries show, but must be text when present.
INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedHistory,
    ::testing::Values(MalformedCase{"AnObject", Json{{"question", "q"}, {"answer", "a"}}},
                      MalformedCase{"AString", Json("q")},
                      MalformedCase{"AnEntryThatIsNoObject", Json::array({exchange("q", "a"), Json("a")})},
                      MalformedCase{"WithoutAnswer", Json::array({Json{{"question", "q"}}})},
                      MalformedCase{"WithoutQuestion", Json::array({Json{{"answer", "a"}}})},
                      MalformedCase{"ANumberForAnAnswer", Json::array({Json{{"question", "q"}, {"answer", 3}}})},
                      MalformedCase{"ANullQuestion", Json::array({Json{{"question", nullptr}, {"answer", "a"}}})},
                      MalformedCase{"AReplyThatIsNoText",
                                    Json::array({Json{{"question", "q"}, {"answer", "a"}, {"reply", 1}}})}),
    [](const auto& info) { return std::string(info.param.name); });

// Entries are checked even when they would not be kept. With 25 good exchanges after it, the
// broken entry lies outside the newest twenty and still fails the whole read.
TEST(Conversation, AMalformedEntryIsRefusedEvenWhereTheBoundsWouldDropIt) {
    Json history = Json::array({Json("oldest and broken")});
    for (int i = 0; i < 25; ++i)
        history.push_back(exchange("q" + std::to_string(i), "a"));
    EXPECT_FALSE(read_conversation(history));
}

// The exchanges are q0 to q22. Keeping 20 of 23 drops q0, q1 and q2, so q3 comes first.
TEST(Conversation, KeepsTheNewestTwentyExchangesInOrder) {
    Json history = Json::array();
    for (int i = 0; i < 23; ++i)
        history.push_back(exchange("q" + std::to_string(i), "a"));
    auto read = read_conversation(history);
    ASSERT_TRUE(read);
    // Stops the test on a wrong size, since front() and back() are undefined on an empty
    // conversation.
    ASSERT_EQ(read->size(), 20u);
    EXPECT_EQ(read->front().question, "q3");
    EXPECT_EQ(read->back().question, "q22");
}

// Characters, not bytes: Chinese text takes three bytes a character.
TEST(Conversation, KeepsTheNewestExchangesWithinThirtyTwoThousandCharacters) {
    auto chinese = [](std::size_t count) {
        std::string text;
        for (std::size_t i = 0; i < count; ++i)
            text += "问";
        return text;
    };
    // Questions and answers both count. From the newest back, the sum goes 0, 16000, 31994, and
    // the oldest would bring it to 32100. Counted as bytes, the 15999-character answer alone would
    // be 47997.
    Json history = Json::array({exchange("oldest", chinese(100)), exchange(chinese(10000), chinese(5994)),
                                exchange("q", chinese(15999)), exchange("", "")});
    // 10000 + 5994 + 1 + 15999 = 31994 characters fit; the oldest's 106 more would not.
    auto read = read_conversation(history);
    ASSERT_TRUE(read);
    // The exchange with two empty texts is kept too: it costs no characters.
    EXPECT_EQ(questions(*read), (std::vector<std::string>{chinese(10000), "q", ""}));

    // A newest exchange beyond the bound on its own leaves nothing.
    auto huge = read_conversation(Json::array({exchange("q", "a"), exchange("q", chinese(32001))}));
    // Too long is not malformed: the read succeeds and is empty. The older exchange has only 2
    // characters but is not kept in place of the newest, so no gap arises in the history.
    ASSERT_TRUE(huge);
    EXPECT_TRUE(huge->empty());
}

TEST(Conversation, AnEmptyHistoryIsAnEmptyConversation) {
    auto read = read_conversation(Json::array());
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->empty());
}

TEST(ConversationMessages, SitBetweenTheSystemMessageAndTheQuestion) {
    auto conversation = read_conversation(
        Json::array({exchange("请介绍一下你最近做的项目", "我做了一个推荐系统。"),
                     Json{{"question", "截图内容"}, {"answer", "第一问选 B。"}, {"reply", "  我觉得是 C  "}},
                     Json{{"question", "q3"}, {"answer", "a3"}, {"reply", "  "}}}));
    ASSERT_TRUE(conversation);
    ApiConfig config{.systemPrompt = "简洁"};
    json messages = stream_request_body(config, ServiceTarget{.model = "m"}, {}, "【当前问题】\n第二问呢？",
                                        *conversation)["messages"];
    EXPECT_EQ(messages, json::array({
                            {{"role", "system"}, {"content", "简洁"}},
                            {{"role", "user"}, {"content", "请介绍一下你最近做的项目"}},
                            {{"role", "assistant"}, {"content", "我做了一个推荐系统。"}},
                            {{"role", "user"}, {"content", "截图内容"}},
                            {{"role", "assistant"}, {"content", "第一问选 B。"}},
                            {{"role", "user"}, {"content", "我的回答：我觉得是 C"}},
                            {{"role", "user"}, {"content", "q3"}},
                            {{"role", "assistant"}, {"content", "a3"}},
                            {{"role", "user"}, {"content", "【当前问题】\n第二问呢？"}},
                        }));
}

TEST(ConversationMessages, AScreenshotQuestionKeepsItsImageInTheLastMessageOnly) {
    Conversation conversation{{.question = "截图内容", .answer = "答案"}};
    json messages =
        stream_request_body(ApiConfig{.systemPrompt = "p"}, ServiceTarget{.model = "m"},
                            std::vector<std::string>{"data:image/jpeg;base64,AAAA"}, "", conversation)["messages"];
    ASSERT_EQ(messages.size(), 3u) << "image-only: no system message, the prompt asks";
    EXPECT_EQ(messages[0], json({{"role", "user"}, {"content", "截图内容"}}));
    EXPECT_EQ(messages[1], json({{"role", "assistant"}, {"content", "答案"}}));
    EXPECT_EQ(messages[2]["content"].size(), 2u);
    EXPECT_EQ(messages[2]["content"][1]["type"], "image_url");
}

}  // namespace
}  // namespace vireo
