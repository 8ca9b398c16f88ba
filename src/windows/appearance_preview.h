#pragma once

#include <expected>
#include <string>

#include "app/managed_states.h"
#include "shell/shell.h"
#include "util/json.h"
#include "windows/capture_protection.h"

namespace vireo {

inline constexpr char k_appearance_preview_event[] = "appearance-preview-update";

// A real exam window on the preview page beside the main window, so the style being edited can
// be judged on the desktop itself. It takes the "exam" label, replacing an exam practice window.
std::expected<CaptureProtectionStatus, std::string> show_appearance_preview(Shell& shell,
                                                                            CaptureProtectionPreference& preference,
                                                                            double width, double height,
                                                                            bool capture_protection);

// Forwards the style, unchanged, to every page; only the preview page listens.
std::expected<void, std::string> update_appearance_preview(Shell& shell, const Json& style);

std::expected<void, std::string> resize_appearance_preview(Shell& shell, double width, double height);

std::expected<void, std::string> close_appearance_preview(Shell& shell, PracticeWindowState& state);

}  // namespace vireo
