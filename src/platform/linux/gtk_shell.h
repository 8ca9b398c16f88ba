#pragma once

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/browser_opener.h"
#include "platform/linux/portal_global_shortcuts.h"
#include "platform/linux/x11_global_shortcuts.h"
#include "shell/shell.h"

namespace vireo {

struct GtkShellOptions {
    std::filesystem::path data_dir;  // page storage: localStorage, IndexedDB
    std::filesystem::path cache_dir;
    bool automation = false;  // let WebKitWebDriver drive every view
    bool wayland = false;     // a Wayland desktop: the X display is XWayland's
};

// The shell on GTK 3 and WebKitGTK: GTK windows that each hold one webview on the embedded UI,
// the command bridge, events to every page, and the main loop on the thread that created it.
class GtkShell final : public Shell {
public:
    // Fails when no display can be opened.
    static std::expected<std::unique_ptr<GtkShell>, std::string> create(GtkShellOptions options,
                                                                        BrowserOpener& browser);
    ~GtkShell() override;

    // Creates the view of the window that will show `page` and starts loading it now, so that the
    // web process launches and the page loads while the rest of start-up runs. The first window
    // built on that page takes the view; nothing appears on the screen until then.
    void prepare_view(std::string_view page);

    void set_command_handler(CommandHandler handler) { m_command_handler = std::move(handler); }
    void set_window_event_hook(WindowEventHook hook) { m_window_event_hook = std::move(hook); }

    // Runs the main loop until `exit`; returns the exit code. Windows are destroyed before it
    // returns, and jobs still queued for the main thread are dropped.
    int run();

    struct Window;

    CaptureExclusion capture_exclusion() const override;

protected:
    bool is_main_thread() const override;
    bool post_to_main(std::function<void()> job) override;
    bool has_window_impl(std::string_view label) override;
    std::vector<std::string> window_labels_impl() override;
    std::expected<void, std::string> build_window_impl(const WindowSpec& spec) override;
    std::expected<void, std::string> window_op_impl(std::string_view label, WindowOp op) override;
    std::expected<bool, std::string> window_is_visible_impl(std::string_view label) override;
    std::expected<void, std::string> resize_window_impl(std::string_view label, double width, double height) override;
    std::expected<void, std::string> move_window_impl(std::string_view label, int x, int y) override;
    std::expected<ScreenSize, std::string> window_outer_size_impl(std::string_view label) override;
    std::expected<ScreenRect, std::string> window_frame_impl(std::string_view label) override;
    std::expected<void, std::string> set_content_protection_impl(std::string_view label, bool enabled) override;
    std::optional<ScreenRect> primary_display_impl() override;
    DesktopTraits desktop_traits_impl() override;
    std::expected<void, std::string> install_global_shortcuts_impl(ShortcutHandler handler) override;
    std::expected<void, std::string> register_shortcut_impl(std::string_view shortcut) override;
    std::expected<void, std::string> unregister_shortcut_impl(std::string_view shortcut) override;
    std::expected<void, std::string> emit_impl(std::string_view event, const std::string& payload_json) override;
    std::expected<void, std::string> emit_state_impl(std::string_view label, std::string_view event,
                                                     const std::string& payload_json) override;
    void exit_impl(int code) override;
    [[noreturn]] void terminate_now(int code) override;

private:
    GtkShell(GtkShellOptions options, BrowserOpener& browser);
    static gboolean run_jobs(gpointer self);
    Window* find(std::string_view label);
    void destroy_all_windows();
    WebKitWebView* create_view();
    void on_message(WebKitUserContentManager* sender, JSCValue* value, WebKitScriptMessageReply* reply);
    void on_window_destroyed(Window* window);
    CloseResponse notify(Window& window, const WindowEvent& event);

    static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer);
    static gboolean on_script_message(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*, gpointer);
    static void on_automation_started(WebKitWebContext*, WebKitAutomationSession*, gpointer);
    static WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer);
    static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer);
    static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer);
    static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer);
    static gboolean on_map_traced(GtkWidget*, GdkEvent*, gpointer);
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer);
    static void on_destroy(GtkWidget*, gpointer);

    GtkShellOptions m_options;
    BrowserOpener& m_browser;
    std::thread::id m_main_thread;
    GMainLoop* m_loop = nullptr;
    WebKitWebContext* m_context = nullptr;
    WebKitSettings* m_settings = nullptr;
    std::map<std::string, std::unique_ptr<Window>, std::less<>> m_windows;
    std::string m_prepared_page;
    WebKitWebView* m_prepared_view = nullptr;  // owned until a window takes it
    CommandHandler m_command_handler;
    WindowEventHook m_window_event_hook;
    std::unique_ptr<X11GlobalShortcuts> m_shortcuts;
    // Wayland only: the desktop's shortcut service, when it offers one, and the text given to it.
    std::unique_ptr<PortalGlobalShortcuts> m_portal_shortcuts;
    std::string m_portal_text;
    int m_exit_code = 0;

    std::mutex m_jobs_mutex;
    std::deque<std::function<void()>> m_jobs;
    bool m_jobs_scheduled = false;
    bool m_accepting_jobs = true;
};

}  // namespace vireo
