#include "platform/linux/portal_global_shortcuts.h"

#include <algorithm>
#include <iostream>
#include <utility>

#include <gdk/gdk.h>
#include <gio/gio.h>

#include "platform/linux/gobject_ptr.h"
#include "platform/linux/portal_request.h"
#include "platform/linux/shortcut_text.h"

namespace vireo {
namespace {

constexpr char k_shortcuts_interface[] = "org.freedesktop.portal.GlobalShortcuts";
constexpr char k_session_interface[] = "org.freedesktop.portal.Session";
// The bus starts the portal on the first call; that took up to its own 25 s limit on a loaded
// machine, so the question about the interface may take a little longer still.
constexpr int k_probe_timeout_ms = 30000;

// A null `error` means the portal did answer but said no, so `what` stands alone; otherwise GLib's
// message follows after a colon.
void log_failure(std::string_view what, const GError* error) {
    std::cerr << "desktop shortcut service: " << what << (error ? std::string(": ") + error->message : "") << std::endl;
}

// KDE keeps the keys it gives a shortcut in a record named after the session's token, and holds
// them for that record after the program has gone: a token of its own for each text lets the next
// start find its keys again, where a fresh one would find them taken and get none.
std::string shortcut_session_token(const std::string& text) {
    std::string token = "vireo_restore_";
    for (char c : portal_trigger(text))
        token += g_ascii_isalnum(c) ? c : '_';
    return token;
}

// The shortcut as the portal takes it, with the text's own keys as the preferred ones.
GVariant* requested_shortcuts(const std::string& text) {
    std::string trigger = portal_trigger(text);
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&properties, "{sv}", "description", g_variant_new_string(k_restore_shortcut_description));
    if (!trigger.empty())
        g_variant_builder_add(&properties, "{sv}", "preferred_trigger", g_variant_new_string(trigger.c_str()));
    GVariantBuilder shortcuts;
    g_variant_builder_init(&shortcuts, G_VARIANT_TYPE("a(sa{sv})"));
    g_variant_builder_add(&shortcuts, "(sa{sv})", k_restore_shortcut_id, &properties);
    return g_variant_builder_end(&shortcuts);
}

// What the desktop made of the shortcut, from the list of shortcuts it reports (a(sa{sv})): a
// shortcut it lists without keys (KDE does so when they are taken) is never pressed.
PortalBinding binding_in_list(GVariant* shortcuts) {
    GVariantIter iter;
    g_variant_iter_init(&iter, shortcuts);
    const char* id = nullptr;
    GVariant* properties = nullptr;
    bool has_keys = false;
    while (g_variant_iter_next(&iter, "(&s@a{sv})", &id, &properties)) {
        const char* keys = nullptr;
        if (std::string_view(id) == k_restore_shortcut_id &&
            g_variant_lookup(properties, "trigger_description", "&s", &keys) && *keys)
            has_keys = true;
        g_variant_unref(properties);
    }
    return has_keys ? PortalBinding::bound : PortalBinding::without_keys;
}

// From the answer to BindShortcuts. A desktop that does not list what it bound is taken at its
// word.
PortalBinding binding_in_results(GVariant* results) {
    GVariantPtr shortcuts(g_variant_lookup_value(results, "shortcuts", G_VARIANT_TYPE("a(sa{sv})")));
    return shortcuts ? binding_in_list(shortcuts.get()) : PortalBinding::bound;
}

}  // namespace

using Weak = std::weak_ptr<PortalGlobalShortcuts::State>;
using ResponseRun = void (*)(const std::shared_ptr<PortalGlobalShortcuts::State>&, guint32, GVariant*);

