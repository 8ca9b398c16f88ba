/*
 * Parses semantic versions and puts them in a strict total order. The parser consumes the text
 * from the front: three numbers, then an optional pre-release part after "-", then optional build
 * metadata after "+", and anything left over is an error. The comparison relies on what the parser
 * guarantees, namely that identifiers are never empty and that numeric pre-release identifiers
 * have no leading zeros. Unlike plain semver precedence, it also ranks build metadata, so two
 * versions are equal only if all their parts are.
 */
#include "updates/version_order.h"

#include <algorithm>
#include <charconv>

namespace vireo {
namespace {

// Also true for empty text; the comparisons pass identifiers from the parser, which are never
// empty.
bool is_digits(std::string_view text) {
    return std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

// Quoted when printable; other bytes by value, so that an error text stays valid UTF-8.
std::string describe(char c) {
    if (c >= 0x20 && c < 0x7f)
        return std::string("'") + c + "'";
    constexpr char hex[] = "0123456789ABCDEF";
    auto byte = static_cast<unsigned char>(c);
    return std::string("byte 0x") + hex[byte >> 4] + hex[byte & 0xf];
}

bool is_identifier_char(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// Reads one of the three version numbers from the front of `rest`.
std::expected<std::uint64_t, std::string> take_number(std::string_view& rest, std::string_view what) {
    size_t length = 0;
    while (length < rest.size() && rest[length] >= '0' && rest[length] <= '9')
        ++length;
    if (length == 0) {
        if (rest.empty())
            return std::unexpected("unexpected end of input while parsing " + std::string(what));
        return std::unexpected("unexpected character " + describe(rest.front()) + " while parsing " +
                               std::string(what));
    }
    // "0" alone is valid, "01" is not.
    if (length > 1 && rest.front() == '0')
        return std::unexpected("invalid leading zero in " + std::string(what));
    std::uint64_t value = 0;
    // The run holds only digits, so the one possible failure is overflow: 18446744073709551615 is
    // accepted, 18446744073709551616 is not.
    auto [end, error] = std::from_chars(rest.data(), rest.data() + length, value);
    if (error != std::errc())
        return std::unexpected("value of " + std::string(what) + " exceeds u64::MAX");
    rest.remove_prefix(static_cast<size_t>(end - rest.data()));
    return value;
}

// Splits at dots, so "rc.1" gives "rc" and "1". Empty text, "a..b" and "a." all fail because each
// has an empty segment. The flag separates the two uses: "01" is an error in a pre-release but
// allowed in build metadata, while "0a" is fine in both because it isn't a number.
std::expected<std::vector<std::string>, std::string> split_identifiers(std::string_view text, std::string_view what,
                                                                       bool numeric_without_leading_zero) {
    std::vector<std::string> identifiers;
    while (true) {
        size_t dot = text.find('.');
        std::string_view identifier = text.substr(0, dot);
        if (identifier.empty())
            return std::unexpected("empty identifier segment in " + std::string(what));
        if (auto bad = std::ranges::find_if_not(identifier, is_identifier_char); bad != identifier.end())
            return std::unexpected("unexpected character " + describe(*bad) + " in " + std::string(what));
        if (numeric_without_leading_zero && identifier.size() > 1 && identifier.front() == '0' && is_digits(identifier))
            return std::unexpected("invalid leading zero in " + std::string(what) + " identifier");
        identifiers.emplace_back(identifier);
        // No further dot means this was the last identifier. Checking here, before the prefix is
        // removed, keeps `dot` + 1 within the text.
        if (dot == std::string_view::npos)
            return identifiers;
        text.remove_prefix(dot + 1);
    }
}

// Numeric identifiers of a pre-release have no leading zeros, so length decides first.
std::strong_ordering compare_pre_release_identifier(std::string_view left, std::string_view right) {
    bool left_numeric = is_digits(left);
    bool right_numeric = is_digits(right);
    // Comparing digits as text avoids any limit on their size. 9 ranks below 10 because it is
    // shorter; with equal length, text order equals numeric order.
    if (left_numeric && right_numeric) {
        if (auto by_length = left.size() <=> right.size(); std::is_neq(by_length))
            return by_length;
        return left <=> right;
    }
    // A number ranks below an identifier with letters or a hyphen, so 1 < alpha.
    if (left_numeric != right_numeric)
        return left_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
    // Plain ASCII order, in which upper-case letters come before lower-case ones: Beta < alpha.
    return left <=> right;
}

// Build identifiers may carry leading zeros: order by value, then by the digits themselves, and
// only then put the one with fewer leading zeros first (0 < 00 < 1 < 01 < 2 < 10).
std::strong_ordering compare_build_identifier(std::string_view left, std::string_view right) {
    bool left_numeric = is_digits(left);
    bool right_numeric = is_digits(right);
    if (left_numeric && right_numeric) {
        // For all zeros find_first_not_of returns npos; the minimum turns that into the full
        // length and leaves an empty value, which ranks below every other number.
        std::string_view left_value = left.substr(std::min(left.find_first_not_of('0'), left.size()));
        std::string_view right_value = right.substr(std::min(right.find_first_not_of('0'), right.size()));
        if (auto by_length = left_value.size() <=> right_value.size(); std::is_neq(by_length))
            return by_length;
        if (auto by_digits = left_value <=> right_value; std::is_neq(by_digits))
            return by_digits;
        // The values are equal here, so the total length differs only by leading zeros: "1" has
        // length 1 and comes before "01" with length 2.
        return left.size() <=> right.size();
    }
    if (left_numeric != right_numeric)
        return left_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
    return left <=> right;
}

// The first differing pair decides. If one list is the beginning of the other, the shorter ranks
// lower: alpha < alpha.1.
template <class CompareIdentifier>
std::strong_ordering compare_identifiers(const std::vector<std::string>& left, const std::vector<std::string>& right,
                                         CompareIdentifier compare) {
    for (size_t i = 0; i < left.size() && i < right.size(); ++i) {
        if (auto order = compare(left[i], right[i]); std::is_neq(order))
            return order;
    }
    return left.size() <=> right.size();
}

}  // namespace

std::expected<SemanticVersion, std::string> parse_semantic_version(std::string_view text) {
    if (text.empty())
        return std::unexpected(std::string("empty string, expected a semver version"));
    SemanticVersion version;
    std::string_view rest = text;
    std::uint64_t* numbers[] = {&version.major, &version.minor, &version.patch};
    constexpr std::string_view names[] = {"major version number", "minor version number", "patch version number"};
    // The first two numbers must be followed by a dot, the last one not. "1.2" therefore fails
    // with an unexpected end while parsing the patch number.
    for (size_t i = 0; i < 3; ++i) {
        auto number = take_number(rest, names[i]);
        if (!number)
            return std::unexpected(number.error());
        *numbers[i] = *number;
        if (i < 2) {
            if (rest.empty() || rest.front() != '.')
                return std::unexpected(rest.empty()
                                           ? "unexpected end of input while parsing " + std::string(names[i + 1])
                                           : "unexpected character " + describe(rest.front()) + " after " +
                                                 std::string(names[i]));
            rest.remove_prefix(1);
        }
    }
    if (!rest.empty() && rest.front() == '-') {
        rest.remove_prefix(1);
        // The pre-release ends at the first "+", or at the end of the text if there is none. A
        // hyphen inside it is an ordinary character, so 1.0.0-a-b has the single identifier "a-b".
        std::string_view pre = rest.substr(0, rest.find('+'));
        auto identifiers = split_identifiers(pre, "pre-release", true);
        if (!identifiers)
            return std::unexpected(identifiers.error());
        version.pre_release = std::move(*identifiers);
        rest.remove_prefix(pre.size());
    }
    if (!rest.empty() && rest.front() == '+') {
        rest.remove_prefix(1);
        // Takes all that remains, so a second "+" is reported as an unexpected character.
        auto identifiers = split_identifiers(rest, "build metadata", false);
        if (!identifiers)
            return std::unexpected(identifiers.error());
        version.build = std::move(*identifiers);
        rest = {};
    }
    if (!rest.empty())
        return std::unexpected("unexpected character " + describe(rest.front()) + " after patch version number");
    return version;
}

// Removes every leading lower-case "v", not just one. Text made only of them becomes empty, which
// the parser then rejects.
std::string_view without_leading_v(std::string_view text) {
    text.remove_prefix(std::min(text.find_first_not_of('v'), text.size()));
    return text;
}

// The first part that differs decides, and later ones are not looked at: 2.0.0-rc.1 ranks above
// 1.9.9 by its major number alone.
std::strong_ordering compare_versions(const SemanticVersion& left, const SemanticVersion& right) {
    if (auto order = left.major <=> right.major; std::is_neq(order))
        return order;
    if (auto order = left.minor <=> right.minor; std::is_neq(order))
        return order;
    if (auto order = left.patch <=> right.patch; std::is_neq(order))
        return order;
    // A release ranks above its own pre-releases.
    if (left.pre_release.empty() != right.pre_release.empty())
        return left.pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    // Two releases both have empty lists, compare equal here and go on to the build metadata.
    if (auto order = compare_identifiers(left.pre_release, right.pre_release, compare_pre_release_identifier);
        std::is_neq(order))
        return order;
    // No build part ranks below any build part; the pairwise rule gives exactly that for an empty list.
    return compare_identifiers(left.build, right.build, compare_build_identifier);
}

}  // namespace vireo
