#pragma once

#include <gio/gio.h>

#include <string>
#include <string_view>

namespace vireo {

// What every desktop portal call shares: the portal's bus name and object, and the request
// objects through which it answers.
inline constexpr char k_portal_name[] = "org.freedesktop.portal.Desktop";
inline constexpr char k_portal_path[] = "/org/freedesktop/portal/desktop";
inline constexpr char k_portal_request_interface[] = "org.freedesktop.portal.Request";

// A fresh `handle_token` for a request or session.
std::string portal_handle_token();

// Where the portal puts the request objects of `bus` (its documented naming), ending in "/".
std::string portal_request_prefix(GDBusConnection* bus);

// The object path of the request with `token`, known before the call so that no answer can
// come before we listen for it.
std::string portal_request_path(GDBusConnection* bus, std::string_view token);

}  // namespace vireo