struct PortalGlobalShortcuts::State : std::enable_shared_from_this<State> {
    ShortcutHandler handler;
    std::function<void()> on_change;
    GDBusConnection* bus = nullptr;
    GCancellable* cancellable = g_cancellable_new();
    bool available = false;  // the portal offers the interface
    bool busy = false;       // a request is on its way
    bool failed = false;     // the last request was refused: wait for another text
    std::string wanted;      // the text to bind
    std::string session;     // the portal's session handle, once created
    std::string bound_text;  // the text the desktop has taken (bound, or without keys); empty: none
    std::string attempt;     // the text of the session and binding on their way
    PortalBinding status = PortalBinding::none;
    std::chrono::milliseconds answer_timeout{k_shortcut_answer_timeout};
    std::string request_handle;  // the request on its way
    guint activated_id = 0;
    guint deactivated_id = 0;
    guint changed_id = 0;
    guint response_id = 0;    // the Response of the request on its way
    guint answer_timer = 0;   // ends the wait for that Response
    guint confirm_timer = 0;  // tells pages that the user is being asked

    ~State() {
        g_cancellable_cancel(cancellable);
        g_object_unref(cancellable);
        stop_timers();
        if (bus) {
            for (guint id : {activated_id, deactivated_id, changed_id, response_id}) {
                if (id)
                    g_dbus_connection_signal_unsubscribe(bus, id);
            }
            close_session();
            g_object_unref(bus);
        }
    }

    void set_status(PortalBinding next, std::string text) {
        bool changed = next != status;
        status = next;
        bound_text = std::move(text);
        if (changed && on_change)
            on_change();
    }

    void stop_timers() {
        for (guint* timer : {&answer_timer, &confirm_timer}) {
            if (*timer)
                g_source_remove(*timer);
            *timer = 0;
        }
    }

