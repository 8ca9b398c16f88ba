#include "util/startup_trace.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

namespace vireo {

bool startup_trace_enabled() {
    static const bool enabled = [] {
        const char* value = std::getenv("VIREO_TRACE_STARTUP");
        return value && std::strcmp(value, "1") == 0;
    }();
    return enabled;
}

void mark_startup(std::string_view mark) {
    if (!startup_trace_enabled())
        return;
    static std::mutex mutex;
    static std::set<std::string, std::less<>> written;
    auto now = std::chrono::steady_clock::now().time_since_epoch();
    std::lock_guard lock(mutex);
    if (!written.emplace(mark).second)
        return;
    std::fprintf(stderr, "vireo-startup %.*s %lld\n", static_cast<int>(mark.size()), mark.data(),
                 static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
    std::fflush(stderr);
}

}  // namespace vireo
