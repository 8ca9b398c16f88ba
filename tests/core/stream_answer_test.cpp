/*
 * Runs chat_stream, stream_answer and test_api against a fake service on loopback and compares
 * three things: the returned text or error, the delta events the fake shell recorded, and the
 * requests the service received. The fixture owns the service, the secret store and the shell that
 * these calls share. A test that needs a reply scripts it before it asks, and one that needs other
 * timeouts, keys or a stop flag builds its own AiServices around the same shell. Events pile up in
 * the shell over a whole test, so a second answer is checked together with the first.
 */
#include "ai/stream_answer.h"

#include <chrono>
#include <future>
#include <memory>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../support/expected_text.h"
#include "../support/fake_ai_service.h"
#include "../support/memory_secret_store.h"
#include "../support/wait.h"
#include "shell/fake_shell.h"

namespace vireo {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using Delta = std::pair<std::string, bool>;

// Expected when the reply ends without readable text, even if blank fragments were already
// broadcast.
constexpr char k_no_text[] = "接口已连接，但没有返回可读取的文本内容。请确认它兼容 OpenAI Chat Completions 流式格式。";

// A short whole-request timeout, for the test of a stall only: every other test uses the
// process's client, whose timeouts a slow machine never reaches.
std::expected<std::shared_ptr<const HttpClient>, std::string> impatient_client() {
    // Created on the first call and shared afterwards; the static holds the whole expected, so a
    // failed creation would be returned each time too.
    static const auto client = HttpClient::create({.connect_timeout = 1s, .request_timeout = 600ms});
    return client;
}

// Builds one server-sent event, ended by its blank line: event("x") gives data:
// {"choices":[{"delta":{"content":"x"}}]}. The number of braces matters, because nlohmann::json
// turns a list of string-keyed pairs into an object and other lists into an array.
std::string event(const std::string& content) {
    return "data: " + nlohmann::json{{"choices", {{{"delta", {{"content", content}}}}}}}.dump() + "\n\n";
}

class StreamAnswerTest : public ::testing::Test {
protected:
    // Stored without an endpoint, this key goes with requests to the service named in config().
    // Tests of a keyless setup use a store of their own instead.
    StreamAnswerTest() { secrets.put("VireoAI", "sk-test-key"); }

    // The endpoint carries a suffix and a trailing slash on purpose: requests built from it must
    // still arrive at /v1/chat/completions, so the reduction to the service root is exercised
    // along the way.
    ApiConfig config() const {
        return {.endpoint = service.endpoint() + "/chat/completions/",
                .model = "text-model",
                .visionModel = "vision-model",
                .sttModel = "stt-model",
                .systemPrompt = "简洁回答"};
    }
    AiServices services() { return {.shell = shell, .secrets = secrets}; }

    std::expected<std::string, std::string> ask(const std::string& question = "什么是 TCP？") {
        return chat_stream(services(), config(), question);
    }

    // Returns the recorded fragments of one event name in order, each with its reset flag, which
    // tells the page to start afresh instead of appending.
    std::vector<Delta> deltas(std::string_view event = "ai-answer-delta") const {
        std::vector<Delta> seen;
        for (const auto& [name, payload] : shell.events()) {
            // Checked for every recorded event, not just the wanted name, so an unexpected kind of
            // event fails whichever test calls this.
            EXPECT_TRUE(name == "ai-answer-delta" || name == "ai-reasoning-delta") << name;
            if (name == event)
                seen.emplace_back(payload.at("delta").get<std::string>(), payload.at("reset").get<bool>());
        }
        return seen;
    }

    testing::FakeAiService service;
    testing::MemorySecretStore secrets;
    FakeShell shell;
};

// The chunks say how the body is cut on its way, the deltas which answer events must come out. The
// two need not match one to one, since a line may span several chunks and a chunk may hold no
// text.
struct ReplyCase {
    const char* name;
    std::vector<std::string> chunks;
    std::vector<Delta> deltas;
    std::string result;  // or the error when `fails`
    bool fails = false;
};

class StreamReplies : public StreamAnswerTest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(StreamReplies, BroadcastFragmentsAndReturnTheAnswer) {
    const auto& c = GetParam();
    service.reply({.chunks = c.chunks, .pause = 2ms});
    auto answer = ask();
    // On an unexpected failure the error text takes the place of the answer, so the mismatch shows
    // why the call failed.
    if (c.fails)
        EXPECT_EQ(error_of(answer), c.result);
    else
        EXPECT_EQ(answer.value_or("error: " + error_of(answer)), c.result);
    // Compared after failures as well: an error in mid-stream does not take back what the windows
    // have already been sent.
    EXPECT_EQ(deltas(), c.deltas);
}

// No single line of this reply is a complete JSON document, so its text can only be found by
// parsing the body as a whole. The blanks around the content stay in the fragment and are trimmed
// from the result.
const std::string k_pretty_reply = R"({
  "id": "chatcmpl-1",
  "choices": [
    {
      "message": {"role": "assistant", "content": " 完整的回答 "}
    }
  ]
})";

