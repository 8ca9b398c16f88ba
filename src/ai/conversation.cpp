/*
 * Checks the page's conversation history, cuts it to the request's bounds and writes it out as
 * chat messages. Reading first limits the number of exchanges, then their total length, so
 * appending can copy what it is given without checking sizes.
 */
#include "ai/conversation.h"

#include <algorithm>

#include "util/text.h"

namespace vireo {
namespace {

constexpr char k_reply_label[] = "我的回答：";

// Unicode scalar values of valid UTF-8 (which the JSON parser guarantees): every byte that does
// not continue a sequence starts one.
std::size_t char_count(const std::string& text) {
    // The top two bits of a continuation byte are 10. "é" is C3 A9: C3 masks to C0 and counts, A9
    // masks to 80 and does not, which gives 1.
    return static_cast<std::size_t>(std::count_if(
        text.begin(), text.end(), [](char byte) { return (static_cast<unsigned char>(byte) & 0xC0) != 0x80; }));
}

std::size_t char_count(const Exchange& exchange) {
    return char_count(exchange.question) + char_count(exchange.answer) + char_count(exchange.reply);
}

// False means the entry is malformed. An optional field may be absent, leaving `into` as it was,
// but when present it must be a string, so null is refused.
bool read_text(const Json& object, const char* key, std::string& into, bool required) {
    auto found = object.find(key);
    if (found == object.end())
        return !required;
    if (!found->is_string())
        return false;
    into = found->get<std::string>();
    return true;
}

}  // namespace

std::expected<Conversation, std::string> read_conversation(const Json& history) {
    if (!history.is_array())
        return std::unexpected(std::string(k_bad_history));
    Conversation conversation;
    conversation.reserve(std::min(history.size(), k_max_history_exchanges));
    // Every exchange is checked, also those that the bounds drop: a malformed history is refused
    // whatever its length.
    std::size_t first_kept = history.size() > k_max_history_exchanges ? history.size() - k_max_history_exchanges : 0;
    for (std::size_t i = 0; i < history.size(); ++i) {
        const auto& entry = history[i];
        Exchange exchange;
        if (!entry.is_object() || !read_text(entry, "question", exchange.question, true) ||
            !read_text(entry, "answer", exchange.answer, true) || !read_text(entry, "reply", exchange.reply, false))
            return std::unexpected(std::string(k_bad_history));
        // With 25 entries first_kept is 5, so entries 5 to 24 stay.
        if (i >= first_kept)
            conversation.push_back(std::move(exchange));
    }
    // The newest exchanges that fit together.
    std::size_t total = 0;
    // Walks from the newest back to the first exchange that breaks the limit. With lengths 5000,
    // 20000 and 10000, oldest first, the total runs 10000, 30000, 35000, so the oldest is dropped.
    auto kept = std::find_if(conversation.rbegin(), conversation.rend(), [&](const Exchange& exchange) {
        total += char_count(exchange);
        return total > k_max_history_chars;
    });
    // base() points just after the exchange found, so that one and all older ones go. If
    // everything fits, nothing is erased; if the newest alone is too long, the conversation ends
    // up empty.
    conversation.erase(conversation.begin(), kept.base());
    return conversation;
}

void append_conversation(nlohmann::json& messages, const Conversation& conversation) {
    for (const auto& exchange : conversation) {
        messages.push_back({{"role", "user"}, {"content", exchange.question}});
        messages.push_back({{"role", "assistant"}, {"content", exchange.answer}});
        // The label tells these words apart from a question, since both are sent with the user
        // role.
        if (!is_blank(exchange.reply))
            messages.push_back({{"role", "user"}, {"content", k_reply_label + std::string(trim(exchange.reply))}});
    }
}

}  // namespace vireo
