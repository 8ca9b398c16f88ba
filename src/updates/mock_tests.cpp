/*
 * Opens a mock-test page in several steps: the kind selects a relative page, the service's client
 * configuration supplies the site's base address, and the address joined from the two goes to the
 * default browser. Each step returns early with a message for the user, so the browser is reached
 * only after the kind, the download, the configuration and the address check have succeeded. No
 * state is kept between calls.
 */
#include "updates/mock_tests.h"

#include "updates/fetch_body.h"
#include "updates/web_address.h"

namespace vireo {
namespace {

constexpr char k_site_label[] = "测试网页地址";

}  // namespace

// The returned view points at a string literal, so it stays valid after the call. The pages have
// no leading slash because they are resolved against a base that ends in one.
std::expected<std::string_view, std::string> mock_test_page(std::string_view kind) {
    if (kind == "exam")
        return "desktop/mock-exam/";
    if (kind == "interview")
        return "desktop/mock-interview/";
    return std::unexpected(std::string("模拟测试类型无效。"));
}

std::expected<void, std::string> open_in_default_browser(BrowserOpener& browser, std::string_view url) {
    auto opened = browser.open(url);
    if (!opened)
        return std::unexpected("无法打开默认浏览器：" + opened.error());
    return {};
}

std::expected<void, std::string> open_mock_test(std::string_view kind, BrowserOpener& browser,
                                                std::string_view service_base_url, const HttpClientProvider& client) {
    // An unknown kind is turned down here, before a client is obtained or a request sent.
    auto page = mock_test_page(kind);
    if (!page)
        return std::unexpected(page.error());
    auto http = client();
    if (!http)
        return std::unexpected(http.error());

    auto body = fetch_body(**http, std::string(service_base_url) + "/api/client-config", k_max_document_bytes);
    if (!body) {
        const FetchFailure& failure = body.error();
        // Each kind returns, so past this block `body` holds a value.
        switch (failure.kind) {
        case FetchFailure::Kind::status:
            return std::unexpected("测试网页配置返回 HTTP " + std::to_string(failure.status) + "。");
        case FetchFailure::Kind::body_unreadable: return std::unexpected("测试网页配置无效：" + failure.detail);
        case FetchFailure::Kind::too_large:
            return std::unexpected(std::string("测试网页配置无效：配置超过 1 MB 限制。"));
        case FetchFailure::Kind::no_response: return std::unexpected("无法读取测试网页地址：" + failure.detail);
        }
    }
    auto config = decode_client_config(*body);
    if (!config)
        return std::unexpected("测试网页配置无效：" + config.error());

    // Leaves exactly one slash at the end: "/app" and "/app//" both become "/app/". Without that
    // slash, relative resolution would replace the last segment and give "/desktop/mock-exam/"
    // instead of "/app/desktop/mock-exam/".
    std::string base = config->mockBaseUrl;
    while (base.ends_with('/'))
        base.pop_back();
    base += '/';
    auto site = check_web_address(base, k_site_label);
    if (!site)
        return std::unexpected(site.error());
    // The pages ask for screen-recording and microphone access, which browsers grant only to
    // secure origins; no exception for loopback, so a test setup behaves like the real one.
    if (site->scheme != "https")
        return std::unexpected(std::string("测试网页必须使用 HTTPS，才能申请录屏或麦克风权限。"));
    auto address = resolve_url(site->url, *page);
    if (!address)
        return std::unexpected("无法生成测试网页地址：" + address.error());
    return open_in_default_browser(browser, *address);
}

}  // namespace vireo
