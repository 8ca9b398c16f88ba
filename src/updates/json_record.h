#pragma once

#include <cstdint>
#include <expected>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace vireo {

// A JSON object read field by field. The plain JSON reader keeps the last of two equal keys; a
// record must not, because which value wins would then depend on the reader. Errors are short
// English descriptions in the manner of a decoder ("missing field `url`").
class JsonRecord {
public:
    // Fails on malformed JSON, a value other than an object, or a repeated field of `fields`.
    // Keys outside `fields` are ignored, repeated or not.
    static std::expected<JsonRecord, std::string> parse(std::string_view text,
                                                        std::initializer_list<std::string_view> fields);

    std::expected<std::string, std::string> text(std::string_view key) const;
    std::expected<std::uint64_t, std::string> unsigned_integer(std::string_view key) const;
    std::expected<std::vector<std::string>, std::string> text_list(std::string_view key) const;

private:
    explicit JsonRecord(nlohmann::json object) : m_object(std::move(object)) {}
    std::expected<const nlohmann::json*, std::string> field(std::string_view key) const;

    nlohmann::json m_object;
};

}  // namespace vireo
