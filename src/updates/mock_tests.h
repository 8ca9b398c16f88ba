#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "platform/browser_opener.h"
#include "updates/client_config.h"

namespace vireo {

// Page of each mock-test kind, relative to the site's base address.
std::expected<std::string_view, std::string> mock_test_page(std::string_view kind);

// Asks the service where the mock-test site lives, checks that address and opens the page for
// `kind` in the default browser.
std::expected<void, std::string> open_mock_test(std::string_view kind, BrowserOpener& browser,
                                                std::string_view service_base_url,
                                                const HttpClientProvider& client = service_http_client);

// Opens `url` in the default browser; the error is "无法打开默认浏览器：" + the system's text.
std::expected<void, std::string> open_in_default_browser(BrowserOpener& browser, std::string_view url);

}  // namespace vireo
