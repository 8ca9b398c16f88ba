#include "ai/transcription.h"

#include <cstdint>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/answer_text.h"
#include "ai/api_key_store.h"
#include "ai/service_error.h"
#include "ai/service_urls.h"
#include "util/base64.h"
#include "util/text.h"

namespace vireo {
namespace {

constexpr char k_invalid_base64[] = "音频 Base64 无效：";
constexpr char k_too_short[] = "没有采集到足够的系统音频。请播放一段声音后再停止。";
constexpr char k_too_long[] = "音频过长，请分段识别。";
constexpr char k_form_failed[] = "无法构造音频上传：";
constexpr char k_request_failed[] = "语音识别请求失败：";
constexpr char k_not_json[] = "语音识别响应不是有效 JSON：";
constexpr char k_no_text[] = "语音识别接口没有返回 text 字段。";

constexpr char k_file_name[] = "system-audio.wav";
constexpr char k_file_type[] = "audio/wav";

constexpr char k_test_heard_nothing[] = "语音识别服务已响应";

// One second of silence at 16 kHz: the smallest upload every speech service takes as audio.
std::vector<std::uint8_t> silent_wav() {
    constexpr std::uint32_t k_rate = 16000;
    constexpr std::uint32_t k_data_bytes = k_rate * 2;
    std::vector<std::uint8_t> wav;
    auto text = [&](std::string_view chars) { wav.insert(wav.end(), chars.begin(), chars.end()); };
    auto number = [&](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            wav.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    };
    text("RIFF");
    number(36 + k_data_bytes, 4);
    text("WAVEfmt ");
    number(16, 4);
    number(1, 2);  // PCM
    number(1, 2);  // mono
    number(k_rate, 4);
    number(k_rate * 2, 4);
    number(2, 2);
    number(16, 2);
    text("data");
    number(k_data_bytes, 4);
    wav.resize(wav.size() + k_data_bytes, 0);
    return wav;
}

struct Transcript {
    std::string text;  // trimmed; empty when the service heard nothing
};

// Uploads the audio to the service and reads the transcript from its reply.
std::expected<Transcript, std::string> post_audio(const AiServices& services, const ResolvedService& service,
                                                  std::vector<std::uint8_t> audio, const TranscriptionHints& hints) {
    std::vector<FormPart> form{
        {.name = "model", .data = service.model},
        {.name = "file",
         .data = std::string(audio.begin(), audio.end()),
         .file_name = k_file_name,
         .content_type = k_file_type},
    };
    std::vector<std::uint8_t>().swap(audio);
    if (!is_blank(hints.language))
        form.push_back({.name = "language", .data = std::string(trim(hints.language))});
    if (!is_blank(hints.prompt))
        form.push_back({.name = "prompt", .data = std::string(trim(hints.prompt))});
    if (auto checked = check_form(form); !checked)
        return std::unexpected(k_form_failed + checked.error());

    auto client = services.http();
    if (!client)
        return std::unexpected(client.error());
    if (services.stop && services.stop->stopped())
        return std::unexpected(std::string(k_answer_stopped));
    auto reply = exchange_json(**client,
                               {.method = "POST",
                                .url = service.url("/audio/transcriptions"),
                                .bearer_token = service.key,
                                .form = std::move(form),
                                .abort = services.stop ? services.stop->flag() : nullptr},
                               k_request_failed, k_not_json);
    if (!reply)
        return std::unexpected(reply.error());
    auto text = reply->is_object() ? reply->find("text") : reply->end();
    bool has_text = reply->is_object() && text != reply->end() && text->is_string();
    if (!has_text || is_blank(text->get<std::string>())) {
        // A service that reports an error with a success status gets its reason shown.
        if (auto reason = service_error_message(*reply))
            return std::unexpected(service_reported_error_text(*reason));
        if (!has_text)
            return std::unexpected(std::string(k_no_text));
    }
    return Transcript{std::string(trim(text->get<std::string>()))};
}

}  // namespace

std::expected<std::string, std::string> transcribe_audio(const AiServices& services, const ApiConfig& config,
                                                         std::string_view wav_base64, const TranscriptionHints& hints) {
    auto target = service_target(config, Role::speech);
    if (!target)
        return std::unexpected(target.error());
    auto audio = base64_decode_strict(wav_base64);
    if (!audio)
        return std::unexpected(k_invalid_base64 + audio.error());
    if (audio->size() < k_min_audio_bytes)
        return std::unexpected(std::string(k_too_short));
    if (audio->size() > k_max_audio_bytes)
        return std::unexpected(std::string(k_too_long));
    // Utterances are transcribed on their own while listening: no prompt pops up unasked, and a
    // question, which does prompt, unlocks the keyring for them too.
    auto service = with_key(services.secrets, std::move(*target), UnlockPrompt::never);
    if (!service)
        return std::unexpected(service.error());
    auto transcript = post_audio(services, *service, std::move(*audio), hints);
    if (!transcript)
        return std::unexpected(transcript.error());
    if (transcript->text.empty())
        return std::unexpected(std::string(k_no_text));
    return std::move(transcript->text);
}

std::expected<std::string, std::string> test_transcription(const AiServices& services, const ResolvedService& service) {
    auto transcript = post_audio(services, service, silent_wav(), {});
    if (!transcript)
        return std::unexpected(transcript.error());
    return transcript->text.empty() ? std::string(k_test_heard_nothing) : std::move(transcript->text);
}

}  // namespace vireo
