#include "platform/linux/gtk_shell.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

#include <EGL/egl.h>
#include <gdk/gdkx.h>

#include "app/identity.h"
#include "platform/linux/bridge_scripts.h"
#include "platform/linux/gobject_ptr.h"
#include "platform/linux/page_calls.h"
#include "platform/linux/save_dialog_downloads.h"
#include "platform/linux/ui_scheme.h"
#include "platform/linux/view_pointer_crossings.h"
#include "util/startup_trace.h"

namespace vireo {

struct GtkShell::Window {
    GtkShell* shell;
    std::string label;
    GtkWindow* window;
    WebKitWebView* view;
    bool keep_above;
    GdkRectangle last_geometry{-1, -1, -1, -1};
    // Whether the page has finished loading, so that its bridge can take a state now.
    bool loaded = false;
    // The latest value of each state of this window, handed to its page whenever it (re)loads.
    std::map<std::string, std::string, std::less<>> states;
};

namespace {

constexpr char k_emit_function[] = "if (window.__vireoEmit) window.__vireoEmit(name, JSON.parse(payload));";
constexpr char k_state_function[] = "if (window.__vireoState) window.__vireoState(name, JSON.parse(payload));";

constexpr char k_icon_resource[] = "/ai/vireo/ui/assets/vireo-icon-32.png";

// Asked each time: GDK follows the window manager's list, which changes when another one takes over.
bool screen_keeps_windows_above() {
    GdkScreen* screen = gdk_screen_get_default();
    return screen && GDK_IS_X11_SCREEN(screen) &&
           gdk_x11_screen_supports_net_wm_hint(screen, gdk_atom_intern_static_string("_NET_WM_STATE_ABOVE"));
}

// A tiling compositor (sway) keeps no window above the others and stretches a normal window over
// its whole tile, even past the window's largest size, where an XWayland window is then never
// drawn. A utility window floats there at its own size, above the tiled ones. Desktops that keep
// windows above see no change. Only an unmapped window takes a new type: the compositor reads it
// when the window is mapped, on every map.
void float_where_not_kept_above(GtkWindow* window, bool keep_above) {
    if (gtk_widget_get_mapped(GTK_WIDGET(window)))
        return;
    GdkWindowTypeHint wanted =
        keep_above && !screen_keeps_windows_above() ? GDK_WINDOW_TYPE_HINT_UTILITY : GDK_WINDOW_TYPE_HINT_NORMAL;
    if (gtk_window_get_type_hint(window) != wanted)
        gtk_window_set_type_hint(window, wanted);
}

std::string window_not_found(std::string_view label) {
    return "window not found: " + std::string(label);
}

std::expected<void, std::string> start_drag(GtkWindow* window) {
    if (!gtk_widget_get_mapped(GTK_WIDGET(window)))
        return std::unexpected(std::string("the window is not shown"));
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    if (!pointer)
        return std::unexpected(std::string("no pointer device"));
    int x = 0;
    int y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    // The page asks while the primary button is held on its title strip; the window manager
    // follows the pointer from there until the button is released.
    gtk_window_begin_move_drag(window, GDK_BUTTON_PRIMARY, x, y, gtk_get_current_event_time());
    return {};
}

// Answers one page call on the main thread; the reply object belongs to WebKit's main thread.
struct PendingReply {
    WebKitScriptMessageReply* reply;
    JSCContext* context;

    PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
        : reply(webkit_script_message_reply_ref(reply)), context(JSC_CONTEXT(g_object_ref(context))) {}
    ~PendingReply() {
        webkit_script_message_reply_unref(reply);
        g_object_unref(context);
    }
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;

