#pragma once

#include <string>

#include <webkit2/webkit2.h>

namespace vireo {

// Runs `function` (the body of an async function) in the page of `view`, where it sees the text
// arguments `name` and `payload`; nothing waits for it. Events and window states reach the pages
// this way, ten times a second and more while audio is captured.
void call_page_function(WebKitWebView* view, const char* function, const std::string& name, const std::string& payload);

}  // namespace vireo
