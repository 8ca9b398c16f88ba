/*
 * Pins down how answer text is taken out of a service's JSON, at three levels: one line of a
 * stream, one JSON value, and one complete reply. The first three suites are tables whose rows
 * pair an input with the expected optional text, and the last test feeds extremely deep input to
 * the stream and reply readers. The difference between no text and an empty or blank text runs
 * through the tables, because it decides whether the search goes on.
 */
#include "ai/answer_text.h"

#include <gtest/gtest.h>

namespace vireo {
namespace {

struct LineCase {
    // Becomes part of the generated test name, so it has to be unique within its table and made of
    // characters GoogleTest accepts there.
    const char* name;
    std::string line;
    // nullopt means that the line adds nothing to the answer. White space is a fragment in its own
    // right: dropping " " or a line break would run streamed words or lines together.
    std::optional<std::string> fragment;
};

class ParseStreamLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(ParseStreamLine, YieldsTheFragmentOfOneLine) {
    // Compares whole optionals, so an empty string returned in place of nullopt fails the row.
    EXPECT_EQ(parse_stream_line(GetParam().line), GetParam().fragment);
}

// In the raw literals a \n is a JSON escape that the parser turns into a line break, while the
// SurroundingWhiteSpace row uses an ordinary literal to get a real carriage return at the end. An
// empty delta does not end the search: with "" in the delta and "m" in the message, the result is
// "m". A blank complete message, unlike a blank delta, gives nothing.
INSTANTIATE_TEST_SUITE_P(
    Lines, ParseStreamLine,
    ::testing::Values(
        LineCase{"ChatDelta", R"(data: {"choices":[{"delta":{"content":"你好"}}]})", "你好"},
        LineCase{"NoSpaceAfterData", R"(data:{"choices":[{"delta":{"content":"a"}}]})", "a"},
        LineCase{"SurroundingWhiteSpace", "  data: {\"choices\":[{\"delta\":{\"content\":\"a\"}}]}  \r", "a"},
        LineCase{"SpaceFragmentIsKept", R"(data: {"choices":[{"delta":{"content":" "}}]})", " "},
        LineCase{"LineBreakFragmentIsKept", R"(data: {"choices":[{"delta":{"content":"\n"}}]})", "\n"},
        LineCase{"RoleOnlyEventHasNoFragment", R"(data: {"choices":[{"delta":{"role":"assistant","content":""}}]})",
                 std::nullopt},
        LineCase{"NullContentWithReasoning",
                 R"(data: {"choices":[{"delta":{"content":null,"reasoning_content":"思考"}}]})", std::nullopt},
        LineCase{"ContentPartsAreJoined",
                 R"(data: {"choices":[{"delta":{"content":[{"type":"text","text":"a"},{"type":"x"},"b"]}}]})", "ab"},
        LineCase{"WrappedInData", R"(data: {"data":{"choices":[{"delta":{"content":"w"}}]}})", "w"},
        LineCase{"ResponsesDelta", R"(data: {"type":"response.output_text.delta","delta":"r"})", "r"},
        LineCase{"OutputText", R"({"output_text":"o"})", "o"},
        LineCase{"BareCompactReplyUsesMessage", R"({"choices":[{"message":{"content":"完整"}}]})", "完整"},
        LineCase{"EmptyDeltaFallsToMessage", R"({"choices":[{"delta":{"content":""},"message":{"content":"m"}}]})",
                 "m"},
        LineCase{"BlankMessageGivesNothing", R"({"choices":[{"message":{"content":"  "}}]})", std::nullopt},
        LineCase{"Done", "data: [DONE]", std::nullopt}, LineCase{"DoneWithoutSpace", "data:[DONE]", std::nullopt},
        LineCase{"Comment", ": keep-alive", std::nullopt}, LineCase{"EventField", "event: message", std::nullopt},
        LineCase{"IdField", "id: 7", std::nullopt}, LineCase{"Empty", "", std::nullopt},
        LineCase{"EmptyData", "data:", std::nullopt}, LineCase{"NotJson", "data: hello", std::nullopt},
        LineCase{"NumberContent", R"(data: {"choices":[{"delta":{"content":5}}]})", std::nullopt},
        LineCase{"ObjectWithValue", R"(data: {"delta":{"value":"v"}})", "v"}),
    [](const auto& info) { return std::string(info.param.name); });

// Shared by the ExtractText and MessageText tables; the JSON is kept as text and parsed in the
// test body.
struct TextCase {
    const char* name;
    const char* json;
    std::optional<std::string> text;
};

class ExtractText : public ::testing::TestWithParam<TextCase> {};

TEST_P(ExtractText, ReadsTheTextOfAValue) {
    EXPECT_EQ(extract_text(nlohmann::json::parse(GetParam().json)), GetParam().text);
}

// Arrays join the texts of their items in order and skip items without one, so ["a", {"text":
// "b"}, 3, null, ["c"]] gives "abc". An array counts as a text even when nothing in it does, hence
// "" for [1, null]. In an object, text is tried before content, and a member that gives no text
// lets the next one speak: {"a": 1} under text falls through, whereas [] under text gives "" and
// wins.
INSTANTIATE_TEST_SUITE_P(
    Values, ExtractText,
    ::testing::Values(
        TextCase{"String", R"("x")", "x"}, TextCase{"EmptyString", R"("")", ""},
        TextCase{"Array", R"(["a", {"text": "b"}, 3, null, ["c"]])", "abc"},
        TextCase{"ArrayWithoutText", R"([1, null])", ""},
        TextCase{"TextBeforeContent", R"({"content": "c", "text": "t"})", "t"},
        TextCase{"ContentWhenTextGivesNothing", R"({"text": 1, "content": "c"})", "c"},
        TextCase{"Value", R"({"value": "v"})", "v"},
        TextCase{"MemberWithoutTextFallsThrough", R"({"text": {"a": 1}, "content": ["x", {"value": "y"}]})", "xy"},
        TextCase{"EmptyArrayIsATextAndWins", R"({"text": [], "content": "c"})", ""},
        TextCase{"NestedMixture", R"([[], {"text": [{"b": 1}, "a"]}, [{"content": {"text": "b"}}], 0])", "ab"},
        TextCase{"OtherObject", R"({"a": "b"})", std::nullopt}, TextCase{"Number", "1", std::nullopt},
        TextCase{"Boolean", "true", std::nullopt}, TextCase{"Null", "null", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

class MessageText : public ::testing::TestWithParam<TextCase> {};

TEST_P(MessageText, FirstPointerWithTextDecides) {
    EXPECT_EQ(message_text(nlohmann::json::parse(GetParam().json)), GetParam().text);
}

// The first place that holds a text settles the result, and that text is returned untrimmed, as "
// OK " shows. Null is no text, so the walk moves on and finds "later"; " " is a text, so the walk
// stops there, and being blank it yields nullopt.
INSTANTIATE_TEST_SUITE_P(
    Replies, MessageText,
    ::testing::Values(
        TextCase{"ChatCompletion", R"({"choices":[{"message":{"role":"assistant","content":" OK "}}]})", " OK "},
        TextCase{"LegacyCompletion", R"({"choices":[{"text":"t"}]})", "t"},
        TextCase{"Responses", R"({"output_text":"o"})", "o"},
        TextCase{"NestedResponse", R"({"response":{"output_text":"n"}})", "n"},
        TextCase{"Wrapped", R"({"data":{"choices":[{"message":{"content":"w"}}]}})", "w"},
        TextCase{"WrappedText", R"({"data":{"choices":[{"text":"wt"}]}})", "wt"},
        TextCase{"OutputArray", R"({"output":[{"content":[{"type":"output_text","text":"x"}]}]})", "x"},
        TextCase{"BlankStopsTheWalk", R"({"choices":[{"message":{"content":" "}}],"output_text":"later"})",
                 std::nullopt},
        TextCase{"NullIsSkipped", R"({"choices":[{"message":{"content":null}}],"output_text":"later"})", "later"},
        TextCase{"Nothing", R"({"id":"x"})", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// The service decides how deeply its reply nests; no depth may bring the reader down.
TEST(AnswerText, DeepNestingIsReadWithoutExhaustingTheStack) {
    // Deep enough that a reader calling itself once per level would be likely to run out of stack.
    // Both shapes are tried: nested arrays in a stream line, then nested objects in a complete
    // reply.
    constexpr std::size_t depth = 100000;
    std::string line = "data: {\"delta\":" + std::string(depth, '[') + "\"深\"" + std::string(depth, ']') + "}";
    EXPECT_EQ(parse_stream_line(line), "深");

    std::string reply = "{\"output\":";
    for (std::size_t i = 0; i < depth; ++i)
        reply += "{\"content\":";
    // One closing brace for each "content" object and one more for the outer "output" object. With
    // a depth of 2 the text would be {"output":{"content":{"content":"底"}}}, which ends in three
    // braces.
    reply += "\"底\"" + std::string(depth + 1, '}');
    EXPECT_EQ(message_text(nlohmann::json::parse(reply)), "底");
}

}  // namespace
}  // namespace vireo
