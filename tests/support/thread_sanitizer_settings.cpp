// Settings for test binaries built with the thread sanitizer.

#if defined(__SANITIZE_THREAD__)

// The loopback servers of the tests run on cpp-httplib, a prebuilt library the sanitizer cannot
// see into: under many concurrent chunked replies it reports a race on one of the library's own
// statics. The program under test never uses that library, so its races are not ours to report.
extern "C" const char* __tsan_default_suppressions() {
    return "race:libcpp-httplib.so\n";
}

#endif
