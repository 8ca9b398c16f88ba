/*
 * Turns the endpoint a user typed into the URLs that requests go to, and checks a service
 * configuration. The URL builders and the check all go through `normalize_base_url`, so they
 * accept and refuse the same endpoints.
 */
#include "ai/service_urls.h"

#include "util/text.h"

namespace vireo {
namespace {

void remove_trailing_slashes(std::string_view& text) {
    while (text.ends_with('/'))
        text.remove_suffix(1);
}

}  // namespace

std::expected<std::string, std::string> normalize_base_url(std::string_view endpoint) {
    std::string_view base = trim(endpoint);
    remove_trailing_slashes(base);
    if (!base.starts_with("https://") && !base.starts_with("http://"))
        return std::unexpected(std::string(k_base_url_error));
    // At most one suffix is removed.
    for (std::string_view suffix : {"/chat/completions", "/audio/transcriptions", "/responses"}) {
        if (base.ends_with(suffix)) {
            base.remove_suffix(suffix.size());
            break;
        }
    }
    // Cutting the suffix can bare another slash: "/v1//responses" leaves "/v1/", then "/v1".
    remove_trailing_slashes(base);
    return std::string(base);
}

std::expected<std::string, std::string> chat_completions_url(std::string_view endpoint) {
    auto base = normalize_base_url(endpoint);
    if (base)
        *base += "/chat/completions";
    return base;
}

std::expected<std::string, std::string> transcriptions_url(std::string_view endpoint) {
    auto base = normalize_base_url(endpoint);
    if (base)
        *base += "/audio/transcriptions";
    return base;
}

std::expected<void, std::string> validate_service_config(const ApiConfig& config) {
    if (auto base = normalize_base_url(config.endpoint); !base)
        return std::unexpected(base.error());
    if (is_blank(config.model))
        return std::unexpected(std::string("文本模型不能为空。"));
    if (is_blank(config.visionModel))
        return std::unexpected(std::string("视觉模型不能为空。"));
    if (is_blank(config.sttModel))
        return std::unexpected(std::string("语音识别模型不能为空。"));
    return {};
}

}  // namespace vireo
