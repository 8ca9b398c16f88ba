#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace vireo {

// A version in SemVer 2.0.0 syntax.
struct SemanticVersion {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> pre_release;
    std::vector<std::string> build;
};

// Parses strict SemVer 2.0.0 text (no leading "v", no white space). The error is the parser's
// own English description.
std::expected<SemanticVersion, std::string> parse_semantic_version(std::string_view text);

// Drops every leading lower-case "v", as release manifests often write "v1.2.3".
std::string_view without_leading_v(std::string_view text);

// SemVer precedence, then build metadata as a final tie-break, so that a rebuild announced as
// "0.4.7+2" counts as newer than "0.4.7".
std::strong_ordering compare_versions(const SemanticVersion& left, const SemanticVersion& right);

}  // namespace vireo
