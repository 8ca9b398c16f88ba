/*
 * Connects the UI's pages to the native message handler through two scripts that run in separate
 * JavaScript worlds of the same document. An `invoke` stores its promise under a fresh id and
 * dispatches an event; the isolated script posts the text to the handler and dispatches a reply
 * with the same id, which settles the promise. A successful result crosses as JSON text and is
 * parsed on the page's side. Backend events take another path: they enter the page's world
 * directly through `__vireoEmit` or `__vireoState`, and only the latter makes a value replay to
 * later listeners.
 */
#include "platform/linux/bridge_scripts.h"

#include "platform/linux/ui_scheme.h"

#include <string>

namespace vireo {
namespace {

// Runs in the page's own world: the API the UI uses, and the entry point for backend events.
constexpr char k_page_script[] = R"JS((() => {
  if (window.vireo) return;
  let nextId = 1;
  const pending = new Map();
  const listeners = new Map();
  // The latest value of each state of this window the backend sent (its capture protection); a
  // listener that registers later, as a page's does after its first render, gets it at once.
  const states = new Map();
  // The two worlds share the document: an event dispatched on it is handled at once, where
  // window.postMessage would wait for a later task (at start-up, until after the first paint).
  // Only the string in `detail` crosses between the worlds.
  document.addEventListener('vireo-bridge-reply', (event) => {
    let message;
    try { message = JSON.parse(event.detail); } catch { return; }
    const call = pending.get(message.id);
    if (!call) return;
    pending.delete(message.id);
    if (message.ok) call.resolve(message.result == null ? null : JSON.parse(message.result));
    else call.reject(message.error);
  });
  const invoke = (command, args = {}) => new Promise((resolve, reject) => {
    const id = nextId++;
    pending.set(id, { resolve, reject });
    const text = JSON.stringify({ command: String(command), args: args ?? {} });
    document.dispatchEvent(new CustomEvent('vireo-bridge-invoke', { detail: JSON.stringify({ id, message: text }) }));
  });
  const listen = (event, handler) => {
    let handlers = listeners.get(event);
    if (!handlers) listeners.set(event, (handlers = new Set()));
    const entry = (payload) => handler(payload);
    handlers.add(entry);
    if (states.has(event)) {
      queueMicrotask(() => {
        if (handlers.has(entry) && states.has(event)) entry(states.get(event));
      });
    }
    return () => { handlers.delete(entry); };
  };
  const emit = (event, payload) => {
    // A later event of a kept state is its new value: a listener that comes later must not get the old one.
    if (states.has(event)) states.set(event, payload);
    for (const handler of [...(listeners.get(event) ?? [])]) {
      try { handler(payload); } catch (error) { console.error(error); }
    }
  };
  Object.defineProperty(window, '__vireoEmit', { value: emit });
  Object.defineProperty(window, '__vireoState', {
    value: (event, payload) => {
      states.set(event, payload);
      emit(event, payload);
    },
  });
  Object.defineProperty(window, 'vireo', { value: Object.freeze({ invoke, listen }), enumerable: true });
})();)JS";

// Runs in the isolated world, the only place from which the message handler can be reached.
constexpr char k_isolated_script[] = R"JS((() => {
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.vireo;
  if (!handler) return;
  document.addEventListener('vireo-bridge-invoke', async (event) => {
    let message;
    try { message = JSON.parse(event.detail); } catch { return; }
    if (!message || typeof message.message !== 'string') return;
    let reply;
    try {
      reply = { ok: true, result: await handler.postMessage(message.message) };
    } catch (error) {
      reply = { ok: false, error: typeof error === 'string' ? error : String(error && error.message !== undefined ? error.message : error) };
    }
    document.dispatchEvent(new CustomEvent('vireo-bridge-reply', { detail: JSON.stringify({ id: message.id, ...reply }) }));
  });
})();)JS";

}  // namespace

void install_bridge(WebKitUserContentManager* manager) {
    std::string pattern = std::string(k_ui_origin) + "/*";
    const gchar* allow_list[] = {pattern.c_str(), nullptr};
    // The handler exists in this world alone. The isolated script looks it up by the literal
    // `messageHandlers.vireo` and gives up silently if it is absent, so `k_bridge_handler` and
    // that text must change together.
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, k_bridge_handler, k_bridge_world);

    // Injection at document start puts the listener in place before the page's own scripts can
    // call `invoke`. Events are not queued: one dispatched with no listener is lost, and its
    // promise would stay pending forever.
    WebKitUserScript* isolated = webkit_user_script_new_for_world(
        k_isolated_script, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
        k_bridge_world, allow_list, nullptr);
    // Without a world name the script lands in the page's default world, where the UI can see
    // `window.vireo`.
    WebKitUserScript* page = webkit_user_script_new(k_page_script, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    webkit_user_content_manager_add_script(manager, isolated);
    webkit_user_content_manager_add_script(manager, page);
    // The manager holds its own references to the added scripts, so these calls release only the
    // ones from creation.
    webkit_user_script_unref(isolated);
    webkit_user_script_unref(page);
}

}  // namespace vireo