// An empty content sends nothing and leaves the reset to the first real fragment. In the
// three-byte split the second event's text starts at byte 94, so the cuts at 96 and 99 fall inside
// its characters. The CRLF row parts a \r from its \n. In the invalid-bytes row \xFF and the
// truncated pair \xE4\xBD each become one U+FFFD; the expected literal is broken before the b
// because a hex escape would swallow it. An error event ends the answer, so later fragments are
// neither sent nor returned, while text after [DONE] still counts.
INSTANTIATE_TEST_SUITE_P(
    Shapes, StreamReplies,
    ::testing::Values(
        ReplyCase{"ChatCompletionsStream",
                  {"data: {\"choices\":[{\"delta\":{\"role\":\"assistant\",\"content\":\"\"}}]}\n\n", event("三次"),
                   event("握手"), event("。"), "data: [DONE]\n\n"},
                  {{"三次", true}, {"握手", false}, {"。", false}},
                  "三次握手。"},
        ReplyCase{"SplitEveryThreeBytesThroughCharacters",
                  testing::split_every(event("你好，") + event("世界") + "data: [DONE]\n\n", 3),
                  {{"你好，", true}, {"世界", false}},
                  "你好，世界"},
        ReplyCase{"CrLfLines",
                  {"data: {\"choices\":[{\"delta\":{\"content\":\"a\"}}]}\r\n\r\n",
                   "data: {\"choices\":[{\"delta\":{\"content\":\"b\"}}]}\r", "\n\r\ndata: [DONE]\r\n\r\n"},
                  {{"a", true}, {"b", false}},
                  "ab"},
        ReplyCase{"DoneEndsNothing",
                  {event("before"), "data: [DONE]\n\n", event(" after")},
                  {{"before", true}, {" after", false}},
                  "before after"},
        ReplyCase{"CommentsAndOtherFieldsAreSkipped",
                  {": ping\n\n", "event: message\nid: 1\n", event("x"), "retry: 10\n\n"},
                  {{"x", true}},
                  "x"},
        ReplyCase{"SpaceFragmentsAreSentButTheResultIsTrimmed",
                  {event(" "), event("词"), event(" ")},
                  {{" ", true}, {"词", false}, {" ", false}},
                  "词"},
        ReplyCase{
            "LastLineWithoutLineFeed", {event("a"), "data: {\"delta\":\"b\"}"}, {{"a", true}, {"b", false}}, "ab"},
        ReplyCase{"CompactJsonReply",
                  {R"({"choices":[{"message":{"role":"assistant","content":"整段回答"}}]})"},
                  {{"整段回答", true}},
                  "整段回答"},
        ReplyCase{"PrettyJsonReplyThroughTheFallback", {k_pretty_reply}, {{" 完整的回答 ", true}}, "完整的回答"},
        ReplyCase{
            "ContentPartsAndReasoningOnlyEvents",
            {"data: {\"choices\":[{\"delta\":{\"content\":null,\"reasoning_content\":\"想\"}}]}\n",
             "data: {\"choices\":[{\"delta\":{\"content\":[{\"type\":\"text\",\"text\":\"甲\"},{\"text\":\"乙\"}]}}"
             "]}\n"},
            {{"甲乙", true}},
            "甲乙"},
        ReplyCase{"InvalidBytesBecomeReplacementCharacters",
                  {"data: {\"delta\":\"a\xFF", "b\xE4\xBD\"}\n"},
                  {{"a\xEF\xBF\xBD"
                    "b\xEF\xBF\xBD",
                    true}},
                  "a\xEF\xBF\xBD"
                  "b\xEF\xBF\xBD"},
        ReplyCase{"ErrorEventAfterFragmentsEndsTheAnswer",
                  {event("半"), "data: {\"error\":{\"message\":\"额度不足\",\"type\":\"quota\"}}\n\n", event("后")},
                  {{"半", true}},
                  "AI 接口返回错误：额度不足",
                  true},
        ReplyCase{"ErrorEventAsText",
                  {"event: error\n", "data: {\"error\":\"model not found\"}\n\n"},
                  {},
                  "AI 接口返回错误：model not found",
                  true},
        ReplyCase{"ErrorEventWithoutMessageShowsTheReport",
                  {"data: {\"error\":{\"code\":401}}\n\n"},
                  {},
                  "AI 接口返回错误：{\"code\":401}",
                  true},
        ReplyCase{"PrettyErrorReplyThroughTheFallback",
                  {"{\n  \"error\": {\n    \"message\": \"Invalid API key\"\n  }\n}"},
                  {},
                  "AI 接口返回错误：Invalid API key",
                  true},
        ReplyCase{"NullErrorBesideTextIsNoError",
                  {"data: {\"choices\":[{\"delta\":{\"content\":\"好\"}}],\"error\":null}\n\n"},
                  {{"好", true}},
                  "好"},
        ReplyCase{"EmptyBody", {}, {}, k_no_text, true},
        ReplyCase{"OnlyDone", {"data: [DONE]\n\n"}, {}, k_no_text, true},
        ReplyCase{"OnlyBlankText", {event("  ")}, {{"  ", true}}, k_no_text, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StreamAnswerTest, SendsTheStreamedRequestWithTheBearerKey) {
    service.reply_sse({event("ok")});
    ASSERT_EQ(ask("  问题 "), "ok");
    auto requests = service.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/v1/chat/completions");
    EXPECT_EQ(requests[0].authorization, "Bearer sk-test-key");
    EXPECT_EQ(requests[0].content_type, "application/json");
    auto body = nlohmann::json::parse(requests[0].body);
    EXPECT_EQ(body["model"], "text-model");
    EXPECT_EQ(body["stream"], true);
    EXPECT_EQ(body["messages"][0]["content"], "简洁回答");
    // The question is sent with its surrounding spaces intact; blanks matter only for deciding
    // whether there is a question at all.
    EXPECT_EQ(body["messages"][1]["content"], "  问题 ");
}

TEST_F(StreamAnswerTest, FragmentsArriveBeforeTheReplyEnds) {
    // The second fragment is only written once the first has been broadcast: an answer held back
    // until the reply ends would leave the service waiting out its bound.
    auto first_broadcast = std::make_shared<std::promise<bool>>();
    // The callback runs while ask() is still reading. Index 1 is the second fragment, and the
    // promise is set only there because a promise accepts a single value.
    service.reply(
        {.chunks = {event("first"), event("second")}, .before_chunk = [&, first_broadcast](std::size_t index) {
             if (index == 1)
                 first_broadcast->set_value(testing::wait_until([&] { return !shell.events().empty(); }));
         }});
    EXPECT_EQ(ask(), "firstsecond");
    // The answer would be complete even if the wait had run out, so its outcome has to be checked
    // separately; false means the first fragment was not broadcast in time.
    EXPECT_TRUE(first_broadcast->get_future().get());
    EXPECT_THAT(deltas(), ElementsAre(Delta{"first", true}, Delta{"second", false}));
}

struct StatusCase {
    const char* name;
    int status;
    std::string body;
    std::string error;
};

// Reuses the fixture for replies with an error status, whose body goes into the error text and is
// not broadcast as an answer.
class StreamErrorStatuses : public StreamAnswerTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(StreamErrorStatuses, ReportTheStatusAndTheStartOfTheBody) {
    service.reply({.status = GetParam().status, .content_type = "application/json", .chunks = {GetParam().body}});
    EXPECT_EQ(error_of(ask()), GetParam().error);
    EXPECT_TRUE(shell.events().empty());
}

// Repeats whole strings, so with a three-byte character the size in bytes is three times the
// count.
std::string repeat(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

// The cut counts characters, not bytes: 5000 characters of three bytes shrink to 800, which are
// still 2400 bytes. An empty body leaves the text ending in its colon, and a status without a
// known reason phrase still gets a readable placeholder.
INSTANTIATE_TEST_SUITE_P(Statuses, StreamErrorStatuses,
                         ::testing::Values(StatusCase{"Unauthorized", 401, R"({"error":"bad key"})",
                                                      R"(AI 接口返回 401 Unauthorized：{"error":"bad key"})"},
                                           StatusCase{"EmptyBody", 500, "", "AI 接口返回 500 Internal Server Error："},
                                           StatusCase{"LongBodyIsCutAt800Characters", 429, repeat("限", 5000),
                                                      "AI 接口返回 429 Too Many Requests：" + repeat("限", 800)},
                                           StatusCase{"UnknownStatus", 599, "x",
                                                      "AI 接口返回 599 <unknown status code>：x"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StreamAnswerTest, ADroppedConnectionKeepsTheFragmentsAlreadySent) {
    service.reply({.chunks = {event("部分")}, .stall = 50ms, .drop_connection = true});
    // The reply had begun, so the error speaks of reading the stream. A request that gets no reply
    // at all has a different prefix.
    EXPECT_THAT(error_of(ask()), StartsWith("读取流式回答失败："));
    EXPECT_THAT(deltas(), ElementsAre(Delta{"部分", true}));
}

TEST_F(StreamAnswerTest, AStallPastTheTimeoutFailsTheRead) {
    // The service stalls until the answer has failed, so only the client's timeout can end it.
    auto answered = testing::Gate::make();
    // The callback holds its own copy of the gate, because the fixture's service outlives this
    // local variable.
    service.reply({.chunks = {event("慢")}, .before_end = [answered] { answered->wait(); }});
    AiServices impatient{.shell = shell, .secrets = secrets, .http = &impatient_client};
    auto error = error_of(chat_stream(impatient, config(), "什么是 TCP？"));
    // Opened only after the call has returned, which lets the waiting handler finish; opening it
    // earlier would let the reply end normally and there would be no timeout to observe.
    answered->open();
    EXPECT_THAT(error, StartsWith("读取流式回答失败："));
    EXPECT_THAT(error, HasSubstr("timed out"));
    EXPECT_THAT(deltas(), ElementsAre(Delta{"慢", true}));
}

// The text is 600,000 bytes, so the line stays below the 1 MiB bound. Chunks of 4093 bytes, one
// more than a multiple of three, make two out of three cuts fall inside a character, and only the
// end of the body completes the line.
TEST_F(StreamAnswerTest, OneGiantLineWithoutLineFeedIsReadAtTheEnd) {
    std::string text = repeat("长", 200000);
    service.reply({.chunks = testing::split_every("data: {\"delta\":\"" + text + "\"}", 4093)});
    EXPECT_EQ(ask(), text);
}

// However much a service sends, the answer and its unfinished line stay within 1 MiB each: the
// request ends with its error instead of reading on.
TEST_F(StreamAnswerTest, AnAnswerPastItsBoundEnds) {
    // Together 400 fragments of 3000 bytes make 1,200,000 bytes of text. The bound of 1,048,576
    // leaves room for 349 whole fragments, or 1,047,000 bytes, while each line on its own stays
    // short.
    std::vector<std::string> chunks(400, event(repeat("长", 1000)));
    service.reply({.chunks = chunks});
    AiServices patient{.shell = shell, .secrets = secrets, .http = &shared_http_client};
    EXPECT_EQ(error_of(chat_stream(patient, config(), "q")), "读取流式回答失败：回答超过 1 MB 限制。");
    std::size_t shown = 0;
    for (const auto& [delta, reset] : deltas())
        shown += delta.size();
    // The lower limit proves that fragments were broadcast up to near the bound, the upper one
    // that nothing beyond it reached the windows.
    EXPECT_GT(shown, 1000000u);
    EXPECT_LE(shown, std::size_t{1} << 20);
}

TEST_F(StreamAnswerTest, ALinePastItsBoundEnds) {
    std::vector<std::string> chunks{"data: {\"delta\":\""};
    // 24 chunks of 64 KiB add up to 1.5 MiB before the first line feed. The bound on a line
    // therefore ends the request before there is a complete line to parse, and no fragment can be
    // broadcast.
    for (int i = 0; i < 24; ++i)
        chunks.push_back(std::string(64 * 1024, 'x'));
    chunks.push_back("\"}\n");
    service.reply({.chunks = chunks});
    AiServices patient{.shell = shell, .secrets = secrets, .http = &shared_http_client};
    EXPECT_EQ(error_of(chat_stream(patient, config(), "q")), "读取流式回答失败：一行数据超过 1 MB 限制。");
    EXPECT_TRUE(deltas().empty());
}

// A service faster than the windows: fragments that arrive while a delivery still waits for the
// main loop join it, so the loop holds one delivery per answer however many fragments came.
TEST_F(StreamAnswerTest, FragmentsJoinTheDeliveryThatStillWaits) {
    std::vector<std::string> chunks;
    std::string whole;
    for (int i = 0; i < 2000; ++i) {
        chunks.push_back(event("片" + std::to_string(i)));
        whole += "片" + std::to_string(i);
    }
    service.reply({.chunks = chunks});
    // Must come before the question, so that the first delivery is already held and the following
    // fragments find it waiting.
    shell.hold_main_loop();
    AiServices patient{.shell = shell, .secrets = secrets, .http = &shared_http_client};
    EXPECT_EQ(chat_stream(patient, config(), "q"), whole);
    // Counted before the jobs run: 2000 fragments must have left a single delivery in the loop.
    EXPECT_EQ(shell.held_jobs(), 1u);
    shell.run_held_jobs();
    // The joined delivery contains the first fragment of the answer, so the whole text arrives
    // with reset set.
    EXPECT_THAT(deltas(), ElementsAre(Delta{whole, true}));

    // With the loop free again, each fragment goes as it comes.
    service.reply_sse({event("甲"), event("乙")});
    EXPECT_EQ(ask(), "甲乙");
    // The shell still holds the first answer's event, which is why it leads the list. The second
    // answer starts with a reset of its own.
    EXPECT_THAT(deltas(), ElementsAre(Delta{whole, true}, Delta{"甲", true}, Delta{"乙", false}));
}

// A fragment still waiting on the main loop when the window stops its request never reaches the
// windows: the stop's reply is queued behind it and the page has moved on.
TEST_F(StreamAnswerTest, AStopDropsTheDeliveryStillWaiting) {
    service.reply_sse({event("停"), event("之前")});
    shell.hold_main_loop();
    auto stop = std::make_shared<StopFlag>();
    AiServices stoppable{.shell = shell, .secrets = secrets, .stop = stop};
    // The stop has not been raised yet, so the call returns the full answer; only its delivery to
    // the windows is still held.
    EXPECT_EQ(chat_stream(stoppable, config(), "q"), "停之前");
    ASSERT_EQ(shell.held_jobs(), 1u);
    // Raised after the delivery was queued and before it runs. The flag must therefore be looked
    // at when the job runs, as a check at queueing time would let the text through.
    stop->stop();
    shell.run_held_jobs();
    EXPECT_THAT(deltas(), ::testing::IsEmpty());
}

// A redirect whose target cannot be reached is a failed request, not an answer with the
// redirect's status.
TEST_F(StreamAnswerTest, ARedirectToNowhereFailsTheRequest) {
    // The server exists only inside the block below. What remains is a well-formed address whose
    // listener is gone, so following the redirect fails to connect.
    std::string closed_url;
    {
        testing::LoopbackServer closed;
        closed_url = closed.url("/v1/chat/completions");
    }
    testing::LoopbackServer redirecting;
    redirecting.server().Post("/v1/chat/completions", [&](const httplib::Request&, httplib::Response& response) {
        // Status 307 keeps the method and the body, so a client that follows it repeats the POST
        // at the target.
        response.set_redirect(closed_url, 307);
    });
    ApiConfig redirected = config();
    redirected.endpoint = redirecting.url("/v1");
    EXPECT_THAT(error_of(chat_stream(services(), redirected, "q")), StartsWith("AI 请求失败："));
    // The connection test treats the redirect the same way, under its own prefix.
    EXPECT_THAT(error_of(test_api(services(), redirected)), StartsWith("连接测试失败："));
}

// A service that sends the request on elsewhere does not send its key there.
TEST_F(StreamAnswerTest, ARedirectToAnotherServiceCarriesNoKey) {
    // Both servers run on loopback at the same time and so differ in port, which is enough to make
    // the target another service.
    testing::LoopbackServer redirecting;
    std::string target = service.endpoint() + "/chat/completions";
    std::string seen_key;
    redirecting.server().Post("/v1/chat/completions",
                              [&](const httplib::Request& request, httplib::Response& response) {
                                  seen_key = request.get_header_value("Authorization");
                                  response.set_redirect(target, 307);
                              });
    service.reply_sse({event("别处")});
    ApiConfig redirected = config();
    redirected.endpoint = redirecting.url("/v1");
    EXPECT_EQ(chat_stream(services(), redirected, "q"), "别处");
    // The service that was configured does get the key. Without this check the empty header below
    // could also mean that no key was sent anywhere.
    EXPECT_EQ(seen_key, "Bearer sk-test-key");
    ASSERT_EQ(service.requests().size(), 1u);
    EXPECT_EQ(service.requests()[0].authorization, "");
}

TEST_F(StreamAnswerTest, NoServiceFailsTheRequest) {
    ApiConfig unreachable = config();
    unreachable.endpoint = "http://127.0.0.1:9";
    // Nothing was received here, so the error carries the prefix for a failed request and not the
    // one for a broken stream.
    EXPECT_THAT(error_of(chat_stream(services(), unreachable, "q")), StartsWith("AI 请求失败："));
}

TEST_F(StreamAnswerTest, BlankQuestionFailsBeforeTheKeyIsRead) {
    EXPECT_EQ(error_of(ask(" \u3000\n")), "问题不能为空。");
    // The order matters: reading the store for a question that cannot be sent would be needless,
    // so the blank check, for which U+3000 counts as blank, comes first.
    EXPECT_EQ(secrets.reads(), 0);
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(StreamAnswerTest, ConfigurationIsCheckedFirst) {
    ApiConfig broken = config();
    broken.model = " ";
    // Model and question are both blank here; the error about the model shows that the
    // configuration is checked before the question.
    EXPECT_EQ(error_of(chat_stream(services(), broken, " ")), "文本模型不能为空。");
    // A text question does not need the picture or the speech model.
    broken = config();
    broken.visionModel = "";
    broken.sttModel = "";
    // Getting as far as the error about the question proves that the empty picture and speech
    // models were accepted.
    EXPECT_EQ(error_of(chat_stream(services(), broken, " ")), "问题不能为空。");
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(StreamAnswerTest, APublicServiceWithoutAKeyIsRefusedBeforeAnyRequest) {
    testing::MemorySecretStore empty;
    AiServices without_key{.shell = shell, .secrets = empty};
    ApiConfig public_service = config();
    public_service.endpoint = "https://api.example.test/v1";
    EXPECT_EQ(error_of(chat_stream(without_key, public_service, "q")), "尚未保存 API Key。请先在设置中填写并保存。");
    // Once a role has a service of its own, the refusal names that service's host, so the user
    // knows which key to save.
    public_service.vision = RoleService{.endpoint = "https://pictures.example.test/v1", .model = "m"};
    EXPECT_EQ(error_of(test_api(without_key, public_service, Role::vision)),
              "请先为 pictures.example.test 保存 API Key。");
}

// Differs from the refused public service only in the host: on loopback an empty store is no
// error, and the request goes out without an Authorization header.
TEST_F(StreamAnswerTest, AServiceOnLoopbackWithoutAKeyIsAskedWithoutOne) {
    testing::MemorySecretStore empty;
    AiServices without_key{.shell = shell, .secrets = empty};
    service.reply_sse({event("本地")});
    EXPECT_EQ(chat_stream(without_key, config(), "q"), "本地");
    ASSERT_EQ(service.requests().size(), 1u);
    EXPECT_EQ(service.requests()[0].authorization, "");
}

// Hundreds of fragments of thinking come before the answer: they travel in their own event, in
// order and joined as the window keeps up, and the answer holds none of them.
TEST_F(StreamAnswerTest, ThinkingIsShownApartAndNeverJoinsTheAnswer) {
    std::vector<std::string> chunks;
    std::string thought;
    for (int i = 0; i < 300; ++i) {
        // Odd pieces end in a separator, even ones do not: "想0", "想1；", "想2". The numbers make a
        // lost, doubled or swapped piece visible in the joined text.
        std::string piece = "想" + std::to_string(i) + (i % 2 ? "；" : "");
        thought += piece;
        // The empty content beside the thinking must not produce an answer event, or the order
        // checked at the end would break.
        chunks.push_back("data: {\"choices\":[{\"delta\":{\"content\":\"\",\"reasoning_content\":\"" + piece +
                         "\"}}]}\n\n");
    }
    // The last thought arrives under the other field name, "reasoning", and must join the same
    // text as "reasoning_content".
    chunks.push_back("data: {\"choices\":[{\"delta\":{\"reasoning\":\"。\"}}]}\n\n");
    chunks.push_back("data: {\"choices\":[{\"delta\":{\"content\":\"答案\"}}]}\n\n");
    chunks.push_back("data: {\"choices\":[{\"delta\":{\"content\":\"是 B\"}}]}\n\ndata: [DONE]\n\n");
    service.reply({.chunks = chunks});
    EXPECT_EQ(ask(), "答案是 B");

    std::string shown;
    auto thinking = deltas("ai-reasoning-delta");
    ASSERT_FALSE(thinking.empty());
    EXPECT_TRUE(thinking.front().second) << "the first fragment of thinking starts afresh";
    // How many pieces share a delivery depends on timing, so the test rebuilds the text as a page
    // would: a reset replaces what is shown, anything else is appended. A stray reset halfway
    // would lose the beginning and fail the comparison.
    for (const auto& [delta, reset] : thinking)
        shown = reset ? delta : shown + delta;
    EXPECT_EQ(shown, thought + "。");
    auto answer = deltas();
    ASSERT_FALSE(answer.empty());
    // The answer has its own reset, independent of the one that opened the thinking.
    EXPECT_EQ(answer.front(), (Delta{"答案", true}));
    // Every event of thinking went out before the first of the answer.
    auto events = shell.events();
    // An answer event is known to exist from the assertion above; otherwise the search would
    // return the end and the check below would pass on an empty range.
    auto first_answer = std::ranges::find_if(events, [](const auto& e) { return e.first == "ai-answer-delta"; });
    EXPECT_TRUE(
        std::none_of(first_answer, events.end(), [](const auto& e) { return e.first == "ai-reasoning-delta"; }));
}

TEST_F(StreamAnswerTest, ImageRequestsUseTheGivenModelAndImage) {
    service.reply_sse({event("看到了")});
    ApiConfig with_vision = config();
    with_vision.visionModel = "vision-model";
    // stream_answer takes a service that is already resolved, so the role's endpoint, model and
    // key are settled here, before any request.
    auto vision = resolve_service(secrets, with_vision, Role::vision, UnlockPrompt::never);
    ASSERT_TRUE(vision) << vision.error();
    auto answer =
        stream_answer(services(), with_vision, *vision, std::vector<std::string>{"data:image/jpeg;base64,AA=="}, "");
    ASSERT_EQ(answer, "看到了");
    auto body = nlohmann::json::parse(service.requests().at(0).body);
    EXPECT_EQ(body["model"], "vision-model");
    // config() sets a system prompt, yet a picture request holds a single message, without a
    // separate system one. The image is the second part of its content.
    EXPECT_EQ(body["messages"].size(), 1u);
    EXPECT_EQ(body["messages"][0]["content"][1]["image_url"]["url"], "data:image/jpeg;base64,AA==");
}

struct TestApiCase {
    const char* name;
    int status;
    std::string body;
    std::string expected;  // result, or the start of the error
};

class TestApi : public StreamAnswerTest, public ::testing::WithParamInterface<TestApiCase> {};

TEST_P(TestApi, ReportsTheReplyOrWhyItFailed) {
    service.reply({.status = GetParam().status, .content_type = "application/json", .chunks = {GetParam().body}});
    auto result = test_api(services(), config());
    // Success and failure are compared by their beginning only, since a parser's own wording may
    // follow the fixed prefix.
    EXPECT_THAT(result ? *result : result.error(), StartsWith(GetParam().expected));
}

// A reply without readable text still proves that the service answers, so it counts as a success.
// An error object counts as a failure even under status 200.
INSTANTIATE_TEST_SUITE_P(
    Replies, TestApi,
    ::testing::Values(TestApiCase{"Reply", 200, R"({"choices":[{"message":{"content":" OK。 "}}]})", "连接成功：OK。"},
                      TestApiCase{"NoReadableText", 200, R"({"choices":[{"message":{"content":null}}]})",
                                  "连接成功：OK"},
                      TestApiCase{"NotJson", 200, "<html>", "测试响应不是有效 JSON："},
                      TestApiCase{"EmptyBody", 200, "", "测试响应不是有效 JSON："},
                      TestApiCase{"Status", 404, "no", "AI 接口返回 404 Not Found：no"},
                      TestApiCase{"ErrorInASuccessReply", 200, R"({"error":{"message":"Model does not exist"}})",
                                  "AI 接口返回错误：Model does not exist"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StreamAnswerTest, TestApiSendsTheShortRequest) {
    service.reply({.content_type = "application/json", .chunks = {R"({"output_text":"OK"})"}});
    ASSERT_EQ(test_api(services(), config()), "连接成功：OK");
    auto request = service.requests().at(0);
    EXPECT_EQ(request.authorization, "Bearer sk-test-key");
    // The body can be compared as one string because nlohmann::json writes object keys in sorted
    // order.
    EXPECT_EQ(request.body,
              R"({"max_tokens":8,"messages":[{"content":"只回复 OK","role":"user"}],"model":"text-model",)"
              R"("stream":false,"temperature":0})");
    EXPECT_TRUE(shell.events().empty());
}

TEST_F(StreamAnswerTest, TestApiReadsAtMostOneMebibyte) {
    // The text alone is 2 MiB, twice the limit. The reply would be valid JSON if read in full, so
    // the error can only come from the bound.
    service.reply({.content_type = "application/json",
                   .chunks = {R"({"output_text":")", std::string(std::size_t{2} << 20, 'x'), R"("})"}});
    AiServices patient{.shell = shell, .secrets = secrets, .http = &shared_http_client};
    EXPECT_EQ(error_of(test_api(patient, config())), "测试响应不是有效 JSON：响应超过 1 MB 限制。");
}

TEST_F(StreamAnswerTest, TestApiWithoutServiceFailsTheConnection) {
    ApiConfig unreachable = config();
    unreachable.endpoint = "http://127.0.0.1:9";
    EXPECT_THAT(error_of(test_api(services(), unreachable)), StartsWith("连接测试失败："));
}

// The settings page tests each service on its own: the request goes to that service with its
// own key, and every text names its host.
TEST_F(StreamAnswerTest, TestApiOfARoleAsksThatRolesServiceAndNamesIt) {
    testing::FakeAiService pictures;
    pictures.reply({.content_type = "application/json", .chunks = {R"({"choices":[{"message":{"content":"OK"}}]})"}});
    ApiConfig with_pictures = config();
    with_pictures.vision = RoleService{.endpoint = pictures.endpoint(), .model = "eyes"};
    // The third argument ties the key to the picture service's endpoint, next to the general key
    // the fixture has stored.
    secrets.put("VireoAI", "sk-pictures-key", with_pictures.vision->endpoint);
    std::string host = pictures.endpoint().substr(7, pictures.endpoint().find('/', 7) - 7);

    EXPECT_EQ(test_api(services(), with_pictures, Role::vision), host + "：连接成功：OK");
    ASSERT_EQ(pictures.requests().size(), 1u);
    EXPECT_EQ(pictures.requests()[0].authorization, "Bearer sk-pictures-key");
    EXPECT_EQ(nlohmann::json::parse(pictures.requests()[0].body)["model"], "eyes");
    // A role with its own service must not touch the general one, not even as a second try.
    EXPECT_TRUE(service.requests().empty());

    pictures.reply({.status = 401, .content_type = "application/json", .chunks = {R"({"error":"bad key"})"}});
    EXPECT_THAT(error_of(test_api(services(), with_pictures, Role::vision)),
                StartsWith(host + "：AI 接口返回 401 Unauthorized："));
}

TEST_F(StreamAnswerTest, TestApiOfTheSpeechRoleUploadsASecondOfSilence) {
    // Silence yields an empty transcript. For this test that is a success, because a well-formed
    // reply is all it asks for.
    service.reply({.content_type = "application/json", .chunks = {R"({"text":""})"}});
    std::string host = service.endpoint().substr(7, service.endpoint().find('/', 7) - 7);
    // The speech role has no service of its own in config(), so the general endpoint is asked with
    // sttModel; the text names the host all the same.
    EXPECT_EQ(test_api(services(), config(), Role::speech), host + "：连接成功：语音识别服务已响应");
    ASSERT_EQ(service.requests().size(), 1u);
    EXPECT_THAT(service.requests()[0].path, ::testing::EndsWith("/audio/transcriptions"));
    ASSERT_EQ(service.requests()[0].parts.size(), 2u);
    EXPECT_EQ(service.requests()[0].parts[0].content, "stt-model");
    // The size is exact, 32,044 bytes in all, so a change to the uploaded clip has to be matched
    // here.
    EXPECT_EQ(service.requests()[0].parts[1].content.size(), 44u + 32000u);

    service.reply({.content_type = "application/json", .chunks = {R"({"error":{"message":"no such model"}})"}});
    EXPECT_THAT(error_of(test_api(services(), config(), Role::speech)), ::testing::HasSubstr("no such model"));
}

}  // namespace
}  // namespace vireo