    // Runs `run` on this state after `delay` on the main context, unless the state has gone.
    guint after(std::chrono::milliseconds delay, void (*run)(State&)) {
        struct Timer {
            Weak state;
            void (*run)(State&);
        };
        return g_timeout_add_full(
            G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()),
            [](gpointer data) {
                auto* timer = static_cast<Timer*>(data);
                if (auto state = timer->state.lock())
                    timer->run(*state);
                return G_SOURCE_REMOVE;
            },
            new Timer{weak_from_this(), run}, [](gpointer data) { delete static_cast<Timer*>(data); });
    }

    // The desktop is still silent after the grace: it is asking the user.
    void confirming() {
        confirm_timer = 0;
        if (busy)
            set_status(PortalBinding::confirming, {});
    }

    // The desktop did not answer in time: the request goes (with any dialog it still shows), and
    // the same text is not asked for again; pages say what to do.
    void give_up_waiting() {
        answer_timer = 0;
        stop_timers();
        log_failure("no answer within " + std::to_string(answer_timeout.count()) + " ms", nullptr);
        if (response_id) {
            g_dbus_connection_signal_unsubscribe(bus, response_id);
            response_id = 0;
        }
        if (!request_handle.empty())
            g_dbus_connection_call(bus, k_portal_name, request_handle.c_str(), k_portal_request_interface, "Close",
                                   nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
        request_handle.clear();
        busy = false;
        failed = true;
        close_session();
        set_status(PortalBinding::unanswered, {});
    }

    void close_session() {
        if (session.empty())
            return;
        // Nobody waits for the reply. Clearing the handle below lets `advance` create a new
        // session, and makes `on_key` drop signals of the old one that are still queued.
        g_dbus_connection_call(bus, k_portal_name, session.c_str(), k_session_interface, "Close", nullptr, nullptr,
                               G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
        session.clear();
    }

    // Brings the portal's state to what is wanted, one request at a time.
    void advance() {
        if (!available || busy || failed)
            return;
        if (!session.empty() && bound_text != wanted) {
            close_session();
            set_status(PortalBinding::none, {});
        }
        if (session.empty() && !wanted.empty())
            create_session();
    }

    void listen_for_response(const std::string& handle, ResponseRun run) {
        if (response_id)
            g_dbus_connection_signal_unsubscribe(bus, response_id);
        request_handle = handle;
        struct Pending {
            Weak state;
            ResponseRun run;
        };
        response_id = g_dbus_connection_signal_subscribe(
            bus, k_portal_name, k_portal_request_interface, "Response", handle.c_str(), nullptr,
            G_DBUS_SIGNAL_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
               gpointer data) {
                auto* pending = static_cast<Pending*>(data);
                auto state = pending->state.lock();
                if (!state || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})")))
                    return;
                guint32 response = 0;
                GVariant* results = nullptr;
                g_variant_get(parameters, "(u@a{sv})", &response, &results);
                ResponseRun run = pending->run;
                // Unsubscribing frees `pending`: nothing of it is used after this line.
                g_dbus_connection_signal_unsubscribe(state->bus, state->response_id);
                state->response_id = 0;
                state->request_handle.clear();
                state->stop_timers();
                run(state, response, results);
                g_variant_unref(results);
            },
            new Pending{weak_from_this(), run}, [](gpointer data) { delete static_cast<Pending*>(data); });
    }

    // Calls a method that answers with a request handle and later a Response on it. The Response
    // is listened for on the handle the portal's naming rule predicts, before the call.
    void request(const char* method, GVariant* parameters, const std::string& token, ResponseRun run) {
        busy = true;
        listen_for_response(portal_request_path(bus, token), run);
        stop_timers();
        // Attached first, so that a loop that wakes late for both still says "asking" before
        // "no answer".
        confirm_timer =
            after(std::min(k_shortcut_confirmation_grace, answer_timeout), [](State& state) { state.confirming(); });
        answer_timer = after(answer_timeout, [](State& state) { state.give_up_waiting(); });
        struct Call {
            Weak state;
            ResponseRun run;
            std::string method;
        };
        g_dbus_connection_call(
            bus, k_portal_name, k_portal_path, k_shortcuts_interface, method, parameters, G_VARIANT_TYPE("(o)"),
            G_DBUS_CALL_FLAGS_NONE, -1, cancellable,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                std::unique_ptr<Call> call(static_cast<Call*>(data));
                GError* raw_error = nullptr;
                GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw_error);
                GErrorPtr error(raw_error);
                auto state = call->state.lock();
                if (!state) {
                    if (reply)
                        g_variant_unref(reply);
                    return;
                }
                if (!reply) {
                    state->refused(call->method, error.get());
                    return;
                }
                const char* handle = nullptr;
                g_variant_get(reply, "(&o)", &handle);
                std::string returned = handle;
                g_variant_unref(reply);
                // A portal older than the naming rule chose its own path: listen there instead.
                if (state->response_id && !returned.starts_with(portal_request_prefix(state->bus)))
                    state->listen_for_response(returned, call->run);
            },
            new Call{weak_from_this(), run, method});
    }

    // A request failed or the desktop said no. Asked again only for another text: the same
    // one would meet the same answer (or the same dialog) again.
    void refused(std::string_view why, const GError* error) {
        log_failure(why, error);
        busy = false;
        stop_timers();
        request_handle.clear();
        if (response_id) {
            g_dbus_connection_signal_unsubscribe(bus, response_id);
            response_id = 0;
        }
        if (status == PortalBinding::confirming)
            set_status(PortalBinding::none, {});
        if (wanted == attempt) {
            failed = true;
            return;
        }
        advance();
    }

    void create_session() {
        attempt = wanted;
        std::string token = portal_handle_token();
        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
        g_variant_builder_add(&options, "{sv}", "session_handle_token",
                              g_variant_new_string(shortcut_session_token(attempt).c_str()));
        // KDE (5.27) takes the shortcuts when the session is created and binds nothing that
        // BindShortcuts names later; other desktops ignore the extra option.
        g_variant_builder_add(&options, "{sv}", "shortcuts", requested_shortcuts(attempt));
        request("CreateSession", g_variant_new("(a{sv})", &options), token,
                [](const std::shared_ptr<State>& state, guint32 response, GVariant* results) {
                    state->busy = false;
                    const char* handle = nullptr;
                    if (response != 0 || (!g_variant_lookup(results, "session_handle", "&s", &handle) &&
                                          !g_variant_lookup(results, "session_handle", "&o", &handle)))
                        return state->refused("the desktop refused a shortcut session", nullptr);
                    state->session = handle;
                    state->bind();
                });
    }

    void bind() {
        std::string token = portal_handle_token();
        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
        request("BindShortcuts",
                g_variant_new("(o@a(sa{sv})sa{sv})", session.c_str(), requested_shortcuts(attempt), "", &options),
                token, [](const std::shared_ptr<State>& state, guint32 response, GVariant* results) {
                    state->busy = false;
                    if (response != 0)
                        return state->refused("the desktop did not bind the restore shortcut", nullptr);
                    PortalBinding binding = binding_in_results(results);
                    if (binding == PortalBinding::without_keys)
                        log_failure("the desktop gave the restore shortcut no keys", nullptr);
                    state->set_status(binding, state->attempt);
                    state->advance();
                });
    }

    // The user gave the shortcut other keys (or took them away) in the desktop's settings.
    void on_shortcuts_changed(GVariant* parameters) {
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(oa(sa{sv}))")))
            return;
        const char* handle = nullptr;
        GVariant* shortcuts = nullptr;
        g_variant_get(parameters, "(&o@a(sa{sv}))", &handle, &shortcuts);
        GVariantPtr owned(shortcuts);
        if (session != handle || bound_text.empty())
            return;
        set_status(binding_in_list(shortcuts), bound_text);
    }

    void on_key(GVariant* parameters, ShortcutState key) {
        // g_variant_get needs a value of exactly the type its format names, so other signatures
        // are dropped first.
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(osta{sv})")))
            return;
        const char* handle = nullptr;
        const char* id = nullptr;
        g_variant_get(parameters, "(&o&sta{sv})", &handle, &id, nullptr, nullptr);
        // Signals of a closed session can still be in the queue, and the subscription is not tied
        // to a session, so the handle is compared here.
        if (session != handle || std::string_view(id) != k_restore_shortcut_id || bound_text.empty())
            return;
        // A copy: the handler may set a new shortcut, which replaces the bound text.
        std::string text = bound_text;
        if (handler)
            handler(text, key);
    }

    // Subscribed once per signal and kept until destruction, across sessions; `on_key` picks out
    // the current one.
    guint subscribe_key(const char* member, ShortcutState key) {
        struct Listener {
            Weak state;
            ShortcutState key;
        };
        return g_dbus_connection_signal_subscribe(
            bus, k_portal_name, k_shortcuts_interface, member, k_portal_path, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
               gpointer data) {
                auto* listener = static_cast<Listener*>(data);
                if (auto state = listener->state.lock())
                    state->on_key(parameters, listener->key);
            },
            new Listener{weak_from_this(), key}, [](gpointer data) { delete static_cast<Listener*>(data); });
    }

    guint subscribe_changes() {
        return g_dbus_connection_signal_subscribe(
            bus, k_portal_name, k_shortcuts_interface, "ShortcutsChanged", k_portal_path, nullptr,
            G_DBUS_SIGNAL_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
               gpointer data) {
                if (auto state = static_cast<Weak*>(data)->lock())
                    state->on_shortcuts_changed(parameters);
            },
            new Weak(weak_from_this()), [](gpointer data) { delete static_cast<Weak*>(data); });
    }

    void probe() {
        g_bus_get(
            G_BUS_TYPE_SESSION, cancellable,
            [](GObject*, GAsyncResult* result, gpointer data) {
                std::unique_ptr<Weak> weak(static_cast<Weak*>(data));
                GError* raw_error = nullptr;
                GDBusConnection* bus = g_bus_get_finish(result, &raw_error);
                GErrorPtr error(raw_error);
                auto state = weak->lock();
                if (!state || !bus) {
                    if (bus)
                        g_object_unref(bus);
                    return;
                }
                state->bus = bus;
                state->activated_id = state->subscribe_key("Activated", ShortcutState::pressed);
                state->deactivated_id = state->subscribe_key("Deactivated", ShortcutState::released);
                state->changed_id = state->subscribe_changes();
                state->ask_version();
            },
            new Weak(weak_from_this()));
    }

    void ask_version() {
        g_dbus_connection_call(
            bus, k_portal_name, k_portal_path, "org.freedesktop.DBus.Properties", "Get",
            g_variant_new("(ss)", k_shortcuts_interface, "version"), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE,
            k_probe_timeout_ms, cancellable,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                std::unique_ptr<Weak> weak(static_cast<Weak*>(data));
                GError* raw_error = nullptr;
                GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw_error);
                GErrorPtr error(raw_error);
                auto state = weak->lock();
                // Stays 0 if the call fails or the property is not a uint32, and 0 counts as no
                // interface.
                guint32 version = 0;
                if (reply) {
                    GVariant* value = nullptr;
                    g_variant_get(reply, "(v)", &value);
                    if (g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32))
                        version = g_variant_get_uint32(value);
                    g_variant_unref(value);
                    g_variant_unref(reply);
                }
                // No portal, or one without the interface: the X grab stays the only way.
                if (!state || version < 1)
                    return;
                // A text given to `set_shortcut` before this moment was only stored; `advance` now
                // starts binding it.
                state->available = true;
                state->advance();
            },
            new Weak(weak_from_this()));
    }
};

