#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "app/command_table.h"

namespace vireo {

inline constexpr char k_main_label[] = "main";
inline constexpr char k_exam_label[] = "exam";
inline constexpr char k_interview_label[] = "interview";

// Runs once on the main thread after the main window exists; a failure stops the start.
std::expected<void, std::string> run_setup_hook(CommandContext& context);

// Called on the main thread for every window event.
CloseResponse on_window_event(CommandContext& context, std::string_view label, const WindowEvent& event);

// Another start of the program handed over: bring the existing windows forward.
void on_second_instance(Shell& shell);

// Ends the application with code 0 (a close request on "main", or the page's own close control).
void end_application(Shell& shell);

}  // namespace vireo
