/*
 * Checks and rewrites URLs with libcurl's URL parser, without making any transfer. Each public
 * function creates its own parser handle, feeds it text and reads the parser's own spelling of the
 * URL back, so calls share no state. Failures travel in the error side of the result, and a handle
 * that cannot be created is reported as out of memory. The local helpers free what libcurl
 * allocates and recognise the scheme of text that the parser refuses.
 */
#include "updates/web_address.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include <curl/curl.h>

namespace vireo {
namespace {

constexpr char k_invalid[] = "无效：";
constexpr char k_wrong_scheme[] = "必须使用 http:// 或 https://。";

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

// Owns a string that curl_url_get allocates, which must be released with curl_free. After a failed
// get the pointer is still null, and curl_free ignores null.
struct CurlString {
    char* text = nullptr;
    ~CurlString() { curl_free(text); }
};

// The scheme of an RFC 3986 absolute URI: a letter, then letters, digits, "+", "-" or ".".
std::string_view rfc_scheme(std::string_view text) {
    size_t colon = text.find(':');
    // A colon at the very start leaves an empty scheme, and front() below needs at least one
    // character.
    if (colon == 0 || colon == std::string_view::npos)
        return {};
    std::string_view scheme = text.substr(0, colon);
    auto is_alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!is_alpha(scheme.front()))
        return {};
    bool valid = std::ranges::all_of(
        scheme, [&](char c) { return is_alpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'; });
    return valid ? scheme : std::string_view{};
}

std::string lower(std::string_view text) {
    std::string result(text);
    // Folds ASCII letters only, so the locale plays no part: "A" is 65, and 65 + 32 = 97 is "a".
    std::ranges::transform(result, result.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; });
    return result;
}

}  // namespace

std::expected<WebAddress, std::string> check_web_address(std::string_view text, std::string_view label) {
    UrlHandle handle(curl_url());
    if (!handle)
        return std::unexpected(std::string(label) + k_invalid + curl_url_strerror(CURLUE_OUT_OF_MEMORY));
    std::string input(text);
    // The flag lets the parser accept schemes that libcurl cannot transfer, so that they reach the
    // scheme check below and get its message instead of a parser error.
    CURLUcode code = curl_url_set(handle.get(), CURLUPART_URL, input.c_str(), CURLU_NON_SUPPORT_SCHEME);
    if (code != CURLUE_OK) {
        // Addresses without "//" ("javascript:...", "mailto:...", "data:...") are well-formed URIs
        // that libcurl does not model; what matters about them is that their scheme is not allowed.
        std::string scheme = lower(rfc_scheme(input));
        // An http or https address that fails here has an allowed scheme, so it keeps the parser's
        // explanation.
        if (code == CURLUE_BAD_SLASHES && !scheme.empty() && scheme != "http" && scheme != "https")
            return std::unexpected(std::string(label) + k_wrong_scheme);
        return std::unexpected(std::string(label) + k_invalid + curl_url_strerror(code));
    }
    CurlString scheme, url;
    curl_url_get(handle.get(), CURLUPART_SCHEME, &scheme.text, 0);
    curl_url_get(handle.get(), CURLUPART_URL, &url.text, 0);
    // The two gets above are not checked one by one: a null URL falls back to the input text, and
    // a null scheme becomes empty, which the next test refuses.
    WebAddress address{url.text ? url.text : input, lower(scheme.text ? scheme.text : "")};
    if (address.scheme != "http" && address.scheme != "https")
        return std::unexpected(std::string(label) + k_wrong_scheme);
    return address;
}

std::expected<std::string, std::string> resolve_url(std::string_view base, std::string_view reference) {
    UrlHandle handle(curl_url());
    if (!handle)
        return std::unexpected(std::string(curl_url_strerror(CURLUE_OUT_OF_MEMORY)));
    std::string base_text(base), reference_text(reference);
    if (CURLUcode code = curl_url_set(handle.get(), CURLUPART_URL, base_text.c_str(), CURLU_NON_SUPPORT_SCHEME);
        code != CURLUE_OK)
        return std::unexpected(std::string(curl_url_strerror(code)));
    // Setting a URL on a handle that already holds one resolves the new text against it: base path
    // /x/y with reference z gives /x/z. An absolute reference replaces the base entirely, so the
    // result may have another host or scheme.
    if (CURLUcode code = curl_url_set(handle.get(), CURLUPART_URL, reference_text.c_str(), CURLU_NON_SUPPORT_SCHEME);
        code != CURLUE_OK)
        return std::unexpected(std::string(curl_url_strerror(code)));
    CurlString url;
    if (CURLUcode code = curl_url_get(handle.get(), CURLUPART_URL, &url.text, 0); code != CURLUE_OK)
        return std::unexpected(std::string(curl_url_strerror(code)));
    return std::string(url.text);
}

std::expected<std::string, std::string> resolve_path(std::string_view base, std::string_view path) {
    UrlHandle handle(curl_url());
    if (!handle)
        return std::unexpected(std::string(curl_url_strerror(CURLUE_OUT_OF_MEMORY)));
    std::string base_text(base);
    if (CURLUcode code = curl_url_set(handle.get(), CURLUPART_URL, base_text.c_str(), CURLU_NON_SUPPORT_SCHEME);
        code != CURLUE_OK)
        return std::unexpected(std::string(curl_url_strerror(code)));
    // A null value clears a part. This must come before the origin is read back: a query or
    // fragment left in place would follow the "/", and cutting the last character would then
    // remove the wrong one.
    for (CURLUPart part : {CURLUPART_USER, CURLUPART_PASSWORD, CURLUPART_OPTIONS, CURLUPART_QUERY, CURLUPART_FRAGMENT})
        curl_url_set(handle.get(), part, nullptr, 0);
    curl_url_set(handle.get(), CURLUPART_PATH, "/", 0);
    CurlString origin;
    if (CURLUcode code = curl_url_get(handle.get(), CURLUPART_URL, &origin.text, 0); code != CURLUE_OK)
        return std::unexpected(std::string(curl_url_strerror(code)));
    // The origin ends in the "/" set above; the path brings its own.
    std::string joined = std::string(origin.text, std::strlen(origin.text) - 1) + std::string(path);
    // The joined text is a complete absolute URL, which is why a path such as //other/x cannot be
    // taken for a host. A "?" or "#" inside the path still starts a query or fragment.
    if (CURLUcode code = curl_url_set(handle.get(), CURLUPART_URL, joined.c_str(), CURLU_NON_SUPPORT_SCHEME);
        code != CURLUE_OK)
        return std::unexpected(std::string(curl_url_strerror(code)));
    CurlString url;
    if (CURLUcode code = curl_url_get(handle.get(), CURLUPART_URL, &url.text, 0); code != CURLUE_OK)
        return std::unexpected(std::string(curl_url_strerror(code)));
    return std::string(url.text);
}

}  // namespace vireo
