#pragma once

#include <expected>
#include <mutex>
#include <string>
#include <string_view>

#include "app/managed_states.h"
#include "shell/shell.h"
#include "windows/capture_protection.h"

namespace vireo {

// `show_exam_window` / `show_interview_window`: replaces every practice window with a new one at
// the top right of the primary display, then removes the main window, so that the floating
// window is the application's only one.
std::expected<CaptureProtectionStatus, std::string> show_practice_window(Shell& shell, ManagedStates& states,
                                                                         std::string_view label,
                                                                         bool capture_protection, double width,
                                                                         double height);

std::expected<void, std::string> resize_practice_window(Shell& shell, std::string_view label, double width,
                                                        double height);

std::expected<void, std::string> start_window_drag(Shell& shell, std::string_view label);

std::expected<void, std::string> minimize_main(Shell& shell);

// Protects nothing any more and destroys the window; the first failure to destroy is returned.
// Opening a practice window or the preview is one step as far as every other opening is
// concerned: two that arrive together would otherwise each destroy the old windows and then each
// build their own. Held by the opening task only; the main thread never waits for it.
[[nodiscard]] std::unique_lock<std::mutex> hold_window_opening();

std::expected<void, std::string> unprotect_and_destroy(Shell& shell, const WindowRef& window);

// Empties the remembered hidden window: the window it named has just been destroyed.
std::expected<void, std::string> forget_hidden_window(PracticeWindowState& state);

}  // namespace vireo
