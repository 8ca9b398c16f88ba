#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "ai/answer_text.h"
#include "util/text.h"
#include "util/utf8_stream.h"

namespace {

bool is_valid_utf8(std::string_view text) {
    return vireo::to_valid_utf8(text) == text;
}

}  // namespace

// The first byte chooses how the rest is cut into chunks, as a network read might cut it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    std::size_t chunk = data[0] % 16 + 1;
    std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);

    // Decoding does not depend on where the chunks end, and always yields valid UTF-8.
    vireo::Utf8StreamDecoder whole;
    std::string at_once = whole.feed(body) + whole.finish();
    vireo::Utf8StreamDecoder pieces;
    std::string in_pieces;
    for (std::size_t i = 0; i < body.size(); i += chunk)
        in_pieces += pieces.feed(body.substr(i, chunk));
    in_pieces += pieces.finish();
    if (in_pieces != at_once || !is_valid_utf8(at_once))
        std::abort();

    // Every line gives at most one fragment, never an empty one and always valid UTF-8.
    std::string_view text = at_once;
    while (!text.empty()) {
        std::string_view line = text.substr(0, text.find('\n'));
        text.remove_prefix(std::min(text.size(), line.size() + 1));
        if (auto fragment = vireo::parse_stream_line(line);
            fragment && (fragment->empty() || !is_valid_utf8(*fragment)))
            std::abort();
    }

    // A reply that was not streamed is read whole; an array always gives a text.
    auto reply = nlohmann::json::parse(at_once, nullptr, false);
    if (!reply.is_discarded()) {
        if (auto message = vireo::message_text(reply); message && vireo::is_blank(*message))
            std::abort();
        bool gives_text = vireo::extract_text(reply).has_value();
        if (((reply.is_array() || reply.is_string()) && !gives_text) ||
            ((reply.is_number() || reply.is_boolean() || reply.is_null()) && gives_text))
            std::abort();
    }
    return 0;
}
