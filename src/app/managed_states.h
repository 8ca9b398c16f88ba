#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "ai/request_stop.h"
#include "util/guarded.h"

namespace vireo {

inline constexpr char k_default_restore_shortcut[] = "Ctrl+Alt+R";

// What a system-audio thread tells the commands that wait for it, and what they tell it.
struct AudioWorkerSignals {
    std::mutex mutex;
    std::condition_variable changed;
    bool finished = false;               // the thread has left its work and touches nothing shared
    std::atomic<bool> crashed{false};    // it ended by an unexpected failure
    std::atomic<bool> abandoned{false};  // nobody waits for it any more: it ends without a word
};

// The last system-audio thread.
struct AudioWorker {
    std::thread thread;
    std::shared_ptr<AudioWorkerSignals> signals = std::make_shared<AudioWorkerSignals>();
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
