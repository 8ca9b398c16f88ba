#pragma once

#include <stdexcept>

#include "util/guarded.h"

namespace vireo::testing {

// Leaves `slot` as a holder that failed while holding it would.
template <class T>
void poison(Guarded<T>& slot) {
    try {
        auto held = slot.lock();
        throw std::runtime_error("holder failed");
    } catch (const std::runtime_error&) {
    }
}

}  // namespace vireo::testing