    void answer(const std::expected<Json, std::string>& outcome) const {
        if (outcome) {
            std::string text = outcome->dump(-1, ' ', false, Json::error_handler_t::replace);
            GObjectPtr<JSCValue> value(jsc_value_new_string(context, text.c_str()));
            webkit_script_message_reply_return_value(reply, value.get());
        } else {
            webkit_script_message_reply_return_error_message(reply, outcome.error().c_str());
        }
    }
};

// Recent crashes of one view's web process, so that a page that crashes at once on every load is
// not reloaded forever.
struct CrashHistory {
    std::vector<gint64> times;  // monotonic microseconds
};

constexpr char k_crash_history_key[] = "vireo-crash-history";
constexpr gint64 k_crash_window_us = gint64{30} * G_USEC_PER_SEC;
constexpr std::size_t k_max_reloads_in_window = 3;

// The web process of a page can die (a crash, the memory limit); the window and the backend live
// on, so the page is loaded again and picks up its state from page storage.
void reload_after_crash(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer) {
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API)
        return;
    auto* history = static_cast<CrashHistory*>(g_object_get_data(G_OBJECT(view), k_crash_history_key));
    if (!history) {
        history = new CrashHistory;
        g_object_set_data_full(G_OBJECT(view), k_crash_history_key, history,
                               [](gpointer data) { delete static_cast<CrashHistory*>(data); });
    }
    gint64 now = g_get_monotonic_time();
    std::erase_if(history->times, [now](gint64 then) { return now - then > k_crash_window_us; });
    if (history->times.size() >= k_max_reloads_in_window)
        return;
    history->times.push_back(now);
    webkit_web_view_reload(view);
}

// Sets an environment variable for a while, then puts back what was there. Start-up uses it before
// any thread of ours reads the environment, so the programs we start later (the user's browser)
// inherit the environment as the user had it.
class TemporaryVariable {
public:
    enum class Existing { replace, keep };
    TemporaryVariable(const char* name, const char* value, Existing existing = Existing::replace) : m_name(name) {
        if (const char* old = g_getenv(name))
            m_old = old;
        if (!m_old || existing == Existing::replace)
            g_setenv(name, value, TRUE);
    }
    ~TemporaryVariable() {
        if (m_old)
            g_setenv(m_name, m_old->c_str(), TRUE);
        else
            g_unsetenv(m_name);
    }
    TemporaryVariable(const TemporaryVariable&) = delete;
    TemporaryVariable& operator=(const TemporaryVariable&) = delete;

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

// Every view renders in software (see the settings), so compositing is never used. With the
// context, the first view and its web process made without it, WebKit does not set up the
// graphics driver's display for nothing at every start. A value the user chose stays.
TemporaryVariable compositing_off() {
    return TemporaryVariable("WEBKIT_DISABLE_COMPOSITING_MODE", "1", TemporaryVariable::Existing::keep);
}

// This process draws only with cairo: every view renders in software (see the settings) and hands
// its pictures over through shared memory. Yet launching the first web process makes WebKit open an
// EGL display here, which loads the graphics driver: about 200 ms on the main thread, before any
// window can appear. libglvnd reads its list of drivers once, at its first call; made while the
// list is empty, that call leaves this process without EGL drivers, and WebKit goes on without
// them. The list is back before any other process starts, so the web processes keep their drivers.
void leave_egl_drivers_unloaded() {
    TemporaryVariable no_drivers("__EGL_VENDOR_LIBRARY_FILENAMES", "");
    eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
}

}  // namespace

std::expected<std::unique_ptr<GtkShell>, std::string> GtkShell::create(GtkShellOptions options,
                                                                       BrowserOpener& browser) {
    g_set_prgname(identity::k_package_name);
    g_set_application_name(identity::k_product_name);
    // Placing windows, keeping them above and grabbing global keys need X11 (XWayland under
    // Wayland). A GDK_BACKEND that a Wayland desktop exports for every program would keep GDK from
    // X11 altogether; it is set aside for our own display only, and the programs we start (the
    // user's browser) get it back.
    gdk_set_allowed_backends("x11");
    leave_egl_drivers_unloaded();
    bool opened = [] {
        TemporaryVariable backend("GDK_BACKEND", "x11");
        return gtk_init_check(nullptr, nullptr);
    }();
    if (!opened)
        return std::unexpected(std::string("cannot open the display"));
    mark_startup("display-opened");
    // Both parts of WM_CLASS name the program, as desktop files expect.
    gdk_set_program_class(identity::k_package_name);
    return std::unique_ptr<GtkShell>(new GtkShell(std::move(options), browser));
}

GtkShell::GtkShell(GtkShellOptions options, BrowserOpener& browser)
    : m_options(std::move(options)), m_browser(browser), m_main_thread(std::this_thread::get_id()) {
    m_loop = g_main_loop_new(nullptr, FALSE);
    GObjectPtr<WebKitWebsiteDataManager> data(
        webkit_website_data_manager_new("base-data-directory", m_options.data_dir.c_str(), "base-cache-directory",
                                        m_options.cache_dir.c_str(), nullptr));
    auto compositing = compositing_off();
    m_context = webkit_web_context_new_with_website_data_manager(data.get());
    webkit_web_context_set_cache_model(m_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    register_ui_scheme(m_context);
    save_downloads_through_dialog(m_context);
    if (m_options.automation) {
        webkit_web_context_set_automation_allowed(m_context, TRUE);
        g_signal_connect(m_context, "automation-started", G_CALLBACK(&GtkShell::on_automation_started), this);
    }
    // One settings object for every view: changing settings of a live view can crash the web
    // processes that views share. Software rendering keeps memory and start-up low.
    m_settings = webkit_settings_new_with_settings(
        "hardware-acceleration-policy", WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER, "enable-developer-extras",
        m_options.automation ? TRUE : FALSE, "javascript-can-access-clipboard", TRUE,
        "enable-back-forward-navigation-gestures", FALSE, nullptr);
}

GtkShell::~GtkShell() {
    m_portal_shortcuts.reset();
    m_shortcuts.reset();
    destroy_all_windows();
    if (m_prepared_view) {
        gtk_widget_destroy(GTK_WIDGET(m_prepared_view));
        g_object_unref(m_prepared_view);
        m_prepared_view = nullptr;
    }
    g_clear_object(&m_settings);
    g_clear_object(&m_context);
    g_main_loop_unref(m_loop);
}

int GtkShell::run() {
    g_main_loop_run(m_loop);
    std::deque<std::function<void()>> dropped;
    {
        std::scoped_lock lock(m_jobs_mutex);
        m_accepting_jobs = false;
        dropped.swap(m_jobs);
    }
    dropped.clear();  // waiting callers wake with "the event loop has ended"
    m_portal_shortcuts.reset();
    m_shortcuts.reset();
    destroy_all_windows();
    return m_exit_code;
}

void GtkShell::destroy_all_windows() {
    // Each destroy removes its record from the map.
    while (!m_windows.empty())
        gtk_widget_destroy(GTK_WIDGET(m_windows.begin()->second->window));
}

bool GtkShell::is_main_thread() const {
    return std::this_thread::get_id() == m_main_thread;
}

bool GtkShell::post_to_main(std::function<void()> job) {
    std::scoped_lock lock(m_jobs_mutex);
    if (!m_accepting_jobs)
        return false;
    m_jobs.push_back(std::move(job));
    if (!m_jobs_scheduled) {
        m_jobs_scheduled = true;
        g_idle_add_full(G_PRIORITY_DEFAULT, &GtkShell::run_jobs, this, nullptr);
    }
    return true;
}

gboolean GtkShell::run_jobs(gpointer self) {
    auto& shell = *static_cast<GtkShell*>(self);
    std::deque<std::function<void()>> jobs;
    {
        std::scoped_lock lock(shell.m_jobs_mutex);
        jobs.swap(shell.m_jobs);
        shell.m_jobs_scheduled = false;
    }
    for (auto& job : jobs)
        job();
    return G_SOURCE_REMOVE;
}

GtkShell::Window* GtkShell::find(std::string_view label) {
    auto found = m_windows.find(label);
    return found == m_windows.end() ? nullptr : found->second.get();
}

bool GtkShell::has_window_impl(std::string_view label) {
    return find(label) != nullptr;
}

std::vector<std::string> GtkShell::window_labels_impl() {
    std::vector<std::string> labels;
    labels.reserve(m_windows.size());
    for (const auto& [label, window] : m_windows)
        labels.push_back(label);
    return labels;
}

WebKitWebView* GtkShell::create_view() {
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    install_bridge(content);
    std::string signal = std::string("script-message-with-reply-received::") + k_bridge_handler;
    g_signal_connect(content, signal.c_str(), G_CALLBACK(&GtkShell::on_script_message), this);
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", m_context, "settings", m_settings,
                                              "user-content-manager", content, "is-controlled-by-automation",
                                              m_options.automation ? TRUE : FALSE, nullptr));
    g_object_unref(content);
    GdkRGBA transparent{0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &transparent);
    g_signal_connect(view, "decide-policy", G_CALLBACK(&GtkShell::on_decide_policy), this);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(&reload_after_crash), nullptr);
    track_pointer_crossings(GTK_WIDGET(view), m_options.wayland ? PointerServer::xwayland : PointerServer::x11);
    // The page is an application, not a document: no reload or inspect menu.
    if (!m_options.automation)
        g_signal_connect(view, "context-menu",
                         G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) {
                             return TRUE;
                         }),
                         nullptr);
    return view;
}

