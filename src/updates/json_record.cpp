/*
 * Parses JSON text into a record and reads typed fields from it, turning parse errors, absent
 * fields and wrong types into messages. Parsing comes first and establishes that the top value is
 * an object in which no listed field repeats. The typed getters then share one lookup for presence
 * and add their own type check.
 */
#include "updates/json_record.h"

#include <algorithm>
#include <optional>
#include <set>

#include "util/text.h"

namespace vireo {
namespace {

std::string backticked(std::string_view key) {
    return "`" + std::string(key) + "`";
}

std::string invalid_type(std::string_view key, std::string_view expected) {
    return "invalid type for field " + backticked(key) + ", expected " + std::string(expected);
}

// nlohmann's messages start with "[json.exception.parse_error.101] "; the rest is the useful part.
std::string without_exception_tag(std::string_view what) {
    if (what.starts_with("[json.exception.")) {
        // The first "] " ends the tag; without one the message is kept whole.
        if (size_t end = what.find("] "); end != std::string_view::npos)
            what.remove_prefix(end + 2);
    }
    return std::string(what);
}

}  // namespace

std::expected<JsonRecord, std::string> JsonRecord::parse(std::string_view text,
                                                         std::initializer_list<std::string_view> fields) {
    std::set<std::string, std::less<>> seen;
    std::optional<std::string> duplicate;
    // Repeats must be caught during parsing, because the finished object holds one value per key
    // and no longer shows them.
    auto watch_keys = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
        // Depth 1 means keys of the top-level object. With "a" listed, {"a":{"a":1}} passes since
        // the inner key is at depth 2, while {"a":1,"a":2} is recorded as a duplicate. The first
        // repeat found is the one reported.
        if (event == nlohmann::json::parse_event_t::key && depth == 1 && !duplicate) {
            const auto& key = parsed.get_ref<const std::string&>();
            bool known = std::ranges::find(fields, std::string_view(key)) != fields.end();
            if (known && !seen.insert(key).second)
                duplicate = key;
        }
        // Returning false would make the parser discard the element.
        return true;
    };
    nlohmann::json value;
    try {
        value = nlohmann::json::parse(text, watch_keys);
    } catch (const nlohmann::json::exception& error) {
        // The reader quotes what it last read, which may be the very bytes that were not UTF-8.
        return std::unexpected(to_valid_utf8(without_exception_tag(error.what())));
    }
    if (!value.is_object())
        return std::unexpected(std::string("invalid type: expected a JSON object"));
    // Checked after parsing, so a syntax error anywhere in the text is reported in preference to a
    // repeated field.
    if (duplicate)
        return std::unexpected("duplicate field " + backticked(*duplicate));
    return JsonRecord(std::move(value));
}

// The pointer refers into this record and is valid only while the record lives unchanged. A field
// set to null counts as present, so it fails the getters' type checks rather than being called
// missing.
std::expected<const nlohmann::json*, std::string> JsonRecord::field(std::string_view key) const {
    auto found = m_object.find(key);
    if (found == m_object.end())
        return std::unexpected("missing field " + backticked(key));
    return &*found;
}

std::expected<std::string, std::string> JsonRecord::text(std::string_view key) const {
    auto value = field(key);
    if (!value)
        return std::unexpected(value.error());
    if (!(*value)->is_string())
        return std::unexpected(invalid_type(key, "a string"));
    return (*value)->get<std::string>();
}

std::expected<std::uint64_t, std::string> JsonRecord::unsigned_integer(std::string_view key) const {
    auto value = field(key);
    if (!value)
        return std::unexpected(value.error());
    // Negative integers, fractions and numbers past 2^64 - 1 (which the reader keeps as floats)
    // are all refused.
    if (!(*value)->is_number_unsigned())
        return std::unexpected(invalid_type(key, "an unsigned 64-bit integer"));
    // The parser stores 5 as unsigned, so it gets here; -5 and 5.0 do not.
    return (*value)->get<std::uint64_t>();
}

std::expected<std::vector<std::string>, std::string> JsonRecord::text_list(std::string_view key) const {
    auto value = field(key);
    if (!value)
        return std::unexpected(value.error());
    if (!(*value)->is_array())
        return std::unexpected(invalid_type(key, "an array of strings"));
    // An empty array gives an empty list. One wrong item fails the whole call: ["a", 1] returns
    // the error and drops "a".
    std::vector<std::string> items;
    for (const auto& item : **value) {
        if (!item.is_string())
            return std::unexpected(invalid_type(key, "an array of strings"));
        items.push_back(item.get<std::string>());
    }
    return items;
}

}  // namespace vireo
