#pragma once

#include <mutex>
#include <string>

namespace vireo {

// A shared library opened at its first use rather than when the program starts. Loading a library
// at start-up costs its whole tree of dependencies and their constructors before `main`, although
// the network, sound and hashing libraries are needed only once the window is up, if at all.
class OnDemandLibrary {
public:
    explicit OnDemandLibrary(const char* soname) : m_soname(soname) {}
    OnDemandLibrary(const OnDemandLibrary&) = delete;
    OnDemandLibrary& operator=(const OnDemandLibrary&) = delete;

    // The named function of the library, or null when the library or the function is missing.
    template <class Function>
    Function* function(const char* name) {
        return reinterpret_cast<Function*>(symbol(name));
    }

    // Why the library or a function of it could not be found; empty while nothing failed.
    std::string error();
    // The same, for C functions that return error texts: valid on this thread until its next call.
    const char* error_text();

private:
    void* symbol(const char* name);

    const char* m_soname;
    std::once_flag m_opened;
    void* m_handle = nullptr;
    std::mutex m_error_mutex;
    std::string m_error;
};

}  // namespace vireo

// Inside a function that stands in for one of `library`'s: the library's own function of the same
// name, looked up once.
#define VIREO_ON_DEMAND(library, name)                                        \
    ([] {                                                                     \
        static auto* const found = (library).function<decltype(name)>(#name); \
        return found;                                                         \
    }())
