#include "platform/linux/portal_global_shortcuts.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gio/gio.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../support/private_session_bus.h"
#include "../support/wait.h"
#include "app/managed_states.h"
#include "shell/fake_shell.h"
#include "windows/restore_shortcut.h"

namespace vireo {
namespace {

using ::testing::ElementsAre;
using testing::PrivateBus;

constexpr char k_portal_path[] = "/org/freedesktop/portal/desktop";
// GDBus checks incoming calls against this description and turns away undeclared methods and wrong
// argument types, so on_call can unpack its parameters without checking them. A change to a
// signature here needs the matching change in on_call.
constexpr char k_shortcuts_xml[] =
    "<node><interface name='org.freedesktop.portal.GlobalShortcuts'>"
    "<method name='CreateSession'><arg type='a{sv}' direction='in'/><arg type='o' direction='out'/></method>"
    "<method name='BindShortcuts'><arg type='o' direction='in'/><arg type='a(sa{sv})' direction='in'/>"
    "<arg type='s' direction='in'/><arg type='a{sv}' direction='in'/><arg type='o' direction='out'/></method>"
    "<property name='version' type='u' access='read'/></interface></node>";
// Close is the only method declared, which is why on_call takes any call on the Session interface
// for a Close.
constexpr char k_session_xml[] =
    "<node><interface name='org.freedesktop.portal.Session'><method name='Close'/></interface></node>";

// How the stand-in desktop answers BindShortcuts.
enum class BindAnswer {
    plain,           // success without a list of what it bound
    listed,          // success, listing the shortcuts with their keys (KDE)
    listed_unkeyed,  // success, listing the shortcuts without keys (KDE, when they are taken)
    never,           // no answer at all (a dialog nobody answers)
};

// Plays a desktop portal that offers GlobalShortcuts on the private bus: sessions at the handles
// the caller can predict, every binding accepted (or every one refused), and a key the test
// presses by emitting Activated and Deactivated for a session.
class StandInShortcutsPortal {
public:
    // `refusals`: how many bindings the desktop refuses before it accepts.
    explicit StandInShortcutsPortal(int refusals = 0, BindAnswer answer = BindAnswer::plain)
        : m_refusals(refusals), m_answer(answer) {
        // Has to come before the thread starts, because run() reads the bus address from the
        // environment.
        PrivateBus::use();
        m_thread = std::thread([this] { run(); });
        std::unique_lock lock(m_mutex);
        // Waits until the thread has registered its object and asked for the portal's name, so a
        // client started after this constructor finds something to talk to. It also makes m_loop
        // and m_bus readable from this thread: both are written before m_owned is set under the
        // mutex.
        m_changed.wait(lock, [this] { return m_owned; });
    }
    ~StandInShortcutsPortal() {
        // Quitting wakes the loop from this thread. The join then holds back the members'
        // destruction until run() has finished its teardown, which still uses them.
        g_main_loop_quit(m_loop);
        m_thread.join();
    }

