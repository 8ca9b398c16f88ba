#pragma once

#include "platform/browser_opener.h"

namespace vireo {

// Runs `xdg-open URL` from an argument vector (never a shell), detached in its own session with
// stdin from /dev/null, and reaps it in the background: xdg-open may run the browser in the
// foreground for as long as it lives.
class XdgBrowserOpener final : public BrowserOpener {
public:
    std::expected<void, std::string> open(std::string_view url) override;
};

}  // namespace vireo
