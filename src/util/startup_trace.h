#pragma once

#include <string_view>

namespace vireo {

// Opt-in marks for timing start-up from outside the process. With VIREO_TRACE_STARTUP=1 each
// mark is written once to standard error as "vireo-startup <mark> <nanoseconds>", read from the
// monotonic clock that every process on the machine shares.
bool startup_trace_enabled();
void mark_startup(std::string_view mark);

// The same for the steps of every question (VIREO_TRACE_QUESTION=1): each call writes
// "vireo-question <mark> <nanoseconds>", so the way of one question can be timed from outside.
bool question_trace_enabled();
void mark_question(std::string_view mark);

}  // namespace vireo