    // One shortcut as the client sent it, with the session it was sent for. Description and
    // trigger stay empty when the client's properties leave them out.
    struct Binding {
        std::string session;
        std::string id;
        std::string description;
        std::string trigger;
    };
    // Hands out a copy under the lock, since the portal thread may append while the test looks.
    // Refused bindings are in the list too, in order of arrival.
    std::vector<Binding> bindings() {
        std::scoped_lock lock(m_mutex);
        return m_bindings;
    }
    // Object paths of the sessions that were closed, in the order the Close calls arrived.
    std::vector<std::string> closed_sessions() {
        std::scoped_lock lock(m_mutex);
        return m_closed;
    }
    // The shortcuts each CreateSession named (KDE binds these).
    std::vector<Binding> created() {
        std::scoped_lock lock(m_mutex);
        return m_created;
    }
    // The user gives the shortcut other keys in the desktop's settings (empty: none).
    void change_keys(const std::string& session, const std::string& id, const std::string& keys) {
        // Called on the test thread, which is fine because a GDBusConnection may be used from
        // several threads. The null destination makes the signal a broadcast, and "@" takes the
        // finished variant from listing() as it is.
        g_dbus_connection_emit_signal(m_bus, nullptr, k_portal_path, "org.freedesktop.portal.GlobalShortcuts",
                                      "ShortcutsChanged",
                                      g_variant_new("(o@a(sa{sv}))", session.c_str(), listing(id, keys)), nullptr);
    }
    // The shortcut goes down and up in `session`.
    void press(const std::string& session, const std::string& id) {
        // One press is two signals, so a press the client passes on adds two entries to
        // Heard::keys; the tests wait for that number.
        for (const char* member : {"Activated", "Deactivated"}) {
            GVariantBuilder options;
            // Building the signal's variant uses the builder up, so every round needs a freshly
            // initialised one. The cast on the timestamp matters as well: "t" reads a 64-bit value
            // from the variable arguments.
            g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
            g_dbus_connection_emit_signal(
                m_bus, nullptr, k_portal_path, "org.freedesktop.portal.GlobalShortcuts", member,
                g_variant_new("(osta{sv})", session.c_str(), id.c_str(), static_cast<guint64>(1), &options), nullptr);
        }
    }

private:
    // The portal thread from start to end: set up, report ready, serve calls until the destructor
    // quits the loop, then take everything down in reverse dependency order.
    void run() {
        GMainContext* context = g_main_context_new();
        // GDBus delivers the calls for an object to the context that was the thread default when
        // it was registered. Pushing this one first is what makes on_call run on this thread.
        g_main_context_push_thread_default(context);
        m_loop = g_main_loop_new(context, FALSE);
        m_bus = g_dbus_connection_new_for_address_sync(
            std::getenv("DBUS_SESSION_BUS_ADDRESS"),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        GDBusNodeInfo* portal = g_dbus_node_info_new_for_xml(k_shortcuts_xml, nullptr);
        m_session_info = g_dbus_node_info_new_for_xml(k_session_xml, nullptr);
        static const GDBusInterfaceVTable vtable = {
            &StandInShortcutsPortal::on_call, &StandInShortcutsPortal::on_get, nullptr, {}};
        // Registered before the name is requested, so whoever finds the name on the bus finds the
        // interface behind it too.
        guint object = g_dbus_connection_register_object(m_bus, k_portal_path, portal->interfaces[0], &vtable, this,
                                                         nullptr, nullptr);
        GVariant* owned =
            g_dbus_connection_call_sync(m_bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                        "RequestName", g_variant_new("(su)", "org.freedesktop.portal.Desktop", 4u),
                                        nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        if (owned)
            g_variant_unref(owned);
        {
            // Setting the flag under the mutex keeps the waiting constructor from missing the
            // change between its check and its sleep.
            std::scoped_lock lock(m_mutex);
            m_owned = true;
        }
        m_changed.notify_all();
        g_main_loop_run(m_loop);
        // Sessions stay registered until here, even those the client has closed. The objects go
        // before the connection, and the connection before the interface descriptions they were
        // registered with.
        for (guint id : m_session_objects)
            g_dbus_connection_unregister_object(m_bus, id);
        g_dbus_connection_unregister_object(m_bus, object);
        g_dbus_connection_close_sync(m_bus, nullptr, nullptr);
        g_object_unref(m_bus);
        g_dbus_node_info_unref(portal);
        g_dbus_node_info_unref(m_session_info);
        g_main_loop_unref(m_loop);
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    }

    // Serves every property read with the same value, which is enough because version is the only
    // property declared.
    static GVariant* on_get(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GError**,
                            gpointer) {
        return g_variant_new_uint32(1);
    }

    // Builds a list with exactly one shortcut, in the form both the BindShortcuts response and
    // ShortcutsChanged carry. The result is a floating reference that the variant it is put into
    // takes over.
    static GVariant* listing(const std::string& id, const std::string& keys) {
        GVariantBuilder properties;
        g_variant_builder_init(&properties, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&properties, "{sv}", "description", g_variant_new_string("whatever"));
        // Without keys the entry is still there, with an empty text. That is how this desktop says
        // the shortcut is known but nothing triggers it.
        g_variant_builder_add(&properties, "{sv}", "trigger_description", g_variant_new_string(keys.c_str()));
        GVariantBuilder shortcuts;
        g_variant_builder_init(&shortcuts, G_VARIANT_TYPE("a(sa{sv})"));
        g_variant_builder_add(&shortcuts, "(sa{sv})", id.c_str(), &properties);
        return g_variant_builder_end(&shortcuts);
    }

    // Unpacks the a(sa{sv}) list that both CreateSession and BindShortcuts can carry. The iterator
    // is used up but not freed; that stays with the caller.
    static std::vector<Binding> read_shortcuts(const char* session, GVariantIter* shortcuts) {
        std::vector<Binding> out;
        const char* id = nullptr;
        GVariant* properties = nullptr;
        // "&s" only borrows the id, while "@a{sv}" hands over a new reference on each round, which
        // is why the properties are released at the end of the body. The texts are copied into the
        // binding before that.
        while (g_variant_iter_next(shortcuts, "(&s@a{sv})", &id, &properties)) {
            Binding binding{session, id, {}, {}};
            const char* text = nullptr;
            if (g_variant_lookup(properties, "description", "&s", &text))
                binding.description = text;
            if (g_variant_lookup(properties, "preferred_trigger", "&s", &text))
                binding.trigger = text;
            g_variant_unref(properties);
            out.push_back(binding);
        }
        return out;
    }

    // Turns a unique bus name into the form used in portal object paths: the leading colon goes
    // and dots become underscores, so ":1.42" gives "1_42". The client can work out the same path
    // and listen on it before it makes the call.
    static std::string path_part(const gchar* sender) {
        std::string name = sender + 1;
        for (char& c : name) {
            if (c == '.')
                c = '_';
        }
        return name;
    }

    // Answers calls on the portal object and on every session object, always on the portal thread.
    // A portal call gets two answers: the method reply with the request's path, then a Response
    // signal on that path with the result.
    static void on_call(GDBusConnection* bus, const gchar* sender, const gchar* path, const gchar* interface,
                        const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
        auto& self = *static_cast<StandInShortcutsPortal*>(data);
        std::string_view name(method);
        if (std::string_view(interface) == "org.freedesktop.portal.Session") {
            {
                std::scoped_lock lock(self.m_mutex);
                // Each session is registered at its own path, so the path of the call says which
                // one is being closed.
                self.m_closed.emplace_back(path);
            }
            g_dbus_method_invocation_return_value(invocation, nullptr);
            return;
        }
        // The options are the only argument of CreateSession but the fourth of BindShortcuts. The
        // tokens looked up below point into this variant, so it is released only after the paths
        // have been built from them.
        GVariant* options = g_variant_get_child_value(parameters, name == "CreateSession" ? 0 : 3);
        // g_variant_lookup leaves its target alone when the key is missing, so this default stands
        // for a caller that sends no token.
        const char* token = "t";
        g_variant_lookup(options, "handle_token", "&s", &token);
        std::string request = "/org/freedesktop/portal/desktop/request/" + path_part(sender) + "/" + token;
        GVariantBuilder results;
        g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
        // The portal protocol's response code: 0 is success, 1 means the user cancelled.
        guint32 code = 0;
        if (name == "CreateSession") {
            const char* session_token = "s";
            g_variant_lookup(options, "session_handle_token", "&s", &session_token);
            std::string session = "/org/freedesktop/portal/desktop/session/" + path_part(sender) + "/" + session_token;
            static const GDBusInterfaceVTable session_vtable = {&StandInShortcutsPortal::on_call, nullptr, nullptr, {}};
            // Registered before the reply goes out, so a Close that follows at once finds its
            // object. The id list needs no lock, since only the portal thread touches it.
            self.m_session_objects.push_back(g_dbus_connection_register_object(
                bus, session.c_str(), self.m_session_info->interfaces[0], &session_vtable, data, nullptr, nullptr));
            g_variant_builder_add(&results, "{sv}", "session_handle", g_variant_new_string(session.c_str()));
            GVariantIter* shortcuts = nullptr;
            // Naming shortcuts at creation is optional. When they are there, the lookup allocates
            // an iterator that has to be freed here.
            if (g_variant_lookup(options, "shortcuts", "a(sa{sv})", &shortcuts)) {
                auto named = read_shortcuts(session.c_str(), shortcuts);
                g_variant_iter_free(shortcuts);
                std::scoped_lock lock(self.m_mutex);
                self.m_created.insert(self.m_created.end(), named.begin(), named.end());
            }
        } else {
            const char* session = nullptr;
            GVariantIter* shortcuts = nullptr;
            // The session path is borrowed from the parameters, the iterator is allocated, and the
            // two nulls skip the parent window and the options.
            g_variant_get(parameters, "(&oa(sa{sv})&s@a{sv})", &session, &shortcuts, nullptr, nullptr);
            auto bound = read_shortcuts(session, shortcuts);
            g_variant_iter_free(shortcuts);
            {
                std::scoped_lock lock(self.m_mutex);
                // Recorded before the verdict below, so a test can wait for a binding to arrive
                // even when it is refused or never answered.
                self.m_bindings.insert(self.m_bindings.end(), bound.begin(), bound.end());
            }
            // Refusals come before the chosen answer. With one refusal, the first binding gets
            // code 1 and leaves the counter at 0, so the second is treated as m_answer says.
            if (self.m_refusals > 0) {
                --self.m_refusals;
                code = 1;
            } else if (self.m_answer == BindAnswer::listed || self.m_answer == BindAnswer::listed_unkeyed) {
                // Only the first shortcut of the request is listed, under the id the client gave
                // it.
                g_variant_builder_add(&results, "{sv}", "shortcuts",
                                      listing(bound.at(0).id, self.m_answer == BindAnswer::listed ? "Ctrl+Alt+R" : ""));
            }
        }
        g_variant_unref(options);
        // The reply leaves before the signal on the same connection, so the client receives the
        // request path ahead of the Response.
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", request.c_str()));
        // Only an accepted binding is left hanging. CreateSession is still answered, or the client
        // would not get as far as binding, and so is a refusal. Nothing takes over the results
        // here, so the builder has to be cleared by hand.
        if (name != "CreateSession" && code == 0 && self.m_answer == BindAnswer::never) {
            g_variant_builder_clear(&results);
            return;
        }
        // Sent to the caller alone, unlike the broadcast key signals. Building the variant
        // consumes the results.
        g_dbus_connection_emit_signal(bus, sender, request.c_str(), "org.freedesktop.portal.Request", "Response",
                                      g_variant_new("(ua{sv})", code, &results), nullptr);
    }

    // Read and counted down on the portal thread only, once the constructor has set it.
    int m_refusals;
    BindAnswer m_answer;
    std::thread m_thread;
    GMainLoop* m_loop = nullptr;
    GDBusConnection* m_bus = nullptr;
    // Kept as a member because on_call needs it for each new session.
    GDBusNodeInfo* m_session_info = nullptr;
    std::vector<guint> m_session_objects;
    // Guards m_owned and the three record lists below it. The loop and connection pointers are not
    // covered: they are set before m_owned and not changed afterwards.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_owned = false;
    std::vector<Binding> m_bindings;
    std::vector<Binding> m_created;
    std::vector<std::string> m_closed;
};

// Has no work of its own, but must ask to continue: a source that is removed after its first tick
// could leave run_until blocked with nothing to wake it.
gboolean keep_ticking(gpointer) {
    return G_SOURCE_CONTINUE;
}

// Runs this thread's default main context (the one the client answers on, as the app's main
// loop does) until `done` holds; false once the hang bound has passed.
template <class Done>
bool run_until(Done&& done) {
    auto deadline = std::chrono::steady_clock::now() + testing::k_hang_bound;
    GSource* tick = g_timeout_source_new(50);  // wakes the loop to look at the clock
    g_source_set_callback(tick, &keep_ticking, nullptr, nullptr);
    g_source_attach(tick, nullptr);
    bool held = true;
    // The condition is tested before the clock, so one that already holds returns true without
    // running the loop, and one that comes true in the last round still counts.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            held = false;
            break;
        }
        // Blocks until some source is ready, which the tick limits to about 50 ms, so conditions
        // that change on the portal thread are noticed too.
        g_main_context_iteration(nullptr, TRUE);
    }
    // Destroying detaches the source from the context, and the unref gives up the reference from
    // its creation. Both are needed, or the tick would go on into later tests.
    g_source_destroy(tick);
    g_source_unref(tick);
    return held;
}

// What the client's callbacks reported. They hold it by reference, so tests declare it before the
// client and it is destroyed after it.
struct Heard {
    std::vector<std::string> keys;
    int changes = 0;
};

// Starts a client whose callbacks write into `heard` and, if given, append the binding state to
// `states` at every change.
std::unique_ptr<PortalGlobalShortcuts> client(Heard& heard, ShortcutHandler handler = {},
                                              std::chrono::milliseconds answer_timeout = k_shortcut_answer_timeout,
                                              std::vector<PortalBinding>* states = nullptr) {
    // The change callback needs the client, which does not exist until start() returns. This
    // shared cell starts out null and is filled afterwards; a change during start() would be
    // counted without a state. The cell holds a plain pointer, so the client does not own itself
    // through its callback.
    auto shortcuts = std::make_shared<PortalGlobalShortcuts*>(nullptr);
    auto made = PortalGlobalShortcuts::start(
        [&heard, handler](std::string_view text, ShortcutState key) {
            heard.keys.push_back(std::string(text) + (key == ShortcutState::pressed ? " down" : " up"));
            if (handler)
                handler(text, key);
        },
        [&heard, states, shortcuts] {
            ++heard.changes;
            if (states && *shortcuts)
                states->push_back((*shortcuts)->binding());
        },
        answer_timeout);
    *shortcuts = made.get();
    return made;
}

TEST(PortalGlobalShortcuts, BindsTheShortcutAndTheDesktopsPressRestoresTheHiddenWindow) {
    StandInShortcutsPortal portal;
    FakeShell shell;
    PracticeWindowState state;
    shell.add_window("exam");
    ASSERT_TRUE(hide_practice_window(shell, state, "exam"));
    // Forgets the calls made while hiding, so the comparison at the end sees only those of the
    // restore.
    shell.clear_calls();

    Heard heard;
    auto shortcuts =
        client(heard, [&](std::string_view, ShortcutState key) { restore_hidden_window(shell, state, key); });
    shortcuts->set_shortcut("Ctrl+Alt+R");
    ASSERT_TRUE(run_until([&] { return shortcuts->bound(); }));
    EXPECT_EQ(heard.changes, 1);
    auto bindings = portal.bindings();
    ASSERT_EQ(bindings.size(), 1U);
    EXPECT_EQ(bindings[0].id, "restore-practice-window");
    // The trigger is not the text the user gave: modifiers are in capitals and the letter is in
    // lower case.
    EXPECT_EQ(bindings[0].trigger, "CTRL+ALT+r");
    EXPECT_EQ(bindings[0].description, "显示隐藏的 Vireo AI 练习窗口");

    // Another program has the focus: only the desktop sees the keys, and tells us.
    portal.press(bindings[0].session, "some-other-shortcut");
    portal.press(bindings[0].session, "restore-practice-window");
    ASSERT_TRUE(run_until([&] { return heard.keys.size() == 2; }));
    EXPECT_THAT(heard.keys, ElementsAre("Ctrl+Alt+R down", "Ctrl+Alt+R up"));
    // The handler runs for key down and key up, yet the window is shown and focused once, so only
    // one of the two acts.
    EXPECT_THAT(shell.calls(), ElementsAre("show exam", "focus exam"));
    EXPECT_TRUE(shell.windows().at("exam").visible);
}

TEST(PortalGlobalShortcuts, ANewShortcutClosesTheOldSessionAndBindsAgain) {
    StandInShortcutsPortal portal;
    Heard heard;
    auto shortcuts = client(heard);
    shortcuts->set_shortcut("Ctrl+Alt+R");
    ASSERT_TRUE(run_until([&] { return shortcuts->bound(); }));
    std::string old_session = portal.bindings().at(0).session;

    shortcuts->set_shortcut("Ctrl+Shift+F8");
    // Both halves are needed: the portal records the binding before it answers, and bound() on its
    // own does not tell which of the two sessions it speaks for.
    ASSERT_TRUE(run_until([&] { return portal.bindings().size() == 2 && shortcuts->bound(); }));
    auto bindings = portal.bindings();
    EXPECT_EQ(bindings[1].trigger, "CTRL+SHIFT+F8");
    EXPECT_NE(bindings[1].session, old_session);
    // The Close call reaches the portal thread in its own time, so it has to be waited for.
    ASSERT_TRUE(run_until([&] { return !portal.closed_sessions().empty(); }));
    EXPECT_THAT(portal.closed_sessions(), ElementsAre(old_session));

    // A press the old session still reports is not ours any more.
    portal.press(old_session, "restore-practice-window");
    portal.press(bindings[1].session, "restore-practice-window");
    ASSERT_TRUE(run_until([&] { return heard.keys.size() >= 2; }));
    EXPECT_THAT(heard.keys, ElementsAre("Ctrl+Shift+F8 down", "Ctrl+Shift+F8 up"));

    // No shortcut at all: the session goes and the change is announced.
    int changes = heard.changes;
    shortcuts->set_shortcut("");
    // Checked without running the loop, so set_shortcut("") has to drop the binding and announce
    // it before it returns. Only the Close call below may take longer.
    EXPECT_FALSE(shortcuts->bound());
    EXPECT_EQ(heard.changes, changes + 1);
    ASSERT_TRUE(run_until([&] { return portal.closed_sessions().size() == 2; }));
}

TEST(PortalGlobalShortcuts, ARefusedBindingIsNotCountedAndANewShortcutIsTriedAgain) {
    StandInShortcutsPortal portal(/*refusals=*/1);
    Heard heard;
    auto shortcuts = client(heard);
    shortcuts->set_shortcut("Ctrl+Alt+R");
    ASSERT_TRUE(run_until([&] { return portal.bindings().size() == 1; }));
    // Given while the desktop still has the refusal on its way, or after it.
    shortcuts->set_shortcut("Ctrl+Alt+T");
    ASSERT_TRUE(run_until([&] { return shortcuts->bound(); }));
    auto bindings = portal.bindings();
    ASSERT_EQ(bindings.size(), 2U);
    EXPECT_EQ(bindings[1].trigger, "CTRL+ALT+t");
    // The single change is the successful binding; neither the refusal nor the switch to another
    // text was announced.
    EXPECT_EQ(heard.changes, 1);
    // The refused session's press is not heard; the bound one's is.
    portal.press(bindings[0].session, "restore-practice-window");
    portal.press(bindings[1].session, "restore-practice-window");
    ASSERT_TRUE(run_until([&] { return heard.keys.size() >= 2; }));
    EXPECT_THAT(heard.keys, ElementsAre("Ctrl+Alt+T down", "Ctrl+Alt+T up"));
}

// A later start binds the same text in a session of the same name, where KDE finds the keys it gave
// the earlier start; another text has a session of its own.
TEST(PortalGlobalShortcuts, TheSameTextIsBoundInASessionOfTheSameNameAtEveryStart) {
    StandInShortcutsPortal portal;
    Heard heard;
    for (const char* text : {"Ctrl+Alt+R", "Ctrl+Alt+R", "Ctrl+Shift+F8"}) {
        // The client is destroyed at the end of each round, so every round is a fresh start
        // against the same running desktop.
        auto shortcuts = client(heard);
        shortcuts->set_shortcut(text);
        ASSERT_TRUE(run_until([&] { return shortcuts->bound(); }));
    }
    auto bindings = portal.bindings();
    ASSERT_EQ(bindings.size(), 3U);
    // The whole path includes the caller's bus name, so this also relies on both clients having
    // called from the same one.
    EXPECT_EQ(bindings[1].session, bindings[0].session);
    EXPECT_NE(bindings[2].session, bindings[0].session);
    // The session's name comes from the trigger: CTRL+ALT+r becomes CTRL_ALT_r, since an object
    // path cannot contain a plus sign.
    EXPECT_TRUE(bindings[0].session.ends_with("/vireo_restore_CTRL_ALT_r")) << bindings[0].session;
}

// KDE binds the shortcuts named when the session is created and lists what it bound, keys and
// all; a shortcut it lists without keys is not pressable, and keys given later in the desktop's
// settings make it so.
TEST(PortalGlobalShortcuts, TheSessionNamesTheShortcutAndAListingWithoutKeysIsNotBound) {
    StandInShortcutsPortal portal(0, BindAnswer::listed_unkeyed);
    Heard heard;
    std::vector<PortalBinding> states;
    auto shortcuts = client(heard, {}, k_shortcut_answer_timeout, &states);
    shortcuts->set_shortcut("Ctrl+Alt+R");
    ASSERT_TRUE(run_until([&] { return shortcuts->binding() == PortalBinding::without_keys; }));
    EXPECT_FALSE(shortcuts->bound());
    auto created = portal.created();
    ASSERT_EQ(created.size(), 1U);
    EXPECT_EQ(created[0].id, "restore-practice-window");
    EXPECT_EQ(created[0].trigger, "CTRL+ALT+r");
    EXPECT_EQ(created[0].description, "显示隐藏的 Vireo AI 练习窗口");

    std::string session = portal.bindings().at(0).session;
    portal.change_keys(session, "restore-practice-window", "Meta+F9");
    ASSERT_TRUE(run_until([&] { return shortcuts->bound(); }));
    portal.change_keys(session, "restore-practice-window", "");
    ASSERT_TRUE(run_until([&] { return !shortcuts->bound(); }));
    // One entry for each announced change: the listing without keys, Meta+F9 being given, and the
    // keys being taken away again.
    EXPECT_THAT(states, ElementsAre(PortalBinding::without_keys, PortalBinding::bound, PortalBinding::without_keys));
}

TEST(PortalGlobalShortcuts, AListingWithKeysIsBound) {
    StandInShortcutsPortal portal(0, BindAnswer::listed);
    Heard heard;
    auto shortcuts = client(heard);
    shortcuts->set_shortcut("Ctrl+Alt+R");
    ASSERT_TRUE(run_until([&] { return shortcuts->bound(); }));
    EXPECT_EQ(heard.changes, 1);
}

// A desktop that asks the user: pages hear that it is asking, and after the bound that it never
// answered; the session is given up, and only another text is tried again.
TEST(PortalGlobalShortcuts, AnUnansweredBindingIsGivenUpAfterTheBound) {
    StandInShortcutsPortal portal(0, BindAnswer::never);
    Heard heard;
    std::vector<PortalBinding> states;
    // The bound has to lie beyond the confirmation grace, or the client could give up before it
    // ever reports that the desktop is asking.
    auto timeout = k_shortcut_confirmation_grace + std::chrono::milliseconds(500);
    auto shortcuts = client(heard, {}, timeout, &states);
    shortcuts->set_shortcut("Ctrl+Alt+R");
    ASSERT_TRUE(run_until([&] { return shortcuts->binding() == PortalBinding::unanswered; }));
    EXPECT_THAT(states, ElementsAre(PortalBinding::confirming, PortalBinding::unanswered));
    ASSERT_TRUE(run_until([&] { return portal.closed_sessions().size() == 1; }));
    EXPECT_EQ(portal.closed_sessions()[0], portal.bindings().at(0).session);

    shortcuts->set_shortcut("Ctrl+Alt+T");
    // Waits for the request, not for bound(): this desktop leaves the second binding unanswered as
    // well.
    ASSERT_TRUE(run_until([&] { return portal.bindings().size() == 2; }));
    EXPECT_EQ(portal.bindings()[1].trigger, "CTRL+ALT+t");
}

// An empty trigger means the text has no spelling the portal could use.
struct TriggerCase {
    const char* text;
    const char* trigger;
};

class PortalTrigger : public ::testing::TestWithParam<TriggerCase> {};

TEST_P(PortalTrigger, SpellsTheShortcutTheDesktopsWay) {
    EXPECT_EQ(portal_trigger(GetParam().text), GetParam().trigger);
}

// The cases cover modifiers put in a fixed order (alt+ctrl becomes CTRL+ALT), Super written as
// LOGO, and a sign given by its key name (! becomes exclam). A mouse button, or modifiers with no
// key after them, gives an empty trigger.
INSTANTIATE_TEST_SUITE_P(Texts, PortalTrigger,
                         ::testing::Values(TriggerCase{"Ctrl+Alt+R", "CTRL+ALT+r"},
                                           TriggerCase{"Shift+Super+F8", "SHIFT+LOGO+F8"},
                                           TriggerCase{"alt+ctrl+Space", "CTRL+ALT+space"},
                                           TriggerCase{"Ctrl+Shift+!", "CTRL+SHIFT+exclam"},
                                           TriggerCase{"MouseMiddle", ""}, TriggerCase{"Ctrl+", ""}));

}  // namespace
}  // namespace vireo
