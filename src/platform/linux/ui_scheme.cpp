/*
 * Serves the UI files built into the program through a custom WebKit URI scheme. Once the scheme
 * is registered on a web context, WebKit hands each request for it to one handler. That handler
 * checks the address, sends paths that name no file to the index page, and answers with the
 * resource's bytes, a content type and a content security policy. Refused addresses and missing
 * resources both end as a not-found error.
 */
#include "platform/linux/ui_scheme.h"

#include "util/startup_trace.h"

#include <array>
#include <utility>

#include <gio/gio.h>

// Generated from the UI build by glib-compile-resources.
extern "C" void vireo_ui_register_resource(void);

namespace vireo {
namespace {

// Request paths are appended as they are, with their leading slash: "/index.html" is looked up as
// "/ai/vireo/ui/index.html".
constexpr char k_resource_root[] = "/ai/vireo/ui";

// Only the app's own files run or load: no inline or injected script, no plug-ins, no other
// origin. Recordings of the mock pages play and download from blob: addresses, camera and
// microphone previews are media streams, and screenshots show as data: images.
constexpr char k_content_security_policy[] =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data: blob:; "
    "media-src 'self' blob: mediastream:; font-src 'self' data:; connect-src 'self' blob: data:; "
    "worker-src 'self' blob:; object-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

constexpr std::array<std::pair<std::string_view, const char*>, 12> k_mime_types = {{
    {".html", "text/html"},
    {".js", "text/javascript"},
    {".mjs", "text/javascript"},
    {".css", "text/css"},
    {".json", "application/json"},
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".svg", "image/svg+xml"},
    {".ico", "image/x-icon"},
    {".woff2", "font/woff2"},
    {".wasm", "application/wasm"},
    {".txt", "text/plain"},
}};

// The match is case-sensitive. The dot belongs to the extension, so "x.mjs" does not match ".js"
// and the order of the table does not matter.
const char* mime_type_of(std::string_view path) {
    for (auto [extension, mime] : k_mime_types) {
        if (path.ends_with(extension))
            return mime;
    }
    return "application/octet-stream";
}

// The page routes by path too (the mock pages), so a path that names no file is the app itself.
bool names_a_file(std::string_view path) {
    // Without a slash rfind gives npos, and adding 1 wraps to 0, so the whole path is the segment.
    // "/mock/exam" names no file, "/assets/a.js" does.
    auto last_segment = path.substr(path.rfind('/') + 1);
    return last_segment.find('.') != std::string_view::npos;
}

// Returns a reference that the caller must release, or null if there is no such resource.
GBytes* lookup(const std::string& path) {
    return g_resources_lookup_data((k_resource_root + path).c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
}

void fail_not_found(WebKitURISchemeRequest* request, const char* uri) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", uri);
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

void serve(WebKitURISchemeRequest* request, gpointer) {
    mark_startup("first-page-request");
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const char* raw_path = webkit_uri_scheme_request_get_path(request);
    std::string path = raw_path && *raw_path ? raw_path : "/";
    // The handler is registered for the scheme, not for one host, so the origin is checked here.
    // Parent segments are refused before the path is rewritten or looked up.
    if (!is_ui_url(uri) || path.find("/../") != std::string::npos || path.ends_with("/.."))
        return fail_not_found(request, uri);
    // "/exam" gets the index page, while a missing "/x.png" still fails instead of receiving HTML.
    if (path.ends_with('/') || !names_a_file(path))
        path = "/index.html";
    GBytes* bytes = lookup(path);
    if (!bytes)
        return fail_not_found(request, uri);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    // Uses the rewritten path, so a routed page is typed as text/html.
    webkit_uri_scheme_response_set_content_type(response, mime_type_of(path));
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Security-Policy", k_content_security_policy);
    // The response takes ownership of the headers, so they are not released below with the other
    // objects.
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

}  // namespace

void register_ui_scheme(WebKitWebContext* context) {
    // The static initialiser runs once per process, however many contexts are registered; the
    // scheme itself is registered on each context.
    static const bool registered = (vireo_ui_register_resource(), true);
    (void)registered;
    webkit_web_context_register_uri_scheme(context, k_ui_scheme, &serve, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, k_ui_scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, k_ui_scheme);
}

std::string ui_url(std::string_view page) {
    return std::string(k_ui_origin) + "/" + std::string(page);
}

bool is_ui_url(std::string_view url) {
    std::string_view origin = k_ui_origin;
    return url.starts_with(origin) && (url.size() == origin.size() || url[origin.size()] == '/');
}

}  // namespace vireo
