#pragma once

#include <string>
#include <string_view>

#include "app/managed_states.h"
#include "shell/shell.h"
#include "util/json.h"

namespace vireo {

inline constexpr char k_capture_protection_event[] = "capture-protection-status";

struct CaptureProtectionStatus {
    bool enabled = false;    // protection is now on for the window
    bool supported = false;  // the page shows the message as a success when true, as a warning otherwise
    std::string mode;        // "macos-compatibility", "none" or "unavailable"
    std::string message;

    bool operator==(const CaptureProtectionStatus&) const = default;
};

// Keys in declaration order.
void to_json(Json& json, const CaptureProtectionStatus& status);

// Switches capture protection of one window on or off and says what is now in force. Never
// fails: a refusal of the window system becomes the "unavailable" status. Where the window
// system cannot exclude windows from capture at all, asking for protection reports so, and
// the window keeps being shown normally.
CaptureProtectionStatus apply_capture_protection(Shell& shell, const WindowRef& window, bool enabled);

// Applies protection and tells every page the outcome.
void apply_and_announce(Shell& shell, const WindowRef& window, bool enabled);

// Records what the user last asked for; the window events follow it.
void store_preference(CaptureProtectionPreference& preference, bool wanted);

// `set_capture_protection`: stores the preference, then applies it to the window by label.
std::expected<CaptureProtectionStatus, std::string> set_capture_protection(Shell& shell,
                                                                           CaptureProtectionPreference& preference,
                                                                           std::string_view label, bool enabled);

// Resize, move or focus gain of an application window: while the preference holds, protection
// is applied again and announced (window systems may drop it when a window changes).
void reapply_capture_protection(Shell& shell, const CaptureProtectionPreference& preference, std::string_view label);

}  // namespace vireo
