#pragma once

#include <webkit2/webkit2.h>

namespace vireo {

// The name of the message handler and of the isolated script world it lives in.
inline constexpr char k_bridge_handler[] = "vireo";
inline constexpr char k_bridge_world[] = "vireo-bridge";

// Gives the application's own pages `window.vireo = { invoke, listen }`. The message handler is
// reachable only from an isolated world whose script is injected into the app's origin alone, so
// no other page or frame can send commands; the page's world talks to it through events on the
// document that both worlds share.
void install_bridge(WebKitUserContentManager* manager);

}  // namespace vireo
