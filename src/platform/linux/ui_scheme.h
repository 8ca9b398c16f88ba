#pragma once

#include <string>
#include <string_view>

#include <webkit2/webkit2.h>

namespace vireo {

inline constexpr char k_ui_scheme[] = "vireo";
// Every page of the application lives under this origin.
inline constexpr char k_ui_origin[] = "vireo://app";

// Serves the embedded UI build on vireo://app/ as a secure, CORS-enabled scheme, so that page
// storage works and the origin counts as secure.
void register_ui_scheme(WebKitWebContext* context);

// The address of a page of the embedded UI, e.g. "index.html#exam".
std::string ui_url(std::string_view page);

// True for addresses of the application's own pages.
bool is_ui_url(std::string_view url);

}  // namespace vireo