std::unique_ptr<PortalGlobalShortcuts> PortalGlobalShortcuts::start(ShortcutHandler handler,
                                                                    std::function<void()> on_change,
                                                                    std::chrono::milliseconds answer_timeout) {
    auto state = std::make_shared<State>();
    state->handler = std::move(handler);
    state->on_change = std::move(on_change);
    state->answer_timeout = answer_timeout;
    state->probe();
    return std::unique_ptr<PortalGlobalShortcuts>(new PortalGlobalShortcuts(std::move(state)));
}

PortalGlobalShortcuts::PortalGlobalShortcuts(std::shared_ptr<State> state) : m_state(std::move(state)) {}

// Releasing `m_state` normally runs the state's destructor, which closes the session. A callback
// in progress holds a reference of its own, so in that case the cleanup waits until it returns.
PortalGlobalShortcuts::~PortalGlobalShortcuts() {
    // No change is announced while the owner goes away.
    m_state->on_change = nullptr;
}

// The same text again changes nothing, so it does not retry a refused one. While a request is on
// its way the text is only stored.
void PortalGlobalShortcuts::set_shortcut(std::string_view text) {
    if (m_state->wanted == text)
        return;
    m_state->wanted = text;
    m_state->failed = false;
    m_state->advance();
}

bool PortalGlobalShortcuts::bound() const {
    return m_state->status == PortalBinding::bound;
}

PortalBinding PortalGlobalShortcuts::binding() const {
    return m_state->status;
}

// For "Ctrl+Alt+R" the key is lowered to "r", the flags add "CTRL+" and "ALT+", and the result is
// "CTRL+ALT+r".
std::string portal_trigger(std::string_view shortcut) {
    auto parsed = parse_shortcut(shortcut);
    if (!parsed)
        return {};
    const char* key = gdk_keyval_name(gdk_keyval_to_lower(parsed->keysym));
    if (!key)
        return {};
    std::string trigger;
    // The order of this list fixes the order of the modifiers, however the text had them.
    for (auto [flag, name] : {std::pair{k_modifier_ctrl, "CTRL"}, std::pair{k_modifier_alt, "ALT"},
                              std::pair{k_modifier_shift, "SHIFT"}, std::pair{k_modifier_super, "LOGO"}}) {
        if (parsed->modifiers & flag)
            trigger += std::string(name) + "+";
    }
    return trigger + key;
}

}  // namespace vireo
