/*
 * Writes marks with steady-clock nanoseconds to stderr, for startup and for questions, each kind
 * switched on by its own environment variable set to exactly "1". Each switch is read once, at its
 * first use, so later changes to the environment have no effect. The times serve to measure the
 * distance between marks, not as dates.
 */
#include "util/startup_trace.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

namespace vireo {

namespace {

bool switched_on(const char* variable) {
    const char* value = std::getenv(variable);
    return value && std::strcmp(value, "1") == 0;
}

long long monotonic_ns() {
    auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
}

}  // namespace

bool startup_trace_enabled() {
    static const bool enabled = switched_on("VIREO_TRACE_STARTUP");
    return enabled;
}

bool question_trace_enabled() {
    static const bool enabled = switched_on("VIREO_TRACE_QUESTION");
    return enabled;
}

void mark_question(std::string_view mark) {
    if (!question_trace_enabled())
        return;
    long long now = monotonic_ns();
    // One write per line, so that marks of questions on several threads never interleave.
    std::fprintf(stderr, "vireo-question %.*s %lld\n", static_cast<int>(mark.size()), mark.data(), now);
    std::fflush(stderr);
}

void mark_startup(std::string_view mark) {
    if (!startup_trace_enabled())
        return;
    static std::mutex mutex;
    static std::set<std::string, std::less<>> written;
    // Read before the lock is taken, so that waiting for another thread does not add to the time.
    long long now = monotonic_ns();
    std::lock_guard lock(mutex);
    // Only the first use of a mark is written; a repeat finds its name in the set and is dropped.
    if (!written.emplace(mark).second)
        return;
    std::fprintf(stderr, "vireo-startup %.*s %lld\n", static_cast<int>(mark.size()), mark.data(), now);
    std::fflush(stderr);
}

}  // namespace vireo
