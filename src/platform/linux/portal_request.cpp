/*
 * Builds the tokens and object paths that let a caller subscribe to a portal request's Response
 * before making the call.
 */
#include "platform/linux/portal_request.h"

#include <atomic>

namespace vireo {

std::string portal_handle_token() {
    // Keeps tokens of one process apart even when the random part repeats.
    static std::atomic<unsigned> counter{0};
    return "vireo_" + std::to_string(g_random_int()) + "_" + std::to_string(counter.fetch_add(1));
}

// The unique name ":1.42" gives a prefix ending in "/request/1_42/".
std::string portal_request_prefix(GDBusConnection* bus) {
    std::string sender = g_dbus_connection_get_unique_name(bus);
    if (sender.starts_with(':'))
        sender.erase(0, 1);
    for (char& c : sender) {
        if (c == '.')
            c = '_';
    }
    return "/org/freedesktop/portal/desktop/request/" + sender + "/";
}

std::string portal_request_path(GDBusConnection* bus, std::string_view token) {
    return portal_request_prefix(bus) + std::string(token);
}

}  // namespace vireo
