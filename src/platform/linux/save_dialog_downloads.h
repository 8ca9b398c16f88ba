#pragma once

#include <string_view>

#include <webkit2/webkit2.h>

namespace vireo {

// A file the page hands to the browser's download (a backup, for example) is saved where the user
// chooses in a GTK save dialog; cancelling the dialog cancels the download.
void save_downloads_through_dialog(WebKitWebContext* context);

// Object URLs the app's own pages create ("blob:" + the app's origin), the only downloads allowed.
bool is_ui_blob_url(std::string_view url);

}  // namespace vireo
