#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/browser_opener.h"

namespace vireo::testing {

// Records every address it is asked to open and can be told to fail like a missing opener.
class RecordingBrowserOpener final : public BrowserOpener {
public:
    std::expected<void, std::string> open(std::string_view url) override {
        std::scoped_lock lock(m_mutex);
        m_opened.emplace_back(url);
        if (m_failure)
            return std::unexpected(*m_failure);
        return {};
    }
    void fail_with(std::optional<std::string> error) {
        std::scoped_lock lock(m_mutex);
        m_failure = std::move(error);
    }
    std::vector<std::string> opened() const {
        std::scoped_lock lock(m_mutex);
        return m_opened;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_opened;
    std::optional<std::string> m_failure;
};

}  // namespace vireo::testing