void GtkShell::prepare_view(std::string_view page) {
    if (m_prepared_view)
        return;
    auto compositing = compositing_off();
    m_prepared_view = create_view();
    g_object_ref_sink(m_prepared_view);
    m_prepared_page = page;
    webkit_web_view_load_uri(m_prepared_view, ui_url(m_prepared_page).c_str());
}

std::expected<void, std::string> GtkShell::build_window_impl(const WindowSpec& spec) {
    if (find(spec.label))
        return std::unexpected("a window labelled " + spec.label + " already exists");
    GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(window, spec.title.c_str());
    gtk_window_set_default_size(window, spec.width, spec.height);
    GdkGeometry geometry{};
    int hints = 0;
    if (spec.min_size) {
        geometry.min_width = spec.min_size->first, geometry.min_height = spec.min_size->second;
        hints |= GDK_HINT_MIN_SIZE;
    }
    if (spec.max_size) {
        geometry.max_width = spec.max_size->first, geometry.max_height = spec.max_size->second;
        hints |= GDK_HINT_MAX_SIZE;
    }
    if (hints)
        gtk_window_set_geometry_hints(window, nullptr, &geometry, static_cast<GdkWindowHints>(hints));
    gtk_window_set_resizable(window, spec.resizable);
    gtk_window_set_decorated(window, spec.decorations);
    gtk_window_set_keep_above(window, spec.always_on_top);
    float_where_not_kept_above(window, spec.always_on_top);
    gtk_window_set_focus_on_map(window, spec.focused);
    if (spec.centered)
        gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    if (spec.transparent) {
        if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(GTK_WIDGET(window))))
            gtk_widget_set_visual(GTK_WIDGET(window), visual);
        gtk_widget_set_app_paintable(GTK_WIDGET(window), TRUE);
    }
    if (GdkPixbuf* icon = gdk_pixbuf_new_from_resource_at_scale(k_icon_resource, 32, 32, TRUE, nullptr)) {
        gtk_window_set_icon(window, icon);
        g_object_unref(icon);
    }

    WebKitWebView* view = nullptr;
    bool loading = false;
    if (m_prepared_view && m_prepared_page == spec.page) {
        view = std::exchange(m_prepared_view, nullptr);
        loading = true;
    } else {
        view = create_view();
        g_object_ref_sink(view);
    }
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    g_object_unref(view);
    auto record = std::make_unique<Window>(Window{this, spec.label, window, view, spec.always_on_top});
    Window* raw = record.get();
    m_windows.emplace(spec.label, std::move(record));

    g_signal_connect(window, "configure-event", G_CALLBACK(&GtkShell::on_configure), raw);
    g_signal_connect(window, "focus-in-event", G_CALLBACK(&GtkShell::on_focus_in), raw);
    g_signal_connect(window, "focus-out-event", G_CALLBACK(&GtkShell::on_focus_out), raw);
    g_signal_connect(window, "delete-event", G_CALLBACK(&GtkShell::on_delete), raw);
    g_signal_connect(window, "destroy", G_CALLBACK(&GtkShell::on_destroy), raw);
    g_signal_connect(view, "load-changed", G_CALLBACK(&GtkShell::on_load_changed), raw);
    // A prepared view may have finished loading before anyone listened.
    raw->loaded = loading && !webkit_web_view_is_loading(view);
    if (startup_trace_enabled())
        g_signal_connect(window, "map-event", G_CALLBACK(&GtkShell::on_map_traced), raw);

    if (!loading)
        webkit_web_view_load_uri(view, ui_url(spec.page).c_str());
    gtk_widget_show(GTK_WIDGET(view));
    if (spec.visible) {
        gtk_widget_show(GTK_WIDGET(window));
        if (spec.focused)
            gtk_window_present(window);
        // The window manager maps the window while start-up goes on, not at the loop's first turn.
        gdk_display_flush(gtk_widget_get_display(GTK_WIDGET(window)));
    }
    return {};
}

