/*
 * Reduces a typed address to a base that endpoint paths can be appended to, or returns an error
 * text.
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
    for (char c : base) {
        // Without the cast, UTF-8 bytes would be negative where char is signed and count as
        // control characters.
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F)
            return std::unexpected(std::string(k_base_url_characters_error));
    }
    for (std::string_view suffix : {"/chat/completions", "/audio/transcriptions", "/responses"}) {
        if (base.ends_with(suffix)) {
            base.remove_suffix(suffix.size());
            break;
        }
    }
    remove_trailing_slashes(base);
    return std::string(base);
}

}  // namespace vireo
