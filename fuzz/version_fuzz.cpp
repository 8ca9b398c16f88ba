#include <algorithm>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "updates/version_order.h"

namespace {

std::string join(const std::vector<std::string>& identifiers) {
    std::string text;
    for (const auto& identifier : identifiers)
        text += (text.empty() ? "" : ".") + identifier;
    return text;
}

// The text a version is written as; strict parsing admits exactly one spelling per version.
std::string spell(const vireo::SemanticVersion& version) {
    std::string text =
        std::to_string(version.major) + "." + std::to_string(version.minor) + "." + std::to_string(version.patch);
    if (!version.pre_release.empty())
        text += "-" + join(version.pre_release);
    if (!version.build.empty())
        text += "+" + join(version.build);
    return text;
}

bool same(const vireo::SemanticVersion& a, const vireo::SemanticVersion& b) {
    return a.major == b.major && a.minor == b.minor && a.patch == b.patch && a.pre_release == b.pre_release &&
           a.build == b.build;
}

std::strong_ordering flip(std::strong_ordering order) {
    return 0 <=> order;
}

}  // namespace

// The input holds up to three candidate versions separated by line feeds. Each that parses spells
// back to its own text, and the order among them is a total order: reflexive, antisymmetric
// (equal only for the same version) and transitive.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<vireo::SemanticVersion> parsed;
    for (int i = 0; i < 3; ++i) {
        std::string_view text = input.substr(0, input.find('\n'));
        input.remove_prefix(std::min(input.size(), text.size() + 1));
        auto version = vireo::parse_semantic_version(vireo::without_leading_v(text));
        if (!version) {
            if (version.error().empty())
                std::abort();
            continue;
        }
        if (spell(*version) != vireo::without_leading_v(text))
            std::abort();
        parsed.push_back(std::move(*version));
    }
    for (const auto& a : parsed) {
        if (vireo::compare_versions(a, a) != std::strong_ordering::equal)
            std::abort();
        for (const auto& b : parsed) {
            auto ab = vireo::compare_versions(a, b);
            if (ab != flip(vireo::compare_versions(b, a)) || (ab == 0) != same(a, b))
                std::abort();
            for (const auto& c : parsed) {
                if (ab <= 0 && vireo::compare_versions(b, c) <= 0 && vireo::compare_versions(a, c) > 0)
                    std::abort();
            }
        }
    }
    return 0;
}