std::expected<void, std::string> GtkShell::window_op_impl(std::string_view label, WindowOp op) {
    Window* window = find(label);
    if (!window)
        return std::unexpected(window_not_found(label));
    GtkWindow* gtk_window = window->window;
    switch (op) {
    case WindowOp::show:
        // The window manager forgets keep-above across hide and show.
        gtk_window_set_keep_above(gtk_window, window->keep_above);
        float_where_not_kept_above(gtk_window, window->keep_above);
        gtk_widget_show(GTK_WIDGET(gtk_window));
        gtk_window_deiconify(gtk_window);
        break;
    case WindowOp::hide: gtk_widget_hide(GTK_WIDGET(gtk_window)); break;
    case WindowOp::focus: gtk_window_present_with_time(gtk_window, GDK_CURRENT_TIME); break;
    case WindowOp::minimize: gtk_window_iconify(gtk_window); break;
    case WindowOp::destroy: gtk_widget_destroy(GTK_WIDGET(gtk_window)); break;
    case WindowOp::start_drag: return start_drag(gtk_window);
    }
    return {};
}

std::expected<bool, std::string> GtkShell::window_is_visible_impl(std::string_view label) {
    Window* window = find(label);
    if (!window)
        return std::unexpected(window_not_found(label));
    return static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(window->window)));
}

