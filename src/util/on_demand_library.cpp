/*
 * Opens a shared library once, looks functions up in it by name and keeps the text of the latest
 * failure. That text has its own mutex, because lookups and readers may be on different threads.
 */
#include "util/on_demand_library.h"

#include <dlfcn.h>

namespace vireo {

void* OnDemandLibrary::symbol(const char* name) {
    std::call_once(m_opened, [this] {
        // A failed open is not retried: later lookups find the null handle and return null.
        m_handle = dlopen(m_soname, RTLD_NOW | RTLD_LOCAL);
        if (!m_handle) {
            const char* why = dlerror();
            std::lock_guard lock(m_error_mutex);
            m_error = why ? why : std::string(m_soname) + ": cannot be opened";
        }
    });
    if (!m_handle)
        return nullptr;
    void* found = dlsym(m_handle, name);
    if (!found) {
        std::lock_guard lock(m_error_mutex);
        m_error = std::string(m_soname) + ": no function " + name;
    }
    return found;
}

std::string OnDemandLibrary::error() {
    std::lock_guard lock(m_error_mutex);
    return m_error;
}

const char* OnDemandLibrary::error_text() {
    // A copy for each thread keeps the returned pointer valid while other threads replace the
    // shared error.
    thread_local std::string text;
    text = error();
    return text.c_str();
}

}  // namespace vireo
