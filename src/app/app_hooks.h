#pragma once

#include <expected>
#include <iostream>
#include <string>
#include <string_view>

#include "app/command_table.h"

namespace vireo {

// Runs once on the main thread after the main window exists: the global-shortcut service with
// the default restore shortcut, then the main window's capture protection. A failure stops the
// start. `log` receives the one line written when the default shortcut is taken.
std::expected<void, std::string> run_setup_hook(CommandContext& context, std::ostream& log = std::cerr);

// Called on the main thread for every window event.
CloseResponse on_window_event(CommandContext& context, std::string_view label, const WindowEvent& event);

// Another start of the program handed over: bring the existing windows forward.
void on_second_instance(Shell& shell);

// Ends the application with code 0 (a close request on "main", or the page's own close control).
void end_application(Shell& shell);

}  // namespace vireo