std::expected<void, std::string> GtkShell::resize_window_impl(std::string_view label, double width, double height) {
    Window* window = find(label);
    if (!window)
        return std::unexpected(window_not_found(label));
    gtk_window_resize(window->window, static_cast<int>(std::lround(width)), static_cast<int>(std::lround(height)));
    return {};
}

std::expected<void, std::string> GtkShell::move_window_impl(std::string_view label, int x, int y) {
    Window* window = find(label);
    if (!window)
        return std::unexpected(window_not_found(label));
    // GTK positions in logical pixels; the caller measured in physical ones.
    int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window->window));
    gtk_window_move(window->window, x / scale, y / scale);
    return {};
}

std::expected<ScreenSize, std::string> GtkShell::window_outer_size_impl(std::string_view label) {
    auto frame = window_frame_impl(label);
    if (!frame)
        return std::unexpected(frame.error());
    return ScreenSize{frame->width, frame->height};
}

std::expected<ScreenRect, std::string> GtkShell::window_frame_impl(std::string_view label) {
    Window* window = find(label);
    if (!window)
        return std::unexpected(window_not_found(label));
    int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window->window));
    GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window->window));
    if (native && gtk_widget_get_mapped(GTK_WIDGET(window->window))) {
        GdkRectangle frame{};
        gdk_window_get_frame_extents(native, &frame);
        return ScreenRect{frame.x * scale, frame.y * scale, frame.width * scale, frame.height * scale};
    }
    // Not shown yet: no frame exists, and a window without decorations will get none; GTK puts
    // it where it was asked to.
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    gtk_window_get_position(window->window, &x, &y);
    gtk_window_get_size(window->window, &width, &height);
    return ScreenRect{x * scale, y * scale, width * scale, height * scale};
}

CaptureExclusion GtkShell::capture_exclusion() const {
    return CaptureExclusion::unavailable;
}

std::expected<void, std::string> GtkShell::set_content_protection_impl(std::string_view label, bool enabled) {
    if (!find(label))
        return std::unexpected(window_not_found(label));
    if (enabled)
        return std::unexpected(std::string("X11 cannot keep a window out of screen capture"));
    return {};
}

std::optional<ScreenRect> GtkShell::primary_display_impl() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display)
        return std::nullopt;
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (!monitor && gdk_display_get_n_monitors(display) > 0)
        monitor = gdk_display_get_monitor(display, 0);
    if (!monitor)
        return std::nullopt;
    GdkRectangle area{};
    gdk_monitor_get_geometry(monitor, &area);
    int scale = gdk_monitor_get_scale_factor(monitor);
    return ScreenRect{area.x * scale, area.y * scale, area.width * scale, area.height * scale};
}

DesktopTraits GtkShell::desktop_traits_impl() {
    DesktopTraits traits;
    traits.wayland = m_options.wayland;
    traits.keeps_windows_above = screen_keeps_windows_above();
    // An X grab under XWayland only sees keys while one of our XWayland windows has the focus.
    traits.shortcut_reach = m_options.wayland ? ShortcutReach::own_windows_only : ShortcutReach::everywhere;
    if (m_portal_shortcuts) {
        switch (m_portal_shortcuts->binding()) {
        case PortalBinding::bound: traits.shortcut_reach = ShortcutReach::desktop_service; break;
        case PortalBinding::confirming: traits.shortcut_reach = ShortcutReach::desktop_confirming; break;
        case PortalBinding::without_keys: traits.shortcut_reach = ShortcutReach::desktop_without_keys; break;
        case PortalBinding::unanswered: traits.shortcut_reach = ShortcutReach::desktop_unanswered; break;
        case PortalBinding::none: break;
        }
    }
    return traits;
}

