#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace vireo {

// Opens an address in the user's default browser and returns once the opener has started.
class BrowserOpener {
public:
    virtual ~BrowserOpener() = default;
    virtual std::expected<void, std::string> open(std::string_view url) = 0;
};

}  // namespace vireo
