/*
 * Tells whether the apt sources in a directory name the release site. The directory is walked file
 * by file; the extension picks the parser, deb822 paragraphs or one-line entries, and each address
 * found is compared with the site's URL until one matches. The parsers work on text alone and
 * share the line and word splitting. Files and directories that cannot be read yield no addresses,
 * so failures end as "no" rather than as errors.
 */
#include "updates/apt_source.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <ranges>
#include <system_error>

#include "util/text.h"

namespace vireo {

namespace {

// Source entries are a few lines; a larger file is not one apt would be given.
constexpr std::uintmax_t k_max_sources_file_bytes = 1 << 20;

// The lines are views into `text`, which has to outlive them. A carriage return stays at the end
// of its line.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    for (auto line : std::views::split(text, '\n'))
        lines.emplace_back(line.begin(), line.end());
    return lines;
}

std::vector<std::string> words_of(std::string_view text) {
    std::vector<std::string> words;
    std::size_t at = 0;
    while (at < text.size()) {
        auto start = text.find_first_not_of(" \t\r", at);
        if (start == std::string_view::npos)
            break;
        // The last word has no blank after it: find_first_of then gives npos, which min cuts down
        // to the text's length.
        auto end = std::min(text.find_first_of(" \t\r", start), text.size());
        words.emplace_back(text.substr(start, end - start));
        at = end;
    }
    return words;
}

bool same_ascii_letters(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

// Compares whole words, so "deb" is found in "deb deb-src" but not in "deb-src" alone.
bool contains_word(std::string_view value, std::string_view word) {
    auto words = words_of(value);
    return std::ranges::find(words, word) != words.end();
}

// One deb822 paragraph: its fields by name (compared without case), continuation lines joined.
struct Paragraph {
    // Kept in file order, because a continuation line extends the last entry.
    std::vector<std::pair<std::string, std::string>> fields;

    [[nodiscard]] const std::string* field(std::string_view name) const {
        auto found =
            std::ranges::find_if(fields, [&](const auto& entry) { return same_ascii_letters(entry.first, name); });
        // The first of several equal names wins. The pointer is good only while `fields` stays
        // unchanged.
        return found == fields.end() ? nullptr : &found->second;
    }
};

std::vector<Paragraph> paragraphs_of(std::string_view text) {
    // Starting with one empty paragraph keeps back() valid throughout; the last one may stay
    // empty.
    std::vector<Paragraph> paragraphs(1);
    for (std::string_view line : lines_of(text)) {
        // Comment lines go first, so one in the middle of a paragraph does not end it.
        if (line.starts_with('#'))
            continue;
        // Has to come before the continuation test, or a line of blanks would count as a
        // continuation instead of a separator.
        if (trim(line).empty()) {
            if (!paragraphs.back().fields.empty())
                paragraphs.emplace_back();
            continue;
        }
        if (line.starts_with(' ') || line.starts_with('\t')) {
            if (!paragraphs.back().fields.empty())
                paragraphs.back().fields.back().second.append(" ").append(trim(line));
            continue;
        }
        auto colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        paragraphs.back().fields.emplace_back(std::string(trim(line.substr(0, colon))),
                                              std::string(trim(line.substr(colon + 1))));
    }
    return paragraphs;
}

std::string read_small_file(const std::filesystem::path& path) {
    std::error_code error;
    // A file of exactly the limit is still read. Whatever fails here looks like an empty file to
    // the caller.
    if (!std::filesystem::is_regular_file(path, error) ||
        std::filesystem::file_size(path, error) > k_max_sources_file_bytes || error)
        return {};
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

std::filesystem::path apt_sources_dir() {
    // A variable that is set but empty counts as unset.
    if (const char* dir = std::getenv("VIREO_APT_SOURCES_DIR"); dir && *dir)
        return dir;
    return "/etc/apt/sources.list.d";
}

std::vector<std::string> deb822_source_uris(std::string_view text) {
    std::vector<std::string> uris;
    for (const Paragraph& paragraph : paragraphs_of(text)) {
        const std::string* types = paragraph.field("Types");
        const std::string* addresses = paragraph.field("URIs");
        const std::string* enabled = paragraph.field("Enabled");
        // Paragraphs for source packages alone are passed over; a missing Enabled field counts as
        // enabled.
        if (!types || !addresses || !contains_word(*types, "deb"))
            continue;
        if (enabled && same_ascii_letters(trim(*enabled), "no"))
            continue;
        std::ranges::move(words_of(*addresses), std::back_inserter(uris));
    }
    return uris;
}

std::vector<std::string> one_line_source_uris(std::string_view text) {
    std::vector<std::string> uris;
    for (std::string_view line : lines_of(text)) {
        // Without a '#', find gives npos and the whole line stays; an entry that is commented out
        // is left with no words.
        line = line.substr(0, line.find('#'));
        auto words = words_of(line);
        if (words.size() < 2 || words[0] != "deb")
            continue;
        std::size_t at = 1;
        // Options in brackets, which may hold spaces: "[arch=amd64 signed-by=/x.gpg]".
        if (words[at].starts_with('[')) {
            while (at < words.size() && !words[at].ends_with(']'))
                ++at;
            ++at;
        }
        if (at < words.size())
            uris.push_back(words[at]);
    }
    return uris;
}

bool names_release_site(std::string_view uri, std::string_view release_site_url) {
    auto without_slashes = [](std::string_view text) {
        text = trim(text);
        while (text.ends_with('/'))
            text.remove_suffix(1);
        return text;
    };
    std::string_view site = without_slashes(release_site_url);
    std::string_view address = without_slashes(uri);
    // Each text starts with an empty one, so an empty site has to be ruled out first.
    if (site.empty() || !address.starts_with(site))
        return false;
    return address.size() == site.size() || address[site.size()] == '/';
}

bool installed_from_release_repository(const std::filesystem::path& sources_dir, std::string_view release_site_url) {
    std::error_code error;
    // A directory that cannot be opened sets `error`, so the loop body is never entered; an error
    // while advancing ends the walk as well.
    for (std::filesystem::directory_iterator entry(sources_dir, error), end; !error && entry != end;
         entry.increment(error)) {
        const auto& path = entry->path();
        std::vector<std::string> uris;
        if (path.extension() == ".sources")
            uris = deb822_source_uris(read_small_file(path));
        else if (path.extension() == ".list")
            uris = one_line_source_uris(read_small_file(path));
        if (std::ranges::any_of(uris,
                                [&](const std::string& uri) { return names_release_site(uri, release_site_url); }))
            return true;
    }
    return false;
}

}  // namespace vireo