std::expected<void, std::string> GtkShell::install_global_shortcuts_impl(ShortcutHandler handler) {
    auto shortcuts = X11GlobalShortcuts::install(gdk_display_get_default(), handler);
    if (!shortcuts)
        return std::unexpected(shortcuts.error());
    m_shortcuts = std::move(*shortcuts);
    // On Wayland the X grab stays for our own windows; the desktop's service, once it has bound
    // the shortcut, also delivers it while other programs have the focus. Pages hear when it does.
    if (m_options.wayland)
        m_portal_shortcuts = PortalGlobalShortcuts::start(std::move(handler), [this] {
            (void)emit_impl(k_desktop_traits_event, Json(desktop_traits_impl()).dump());
        });
    return {};
}

std::expected<void, std::string> GtkShell::register_shortcut_impl(std::string_view shortcut) {
    if (!m_shortcuts)
        return std::unexpected(std::string("全局快捷键服务尚未启动"));
    auto added = m_shortcuts->add(shortcut);
    if (added && m_portal_shortcuts) {
        m_portal_text = shortcut;
        m_portal_shortcuts->set_shortcut(shortcut);
    }
    return added;
}

std::expected<void, std::string> GtkShell::unregister_shortcut_impl(std::string_view shortcut) {
    if (!m_shortcuts)
        return std::unexpected(std::string("全局快捷键服务尚未启动"));
    // A new shortcut is registered before the old one goes: only the current text is bound.
    if (m_portal_shortcuts && m_portal_text == shortcut) {
        m_portal_text.clear();
        m_portal_shortcuts->set_shortcut({});
    }
    return m_shortcuts->remove(shortcut);
}

std::expected<void, std::string> GtkShell::emit_impl(std::string_view event, const std::string& payload_json) {
    std::string name(event);
    for (const auto& [label, window] : m_windows)
        call_page_function(window->view, k_emit_function, name, payload_json);
    return {};
}

std::expected<void, std::string> GtkShell::emit_state_impl(std::string_view label, std::string_view event,
                                                           const std::string& payload_json) {
    std::string name(event);
    for (const auto& [window_label, window] : m_windows) {
        if (window_label != label) {
            call_page_function(window->view, k_emit_function, name, payload_json);
            continue;
        }
        window->states.insert_or_assign(name, payload_json);
        // A page still loading would drop it; it gets the value once it has loaded.
        if (window->loaded)
            call_page_function(window->view, k_state_function, name, payload_json);
    }
    return {};
}

// A new window's state (its capture protection) is sent while its page is still loading; the page
// gets it once loaded, and its bridge keeps it for listeners that register later.
void GtkShell::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* window = static_cast<Window*>(data);
    if (event == WEBKIT_LOAD_STARTED) {
        window->loaded = false;
        return;
    }
    if (event != WEBKIT_LOAD_FINISHED)
        return;
    window->loaded = true;
    for (const auto& [name, payload_json] : window->states)
        call_page_function(view, k_state_function, name, payload_json);
}

void GtkShell::exit_impl(int code) {
    m_exit_code = code;
    g_main_loop_quit(m_loop);
}

void GtkShell::terminate_now(int code) {
    std::fflush(nullptr);
    std::_Exit(code);
}

void GtkShell::on_message(WebKitUserContentManager* sender, JSCValue* value, WebKitScriptMessageReply* reply) {
    auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
    auto answer = [this, pending](std::expected<Json, std::string> outcome) {
        if (is_main_thread())
            return pending->answer(outcome);
        post_to_main([pending, outcome = std::move(outcome)] { pending->answer(outcome); });
    };
    Json message;
    if (jsc_value_is_string(value)) {
        char* text = jsc_value_to_string(value);
        message = Json::parse(text, nullptr, false);
        g_free(text);
    }
    if (!message.is_object() || !message.contains("command") || !message["command"].is_string())
        return answer(std::unexpected(std::string("malformed command message")));
    std::string command = message["command"].get<std::string>();
    Json args = message.contains("args") ? std::move(message["args"]) : Json::object();
    // Every view has its own content manager, so it names the window that sent the command.
    std::string caller;
    for (const auto& [label, window] : m_windows) {
        if (webkit_web_view_get_user_content_manager(window->view) == sender)
            caller = label;
    }
    if (!m_command_handler || !m_command_handler(command, std::move(args), answer, caller))
        answer(std::unexpected("command " + command + " not found"));
}

