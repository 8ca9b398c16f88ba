#pragma once

#include <expected>
#include <string>

namespace vireo {

// The error text of an outcome, or "" when it succeeded.
template <class T>
std::string error_of(const std::expected<T, std::string>& outcome) {
    return outcome ? std::string() : outcome.error();
}

}  // namespace vireo
