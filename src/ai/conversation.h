#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/json.h"

namespace vireo {

inline constexpr char k_bad_history[] = "对话记录格式不正确。";

// How much of a conversation a request carries at most; older exchanges are dropped first.
inline constexpr std::size_t k_max_history_exchanges = 20;
inline constexpr std::size_t k_max_history_chars = 32000;

// One earlier question of the window's conversation with its final answer, and what the candidate
// said after it (empty when nothing was heard).
struct Exchange {
    std::string question;
    std::string answer;
    std::string reply;
};

// Oldest first.
using Conversation = std::vector<Exchange>;

// The page's `history`: an array of {"question", "answer"} objects with an optional "reply", all
// strings. Anything else is refused with k_bad_history. Beyond the bounds above, the oldest
// exchanges are dropped.
std::expected<Conversation, std::string> read_conversation(const Json& history);

// The conversation as chat messages: per exchange the question as a user message, the answer as an
// assistant message, and the candidate's words, when there are any, as a user message of their own.
void append_conversation(nlohmann::json& messages, const Conversation& conversation);

}  // namespace vireo
