/*
 * Turns one recording into text by posting it as a form to the configured speech service. The
 * configuration, the audio bytes, the API key, the form and the URL are checked in that order, and
 * the request goes out once they have all passed. Each failure returns at once with its own
 * message, so the first failing step decides what the caller reads. The reply's text field,
 * trimmed, is the result.
 */
#include "ai/transcription.h"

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

}  // namespace

std::expected<std::string, std::string> transcribe_audio(const AiServices& services, const ApiConfig& config,
                                                         std::string_view wav_base64, const TranscriptionHints& hints) {
    if (auto valid = validate_service_config(config); !valid)
        return std::unexpected(valid.error());
    // Decoding comes before the key is read, so unusable audio is rejected without touching the
    // keyring.
    auto audio = base64_decode_strict(wav_base64);
    if (!audio)
        return std::unexpected(k_invalid_base64 + audio.error());
    // Both limits apply to the decoded bytes and are inclusive: 45 bytes pass and 44 do not, and
    // exactly 28 * 1024 * 1024 = 29360128 bytes still pass.
    if (audio->size() < k_min_audio_bytes)
        return std::unexpected(std::string(k_too_short));
    if (audio->size() > k_max_audio_bytes)
        return std::unexpected(std::string(k_too_long));
    // Utterances are transcribed on their own while listening: no prompt pops up unasked, and a
    // question, which does prompt, unlocks the keyring for them too.
    auto key = read_api_key(services.secrets, UnlockPrompt::never);
    if (!key)
        return std::unexpected(key.error());

    std::vector<FormPart> form{
        {.name = "model", .data = config.sttModel},
        {.name = "file",
         .data = std::string(audio->begin(), audio->end()),
         .file_name = k_file_name,
         .content_type = k_file_type},
    };
    // The form holds its own copy by now; dropping the decoded bytes avoids keeping up to 28 MiB
    // twice during the upload. Nothing below may read the audio again.
    audio->clear();
    audio->shrink_to_fit();
    if (!is_blank(hints.language))
        form.push_back({.name = "language", .data = std::string(trim(hints.language))});
    if (!is_blank(hints.prompt))
        form.push_back({.name = "prompt", .data = std::string(trim(hints.prompt))});
    if (auto checked = check_form(form); !checked)
        return std::unexpected(k_form_failed + checked.error());

    auto client = services.http();
    if (!client)
        return std::unexpected(client.error());
    auto url = transcriptions_url(config.endpoint);
    if (!url)
        return std::unexpected(url.error());

    // A stop that comes after this check acts through the abort flag handed to the request.
    if (services.stop && services.stop->stopped())
        return std::unexpected(std::string(k_answer_stopped));
    auto reply = exchange_json(**client,
                               {.method = "POST",
                                .url = *url,
                                .bearer_token = *key,
                                .form = std::move(form),
                                .abort = services.stop ? services.stop->flag() : nullptr},
                               k_request_failed, k_not_json);
    if (!reply)
        return std::unexpected(reply.error());
    // The iterator points into the reply, which must stay alive until the text is copied out. When
    // the reply is not an object it is only a filler: the condition below tests for an object
    // first, so it is not dereferenced.
    auto text = reply->is_object() ? reply->find("text") : reply->end();
    if (!reply->is_object() || text == reply->end() || !text->is_string() || is_blank(text->get<std::string>())) {
        // A service that reports an error with a success status gets its reason shown.
        if (auto reason = service_error_message(*reply))
            return std::unexpected(service_reported_error_text(*reason));
        return std::unexpected(std::string(k_no_text));
    }
    return std::string(trim(text->get<std::string>()));
}

}  // namespace vireo