CloseResponse GtkShell::notify(Window& window, const WindowEvent& event) {
    if (!m_window_event_hook)
        return CloseResponse::allow;
    // The hook may destroy windows, this one included: hand it a copy of the label.
    std::string label = window.label;
    return m_window_event_hook(label, event);
}

void GtkShell::on_window_destroyed(Window* window) {
    auto found = m_windows.find(window->label);
    if (found != m_windows.end() && found->second.get() == window)
        m_windows.erase(found);
}

gboolean GtkShell::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                    gpointer self) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_ui_url(uri))
        return FALSE;
    // A file the page itself offers for download (an object URL only the app's own pages can make)
    // goes to the save dialog. The page prepares the file first, so the click that asked for it may
    // no longer count as a gesture here.
    if (is_ui_blob_url(uri)) {
        webkit_policy_decision_download(decision);
        return TRUE;
    }
    // The views show the application only; web addresses the user clicks belong in the user's
    // browser. Loads nobody clicked (a frame, a script's redirect) are simply refused.
    webkit_policy_decision_ignore(decision);
    bool clicked = webkit_navigation_action_is_user_gesture(action);
    if (clicked && (uri.starts_with("https://") || uri.starts_with("http://")))
        (void)static_cast<GtkShell*>(self)->m_browser.open(uri);
    return TRUE;
}

gboolean GtkShell::on_script_message(WebKitUserContentManager* sender, JSCValue* value, WebKitScriptMessageReply* reply,
                                     gpointer self) {
    static_cast<GtkShell*>(self)->on_message(sender, value, reply);
    return TRUE;
}

void GtkShell::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, identity::k_product_name);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(&GtkShell::on_automation_create_view), self);
}

WebKitWebView* GtkShell::on_automation_create_view(WebKitAutomationSession*, gpointer self) {
    // The driver asks for a browsing context to start with: it gets the application's first window.
    auto& shell = *static_cast<GtkShell*>(self);
    if (Window* main = shell.find("main"))
        return main->view;
    return shell.m_windows.empty() ? nullptr : shell.m_windows.begin()->second->view;
}

gboolean GtkShell::on_configure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
    auto* window = static_cast<Window*>(data);
    GdkRectangle now{event->x, event->y, event->width, event->height};
    GdkRectangle before = std::exchange(window->last_geometry, now);
    bool resized = now.width != before.width || now.height != before.height;
    bool moved = now.x != before.x || now.y != before.y;
    GtkShell* shell = window->shell;
    std::string label = window->label;
    if (resized)
        shell->notify(*window, {WindowEventKind::resized});
    // The window may be gone after the first notification.
    if (!moved)
        return FALSE;
    if (Window* still_there = shell->find(label))
        shell->notify(*still_there, {WindowEventKind::moved});
    return FALSE;
}

gboolean GtkShell::on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
    auto* window = static_cast<Window*>(data);
    window->shell->notify(*window, {WindowEventKind::focus_changed, true});
    return FALSE;
}

gboolean GtkShell::on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
    auto* window = static_cast<Window*>(data);
    window->shell->notify(*window, {WindowEventKind::focus_changed, false});
    return FALSE;
}

gboolean GtkShell::on_map_traced(GtkWidget*, GdkEvent*, gpointer data) {
    mark_startup(static_cast<Window*>(data)->label + "-window-mapped");
    return FALSE;
}

gboolean GtkShell::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* window = static_cast<Window*>(data);
    return window->shell->notify(*window, {WindowEventKind::close_requested}) == CloseResponse::prevent;
}

void GtkShell::on_destroy(GtkWidget*, gpointer data) {
    auto* window = static_cast<Window*>(data);
    // The view may still report its load ending while it is torn down, after the record is gone.
    g_signal_handlers_disconnect_by_data(window->view, window);
    window->shell->on_window_destroyed(window);
}

}  // namespace vireo
