#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "ai/request_stop.h"
#include "util/guarded.h"

namespace vireo {

inline constexpr char k_default_restore_shortcut[] = "Ctrl+Alt+R";

// The last system-audio thread, and whether it ended by an unexpected failure.
struct AudioWorker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> crashed = std::make_shared<std::atomic<bool>>(false);
};

struct AudioCaptureState {
    std::atomic<bool> running{false};  // shared with the capture thread
    Guarded<std::optional<AudioWorker>> worker;
};

struct CaptureProtectionPreference {
    std::atomic<bool> wanted{true};
};

struct PracticeWindowState {
    Guarded<std::optional<std::string>> hidden_window;                  // the practice window hidden last
    Guarded<std::string> restore_shortcut{k_default_restore_shortcut};  // empty: none registered
};

// The values that outlive single commands, created once at start in this order.
struct ManagedStates {
    AudioCaptureState audio_capture;
    CaptureProtectionPreference capture_protection;
    PracticeWindowState practice_windows;
    AiRequests ai_requests;  // so that a window can stop the answers it asked for
};

}  // namespace vireo
