/*
 * Works out where the requests of a role go and with which key. resolve_service chains two steps:
 * service_target picks the address and model from the configuration, and with_key adds the stored
 * key or refuses. The host derived by url_host feeds is_private_host, whose answer decides whether
 * a missing key is acceptable. The first failure ends the chain and its text is returned.
 */
#include "ai/role_service.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include <arpa/inet.h>

#include "ai/service_urls.h"
#include "util/text.h"

namespace vireo {
namespace {

constexpr char k_unknown_role[] = "未知的服务用途：";

const char* blank_model_text(Role role) {
    switch (role) {
    case Role::text: return "文本模型不能为空。";
    case Role::vision: return "视觉模型不能为空。";
    case Role::speech: return "语音识别模型不能为空。";
    }
    return "文本模型不能为空。";
}

std::string key_missing_text(const ServiceTarget& target) {
    // The text role keeps the words it always had; another service is named, since the user may
    // hold keys for several.
    if (target.text_service)
        return k_no_api_key;
    return "请先为 " + target.host + " 保存 API Key。";
}

bool private_ipv4(const std::array<std::uint8_t, 4>& a) {
    // The mask keeps the upper four bits of the second byte, so 172.16 to 172.31 match: 31 & 0xF0
    // is 16, while 32 & 0xF0 is 32.
    return a[0] == 127 || a[0] == 10 || (a[0] == 172 && (a[1] & 0xF0) == 16) || (a[0] == 192 && a[1] == 168) ||
           (a[0] == 169 && a[1] == 254);
}

}  // namespace

std::expected<Role, std::string> role_named(std::string_view name) {
    if (name == "text")
        return Role::text;
    if (name == "vision")
        return Role::vision;
    if (name == "speech")
        return Role::speech;
    return std::unexpected(k_unknown_role + std::string(name));
}

// The path is cut off before the search for '@', so an '@' in the path is not taken for the end of
// the credentials. The port stays: user:pw@host:8443/v1 gives host:8443.
std::string url_host(std::string_view base_url) {
    std::string_view rest = base_url;
    if (auto scheme = rest.find("://"); scheme != std::string_view::npos)
        rest.remove_prefix(scheme + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (auto at = rest.rfind('@'); at != std::string_view::npos)
        rest.remove_prefix(at + 1);
    return std::string(rest);
}

// Expects an authority as url_host returns it, with an IPv6 address in brackets, because otherwise
// the last colon is taken as the start of a port. [::1]:8080 is reduced to ::1. A name other than
// localhost parses as neither kind of address and counts as public.
bool is_private_host(std::string_view host) {
    std::string name;
    if (host.starts_with('[')) {
        name = std::string(host.substr(1, host.find(']') - 1));
    } else {
        auto colon = host.rfind(':');
        name = std::string(host.substr(0, colon));
    }
    std::ranges::transform(name, name.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (name == "localhost")
        return true;
    std::array<std::uint8_t, 4> v4{};
    if (inet_pton(AF_INET, name.c_str(), v4.data()) == 1)
        return private_ipv4(v4);
    std::array<std::uint8_t, 16> v6{};
    if (inet_pton(AF_INET6, name.c_str(), v6.data()) != 1)
        return false;
    constexpr std::array<std::uint8_t, 16> k_loopback{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    if (v6 == k_loopback)
        return true;
    // The first test accepts first bytes 0xFC and 0xFD, the unique local range; the second accepts
    // 0xFE followed by 0x80 to 0xBF, the link-local range.
    if ((v6[0] & 0xFE) == 0xFC || (v6[0] == 0xFE && (v6[1] & 0xC0) == 0x80))
        return true;
    // An IPv4 address written the IPv6 way (::ffff:a.b.c.d) is that address.
    bool mapped = std::all_of(v6.begin(), v6.begin() + 10, [](std::uint8_t b) { return b == 0; }) && v6[10] == 0xFF &&
                  v6[11] == 0xFF;
    return mapped && private_ipv4({v6[12], v6[13], v6[14], v6[15]});
}

std::expected<ServiceTarget, std::string> service_target(const ApiConfig& config, Role role, ModelCheck check) {
    // The nullopt branch makes the whole expression a temporary, so `own` refers to a copy that
    // lives until the function returns. The text role has no service of its own and takes that
    // branch.
    const std::optional<RoleService>& own = role == Role::vision   ? config.vision
                                            : role == Role::speech ? config.speech
                                                                   : std::nullopt;
    // Computed for each role, but its error counts only when the role falls back on the text
    // service. A role with its own service works even if the text endpoint is invalid.
    auto text_base = normalize_base_url(config.endpoint);
    ServiceTarget target;
    if (own) {
        auto base = normalize_base_url(own->endpoint);
        if (!base)
            return std::unexpected(base.error());
        target.base_url = std::move(*base);
        target.model = own->model;
        // The comparison below uses normalised addresses on both sides; if the text endpoint is
        // invalid the two count as different services.
        target.provider = own->provider;
        // The same service as the text role's is that service, key included.
        target.text_service = text_base && *text_base == target.base_url;
    } else {
        if (!text_base)
            return std::unexpected(text_base.error());
        target.base_url = std::move(*text_base);
        target.model = role == Role::vision   ? config.visionModel
                       : role == Role::speech ? config.sttModel
                                              : config.model;
        target.provider = config.provider;
        target.text_service = true;
    }
    // Checked after the address, so a bad address is reported ahead of a blank model.
    if (check == ModelCheck::required && is_blank(target.model))
        return std::unexpected(std::string(blank_model_text(role)));
    target.host = url_host(target.base_url);
    target.private_address = is_private_host(target.host);
    return target;
}

// A failure to read the store is an error even for a private address; a key that is merely absent
// is an error just for a public one.
std::expected<ResolvedService, std::string> with_key(SecretStore& secrets, ServiceTarget target, UnlockPrompt prompt) {
    auto key = read_service_key(secrets, target.base_url, target.text_service, prompt);
    if (!key)
        return std::unexpected(key.error());
    if (!*key && !target.private_address)
        return std::unexpected(key_missing_text(target));
    return ResolvedService{std::move(target), std::move(*key)};
}

std::expected<ResolvedService, std::string> resolve_service(SecretStore& secrets, const ApiConfig& config, Role role,
                                                            UnlockPrompt prompt, ModelCheck check) {
    auto target = service_target(config, role, check);
    if (!target)
        return std::unexpected(target.error());
    return with_key(secrets, std::move(*target), prompt);
}

}  // namespace vireo
