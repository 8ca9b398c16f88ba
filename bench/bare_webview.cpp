// The floor for start-up and memory: one GTK window of the main window's size holding one WebKit
// view with default settings, whose page runs one script that calls back into the process. It
// writes the same start-up marks as the app (VIREO_TRACE_STARTUP=1), so the two can be compared.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "util/startup_trace.h"

namespace {

constexpr const char* k_page =
    "<!doctype html><meta charset=utf-8><title>bare</title><body>bare"
    "<script>window.webkit.messageHandlers.ready.postMessage(1)</script>";

void on_ready(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer) {
    vireo::mark_startup("first-command");
}

gboolean on_map(GtkWidget*, GdkEvent*, gpointer) {
    vireo::mark_startup("main-window-mapped");
    return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
    vireo::mark_startup("main");
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "bare webview");
    gtk_window_set_default_size(GTK_WINDOW(window), 1160, 760);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    g_signal_connect(window, "map-event", G_CALLBACK(on_map), nullptr);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    g_signal_connect(content, "script-message-received::ready", G_CALLBACK(on_ready), nullptr);
    webkit_user_content_manager_register_script_message_handler(content, "ready");
    GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), k_page, "about:blank");
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
