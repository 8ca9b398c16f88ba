#include "ai/transcription.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../support/expected_text.h"
#include "../support/fake_ai_service.h"
#include "../support/memory_secret_store.h"
#include "shell/fake_shell.h"
#include "util/base64.h"

namespace vireo {
namespace {

using ::testing::StartsWith;

constexpr char k_too_short[] = "没有采集到足够的系统音频。请播放一段声音后再停止。";

// The bytes run 0, 7, 14 and wrap at 256, so byte 37 is 259 - 256 = 3. A varied pattern makes lost
// or shifted bytes show up in a comparison, which zeros would not.
std::string wav_base64(std::size_t bytes) {
    std::vector<std::uint8_t> audio(bytes);
    for (std::size_t i = 0; i < bytes; ++i)
        audio[i] = static_cast<std::uint8_t>(i * 7);
    return base64_encode(audio);
}

class TranscribeAudio : public ::testing::Test {
protected:
    // The key is stored under the name "VireoAI"; the upload test expects it back as the bearer
    // token.
    TranscribeAudio() { secrets.put("VireoAI", "sk-speech"); }

    // All three models are filled in because a blank one is refused. The spaces around the speech
    // model are deliberate: the upload test checks that they are sent unchanged.
    ApiConfig config() const {
        return {.endpoint = service.endpoint() + "/audio/transcriptions",
                .model = "text-model",
                .visionModel = "vision-model",
                .sttModel = " whisper-1 ",
                .systemPrompt = ""};
    }
    std::expected<std::string, std::string> transcribe(const std::string& audio) {
        return transcribe_audio({.shell = shell, .secrets = secrets}, config(), audio);
    }
    void reply_json(const std::string& body, int status = 200) {
        service.reply({.status = status, .content_type = "application/json", .chunks = {body}});
    }

