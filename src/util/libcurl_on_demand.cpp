// The libcurl functions the program calls, each forwarding to libcurl opened on first use: the
// library and its dependencies (TLS, LDAP, SSH, RTMP, SASL) are the largest part of what the
// program would otherwise load before `main`, and the first transfer (the update check that the
// page asks for) comes only once the window is up, on a worker thread.
#include <cstdarg>

// Hidden: these stand-ins serve this program's own calls. Exported, they would also take the calls
// that another copy of the library, linked by something else, makes to its own functions.
#pragma GCC visibility push(hidden)
#include <curl/curl.h>
#pragma GCC visibility pop

#include "util/on_demand_library.h"

namespace {

vireo::OnDemandLibrary& libcurl() {
    static vireo::OnDemandLibrary library("libcurl.so.4");
    return library;
}

// The next variadic argument, read as the type its option takes.
template <class Argument>
Argument next_argument(va_list arguments) {
    return va_arg(arguments, Argument);
}

}  // namespace

extern "C" {

CURLcode curl_global_init(long flags) {
    auto* real = VIREO_ON_DEMAND(libcurl(), curl_global_init);
    return real ? real(flags) : CURLE_FAILED_INIT;
}

const char* curl_easy_strerror(CURLcode code) {
    auto* real = VIREO_ON_DEMAND(libcurl(), curl_easy_strerror);
    return real ? real(code) : libcurl().error_text();
}

CURL* curl_easy_init() {
    auto* real = VIREO_ON_DEMAND(libcurl(), curl_easy_init);
    return real ? real() : nullptr;
}

void curl_easy_cleanup(CURL* handle) {
    if (auto* real = VIREO_ON_DEMAND(libcurl(), curl_easy_cleanup))
        real(handle);
}

void curl_easy_reset(CURL* handle) {
    if (auto* real = VIREO_ON_DEMAND(libcurl(), curl_easy_reset))
        real(handle);
}

CURLcode curl_easy_upkeep(CURL* handle) {
    auto* real = VIREO_ON_DEMAND(libcurl(), curl_easy_upkeep);
    return real ? real(handle) : CURLE_FAILED_INIT;
}

CURLcode curl_easy_perform(CURL* handle) {
    auto* real = VIREO_ON_DEMAND(libcurl(), curl_easy_perform);
    return real ? real(handle) : CURLE_FAILED_INIT;
}

// The parenthesised name keeps curl's type-checking macro of the same name from expanding here.
// The argument is read as the option's number range says it is, as libcurl reads it itself.
CURLcode(curl_easy_setopt)(CURL* handle, CURLoption option, ...) {
    auto* real = VIREO_ON_DEMAND(libcurl(), curl_easy_setopt);
    if (!real)
        return CURLE_FAILED_INIT;
    va_list arguments;
    va_start(arguments, option);  // NOLINT(clang-diagnostic-varargs): libcurl's own signature, an int-sized enum
    CURLcode result;
    if (option < CURLOPTTYPE_OBJECTPOINT)
        result = real(handle, option, next_argument<long>(arguments));
    else if (option >= CURLOPTTYPE_FUNCTIONPOINT && option < CURLOPTTYPE_OFF_T)
        result = real(handle, option, next_argument<void (*)()>(arguments));
    else if (option >= CURLOPTTYPE_OFF_T && option < CURLOPTTYPE_BLOB)
        result = real(handle, option, next_argument<curl_off_t>(arguments));
    else  // objects, strings and blobs
        result = real(handle, option, next_argument<void*>(arguments));
    va_end(arguments);
    return result;
}

// Every piece of information is written through a pointer.
CURLcode(curl_easy_getinfo)(CURL* handle, CURLINFO info, ...) {
    auto* real = VIREO_ON_DEMAND(libcurl(), curl_easy_getinfo);
    if (!real)
        return CURLE_FAILED_INIT;
    va_list arguments;
    va_start(arguments, info);  // NOLINT(clang-diagnostic-varargs): libcurl's own signature, an int-sized enum
    CURLcode result = real(handle, info, next_argument<void*>(arguments));
    va_end(arguments);
    return result;
}

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
    auto* real = VIREO_ON_DEMAND(libcurl(), curl_slist_append);
    return real ? real(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
    if (auto* real = VIREO_ON_DEMAND(libcurl(), curl_slist_free_all))
        real(list);
}

curl_mime* curl_mime_init(CURL* handle) {
    auto* real = VIREO_ON_DEMAND(libcurl(), curl_mime_init);
    return real ? real(handle) : nullptr;
}

void curl_mime_free(curl_mime* mime) {
    if (auto* real = VIREO_ON_DEMAND(libcurl(), curl_mime_free))
        real(mime);
}

curl_mimepart* curl_mime_addpart(curl_mime* mime) {
    auto* real = VIREO_ON_DEMAND(libcurl(), curl_mime_addpart);
    return real ? real(mime) : nullptr;
}

CURLcode curl_mime_name(curl_mimepart* part, const char* name) {
    auto* real = VIREO_ON_DEMAND(libcurl(), curl_mime_name);
    return real ? real(part, name) : CURLE_FAILED_INIT;
}

CURLcode curl_mime_filename(curl_mimepart* part, const char* filename) {
    auto* real = VIREO_ON_DEMAND(libcurl(), curl_mime_filename);
    return real ? real(part, filename) : CURLE_FAILED_INIT;
}

CURLcode curl_mime_type(curl_mimepart* part, const char* type) {
    auto* real = VIREO_ON_DEMAND(libcurl(), curl_mime_type);
    return real ? real(part, type) : CURLE_FAILED_INIT;
}

CURLcode curl_mime_data(curl_mimepart* part, const char* data, size_t size) {
    auto* real = VIREO_ON_DEMAND(libcurl(), curl_mime_data);
    return real ? real(part, data, size) : CURLE_FAILED_INIT;
}

CURLSH* curl_share_init() {
    auto* real = VIREO_ON_DEMAND(libcurl(), curl_share_init);
    return real ? real() : nullptr;
}

CURLSHcode curl_share_cleanup(CURLSH* share) {
    auto* real = VIREO_ON_DEMAND(libcurl(), curl_share_cleanup);
    return real ? real(share) : CURLSHE_OK;
}

// What is shared or unshared is an int; the lock functions are function pointers; the rest are
// data pointers.
CURLSHcode(curl_share_setopt)(CURLSH* share, CURLSHoption option, ...) {
    auto* real = VIREO_ON_DEMAND(libcurl(), curl_share_setopt);
    if (!real)
        return CURLSHE_NOT_BUILT_IN;
    va_list arguments;
    va_start(arguments, option);  // NOLINT(clang-diagnostic-varargs): libcurl's own signature, an int-sized enum
    CURLSHcode result;
    if (option == CURLSHOPT_SHARE || option == CURLSHOPT_UNSHARE)
        result = real(share, option, next_argument<int>(arguments));
    else if (option == CURLSHOPT_LOCKFUNC || option == CURLSHOPT_UNLOCKFUNC)
        result = real(share, option, next_argument<void (*)()>(arguments));
    else
        result = real(share, option, next_argument<void*>(arguments));
    va_end(arguments);
    return result;
}

const char* curl_share_strerror(CURLSHcode code) {
    auto* real = VIREO_ON_DEMAND(libcurl(), curl_share_strerror);
    return real ? real(code) : libcurl().error_text();
}

CURLU* curl_url() {
    auto* real = VIREO_ON_DEMAND(libcurl(), curl_url);
    return real ? real() : nullptr;
}

void curl_url_cleanup(CURLU* url) {
    if (auto* real = VIREO_ON_DEMAND(libcurl(), curl_url_cleanup))
        real(url);
}

CURLUcode curl_url_set(CURLU* url, CURLUPart part, const char* text, unsigned int flags) {
    auto* real = VIREO_ON_DEMAND(libcurl(), curl_url_set);
    return real ? real(url, part, text, flags) : CURLUE_OUT_OF_MEMORY;
}

CURLUcode curl_url_get(CURLU* url, CURLUPart part, char** text, unsigned int flags) {
    auto* real = VIREO_ON_DEMAND(libcurl(), curl_url_get);
    return real ? real(url, part, text, flags) : CURLUE_OUT_OF_MEMORY;
}

const char* curl_url_strerror(CURLUcode code) {
    auto* real = VIREO_ON_DEMAND(libcurl(), curl_url_strerror);
    return real ? real(code) : libcurl().error_text();
}

void curl_free(void* pointer) {
    if (auto* real = VIREO_ON_DEMAND(libcurl(), curl_free))
        real(pointer);
}

}  // extern "C"
