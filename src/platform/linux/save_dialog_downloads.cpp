/*
 * Puts a GTK save dialog in front of the downloads of a web context. The context's
 * "download-started" signal gives each new download a "decide-destination" handler, which runs the
 * dialog and then either sets the chosen destination or cancels the download. The URL test at the
 * end stands apart: the handlers here do not consult it.
 */
#include "platform/linux/save_dialog_downloads.h"

#include <string>

#include <gtk/gtk.h>

#include "platform/linux/ui_scheme.h"

namespace vireo {
namespace {

constexpr char k_dialog_title[] = "保存文件";

GtkWindow* window_of(WebKitDownload* download) {
    WebKitWebView* view = webkit_download_get_web_view(download);
    if (!view)
        return nullptr;
    // For a view that sits in no window GTK returns the topmost widget, possibly the view itself,
    // hence the type check; the dialog then simply has no parent.
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
    return GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested_name, gpointer) {
    GtkWidget* dialog = gtk_file_chooser_dialog_new(k_dialog_title, window_of(download), GTK_FILE_CHOOSER_ACTION_SAVE,
                                                    "取消", GTK_RESPONSE_CANCEL, "保存", GTK_RESPONSE_ACCEPT, nullptr);
    auto* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    gtk_file_chooser_set_current_name(chooser, suggested_name && *suggested_name ? suggested_name : "download");
    if (const char* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS))
        gtk_file_chooser_set_current_folder(chooser, documents);
    // The dialog runs its own loop until the user answers; the page keeps working meanwhile.
    gint response = gtk_dialog_run(GTK_DIALOG(dialog));
    // The URI is a fresh string that outlives the dialog, but it must be read before the dialog is
    // destroyed. Closing the window gives another response than accept and so counts as
    // cancelling.
    gchar* uri = response == GTK_RESPONSE_ACCEPT ? gtk_file_chooser_get_uri(chooser) : nullptr;
    gtk_widget_destroy(dialog);
    if (!uri) {
        webkit_download_cancel(download);
        // TRUE tells WebKit the signal is handled, for a cancelled download too, so no other
        // handler picks a destination.
        return TRUE;
    }
    // The dialog has already asked whether to replace an existing file.
    webkit_download_set_allow_overwrite(download, TRUE);
    webkit_download_set_destination(download, uri);
    g_free(uri);
    return TRUE;
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
    g_signal_connect(download, "decide-destination", G_CALLBACK(&on_decide_destination), nullptr);
}

}  // namespace

void save_downloads_through_dialog(WebKitWebContext* context) {
    g_signal_connect(context, "download-started", G_CALLBACK(&on_download_started), nullptr);
}

bool is_ui_blob_url(std::string_view url) {
    constexpr std::string_view blob = "blob:";
    return url.starts_with(blob) && is_ui_url(url.substr(blob.size()));
}

}  // namespace vireo
