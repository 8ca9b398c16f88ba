#include "platform/linux/page_calls.h"

#include "platform/linux/gobject_ptr.h"

namespace vireo {

void call_page_function(WebKitWebView* view, const char* function, const std::string& name,
                        const std::string& payload) {
    GVariantDict dict;
    g_variant_dict_init(&dict, nullptr);
    g_variant_dict_insert(&dict, "name", "s", name.c_str());
    g_variant_dict_insert(&dict, "payload", "s", payload.c_str());
    // WebKit only reads the arguments and leaves a floating reference floating: unless we own and
    // drop it, every call's arguments (an audio chunk's 4 KiB) stay in memory for good.
    GVariantPtr arguments(g_variant_ref_sink(g_variant_dict_end(&dict)));
    webkit_web_view_call_async_javascript_function(view, function, -1, arguments.get(), nullptr, nullptr, nullptr,
                                                   nullptr, nullptr);
}

}  // namespace vireo
