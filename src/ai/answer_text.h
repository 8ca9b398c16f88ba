#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vireo {

// Where a fragment of a streamed reply keeps its text: chat completions, services that wrap them
// in "data", and responses-style replies.
inline constexpr std::array<std::string_view, 4> delta_text_pointers = {
    "/choices/0/delta/content",
    "/data/choices/0/delta/content",
    "/delta",
    "/output_text",
};

// Where a fragment of a reasoning model's thinking comes, apart from its answer.
inline constexpr std::array<std::string_view, 2> reasoning_text_pointers = {
    "/choices/0/delta/reasoning_content",
    "/choices/0/delta/reasoning",
};

// Where a complete reply keeps its text.
inline constexpr std::array<std::string_view, 7> message_text_pointers = {
    "/choices/0/message/content",      "/choices/0/text",      "/output_text", "/response/output_text",
    "/data/choices/0/message/content", "/data/choices/0/text", "/output",
};

// The text of one JSON value: a string itself, an array its elements' texts joined, an object its
// "text", "content" or "value" member's text; nothing for numbers, booleans and null.
std::optional<std::string> extract_text(const nlohmann::json& value);

// The first pointer of `message_text_pointers` that gives a text decides: that text when it is not
// blank, else nothing.
std::optional<std::string> message_text(const nlohmann::json& reply);

// The service's own reason when a reply that came with a success status is an error report, as
// some services and proxies send inside a stream: {"error": {"message": "..."}} or {"error": "..."}.
std::optional<std::string> service_error_message(const nlohmann::json& reply);

// What one line of a streamed reply carries: a fragment of the answer or of the thinking before
// it, an error report, or none of these. A line with answer text is a fragment whatever else it
// holds.
struct StreamLine {
    std::optional<std::string> fragment;
    std::optional<std::string> reasoning;
    std::optional<std::string> error;
};
StreamLine read_stream_line(std::string_view line);

// One line of a streamed reply ("data: {...}", a bare JSON object, a comment, "[DONE]") to the
// fragment it carries, if any.
std::optional<std::string> parse_stream_line(std::string_view line);

}  // namespace vireo