    testing::FakeAiService service;
    testing::MemorySecretStore secrets;
    FakeShell shell;
};

TEST_F(TranscribeAudio, UploadsTheModelThenTheFileAndReturnsTheTrimmedText) {
    // In the raw string \n stays a JSON escape, so the decoded text ends in a real line break that
    // has to be trimmed as well.
    reply_json(R"({"text":"  请介绍一下你自己。 \n"})");
    std::string audio = wav_base64(1000);
    ASSERT_EQ(transcribe(audio), "请介绍一下你自己。");
    auto requests = service.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/v1/audio/transcriptions");
    EXPECT_EQ(requests[0].authorization, "Bearer sk-speech");
    EXPECT_THAT(requests[0].content_type, StartsWith("multipart/form-data; boundary="));
    ASSERT_EQ(requests[0].parts.size(), 2u);
    EXPECT_EQ(requests[0].parts[0].name, "model");
    EXPECT_EQ(requests[0].parts[0].content, " whisper-1 ");
    EXPECT_EQ(requests[0].parts[0].file_name, "");
    EXPECT_EQ(requests[0].parts[1].name, "file");
    EXPECT_EQ(requests[0].parts[1].file_name, "system-audio.wav");
    EXPECT_EQ(requests[0].parts[1].content_type, "audio/wav");
    // The file part must hold the decoded bytes, not the Base64 text that was passed in.
    auto decoded = base64_decode_strict(audio).value();
    EXPECT_EQ(requests[0].parts[1].content, std::string(decoded.begin(), decoded.end()));
}

struct RejectCase {
    const char* name;
    std::string audio;
    std::string error;            // the start of it
    std::size_t large_audio = 0;  // bytes of audio made in the test itself, not at registration
};

class TranscribeAudioRejects : public TranscribeAudio, public ::testing::WithParamInterface<RejectCase> {};

// Every one of these fails before the key is read or anything is sent.
TEST_P(TranscribeAudioRejects, BadAudioBeforeTheKey) {
    // A nonzero large_audio takes precedence over the audio field.
    std::string audio = GetParam().large_audio ? wav_base64(GetParam().large_audio) : GetParam().audio;
    EXPECT_THAT(error_of(transcribe(audio)), StartsWith(GetParam().error));
    EXPECT_EQ(secrets.reads(), 0);
    EXPECT_TRUE(service.requests().empty());
}

// Thirty bytes encode to 40 characters without padding, so in LineBreak the line break is the one
// thing wrong. UrlSafeAlphabet would be only 6 bytes long, yet it gets the Base64 error, so
// decoding comes before the check for too little audio. The last case is one byte over 28 MiB.
INSTANTIATE_TEST_SUITE_P(
    Audio, TranscribeAudioRejects,
    ::testing::Values(RejectCase{"Exactly44Bytes", wav_base64(44), k_too_short}, RejectCase{"Empty", "", k_too_short},
                      RejectCase{"LineBreak", wav_base64(30) + "\n" + wav_base64(30), "音频 Base64 无效："},
                      RejectCase{"MissingPadding", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA",
                                 "音频 Base64 无效："},
                      RejectCase{"UrlSafeAlphabet", "AAAA-_AA", "音频 Base64 无效："},
                      RejectCase{"OneByteOverTheLimit", "", "音频过长，请分段识别。", 28 * 1024 * 1024 + 1}),
    [](const auto& info) { return std::string(info.param.name); });

// The smallest accepted recording: 44 bytes are still refused as too short.
TEST_F(TranscribeAudio, FortyFiveBytesGoOnToTheRequest) {
    reply_json(R"({"text":"好"})");
    EXPECT_EQ(transcribe(wav_base64(45)), "好");
}

// Exactly 28 MiB passes, and the size of the received part shows that nothing was cut off.
TEST_F(TranscribeAudio, TheLargestAllowedRecordingIsSent) {
    reply_json(R"({"text":"长"})");
    EXPECT_EQ(transcribe(wav_base64(28 * 1024 * 1024)), "长");
    EXPECT_EQ(service.requests().at(0).parts.at(1).content.size(), 28u * 1024 * 1024);
}

struct ReplyCase {
    const char* name;
    int status;
    std::string body;
    std::string outcome;  // the result, or the start of the error
};

class TranscribeAudioReplies : public TranscribeAudio, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(TranscribeAudioReplies, AreReadOrReported) {
    reply_json(GetParam().body, GetParam().status);
    auto result = transcribe(wav_base64(100));
    // Text and error share one expected value, matched as a prefix, because some messages go on
    // with details after the colon.
    EXPECT_THAT(result ? *result : result.error(), StartsWith(GetParam().outcome));
}

// A reply with status 200 can still fail: an error object is reported as such, and a text that is
// blank, missing or not a string counts as no text. TooLarge carries 3 << 19 = 1572864 letters,
// about 1.5 MiB, in otherwise valid JSON, so the limit is what it breaks.
INSTANTIATE_TEST_SUITE_P(
    Replies, TranscribeAudioReplies,
    ::testing::Values(ReplyCase{"WordBetweenSpaces", 200, R"({"text":"  你好  "})", "你好"},
                      ReplyCase{"OnlySpaces", 200, R"({"text":"   "})", "语音识别接口没有返回 text 字段。"},
                      ReplyCase{"Number", 200, R"({"text":5})", "语音识别接口没有返回 text 字段。"},
                      ReplyCase{"Missing", 200, R"({"result":"x"})", "语音识别接口没有返回 text 字段。"},
                      ReplyCase{"NotAnObject", 200, R"(["text"])", "语音识别接口没有返回 text 字段。"},
                      ReplyCase{"NotJson", 200, "text=hello", "语音识别响应不是有效 JSON："},
                      ReplyCase{"ErrorInASuccessReply", 200, R"({"error":{"message":"quota exceeded"}})",
                                "AI 接口返回错误：quota exceeded"},
                      ReplyCase{"TooLarge", 200, R"({"text":")" + std::string(std::size_t{3} << 19, 'x') + R"("})",
                                "语音识别响应不是有效 JSON：响应超过 1 MB 限制。"},
                      ReplyCase{"Unauthorized", 401, R"({"error":"key"})",
                                R"(AI 接口返回 401 Unauthorized：{"error":"key"})"},
                      ReplyCase{"ServerErrorWithoutBody", 503, "", "AI 接口返回 503 Service Unavailable："}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TranscribeAudio, NoServiceFailsTheRequest) {
    ApiConfig unreachable = config();
    // Nothing is expected to listen on this loopback port, so the connection fails and no HTTP
    // status exists to report.
    unreachable.endpoint = "http://127.0.0.1:9/v1";
    EXPECT_THAT(error_of(transcribe_audio({.shell = shell, .secrets = secrets}, unreachable, wav_base64(100))),
                StartsWith("语音识别请求失败："));
}

TEST_F(TranscribeAudio, OnlyTheSpeechModelIsRequired) {
    ApiConfig speech_only = config();
    speech_only.model = "";
    speech_only.visionModel = "";
    speech_only.sttModel = " ";
    EXPECT_EQ(error_of(transcribe_audio({.shell = shell, .secrets = secrets}, speech_only, wav_base64(100))),
              "语音识别模型不能为空。");
    EXPECT_TRUE(service.requests().empty());
}

// The first bad type has no slash, the second has nothing after it.
TEST(CheckForm, RefusesAContentTypeThatIsNotAMediaType) {
    EXPECT_TRUE(check_form({{.name = "file", .content_type = "audio/wav"}}));
    EXPECT_FALSE(check_form({{.name = "file", .content_type = "audio wav"}}));
    EXPECT_FALSE(check_form({{.name = "file", .content_type = "audio/"}}));
}

}  // namespace
}  // namespace vireo
