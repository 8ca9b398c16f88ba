#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "shell/shell.h"

namespace vireo {

// The id and description the desktop shows for the one shortcut the application binds.
inline constexpr char k_restore_shortcut_id[] = "restore-practice-window";
inline constexpr char k_restore_shortcut_description[] = "显示隐藏的 Vireo AI 练习窗口";

// How long the desktop may take to bind the shortcut (it may ask the user first) before we stop
// waiting and say so.
inline constexpr std::chrono::seconds k_shortcut_answer_timeout{60};
// An answer that takes longer than this is one the user is being asked for: pages hear it then,
// and not for the moment a desktop that does not ask takes to answer.
inline constexpr std::chrono::milliseconds k_shortcut_confirmation_grace{1000};

// Where the binding of the restore shortcut stands.
enum class PortalBinding {
    none,          // no portal, nothing asked for, or the desktop refused
    confirming,    // asked, and the answer is taking long enough that the user is being asked
    bound,         // the desktop delivers the shortcut whichever program has the focus
    without_keys,  // the desktop took the shortcut but gave it no keys (they are taken elsewhere)
    unanswered,    // the desktop did not answer within k_shortcut_answer_timeout
};

// The restore shortcut through the desktop portal's GlobalShortcuts interface, the one way a
// Wayland desktop lets a program hear a key combination while another program has the focus.
// The desktop decides the keys (it may ask the user); the application's text is only its
// preferred trigger. Every call runs on the main thread's default main context and returns at
// once: the portal answers later, possibly after a dialog.
class PortalGlobalShortcuts {
public:
    // Asks the session bus whether the portal offers GlobalShortcuts (its `version` property).
    // `handler` hears every press and release of the bound shortcut; `on_change` runs whenever
    // `binding()` changes.
    static std::unique_ptr<PortalGlobalShortcuts> start(
        ShortcutHandler handler, std::function<void()> on_change,
        std::chrono::milliseconds answer_timeout = k_shortcut_answer_timeout);
    ~PortalGlobalShortcuts();
    PortalGlobalShortcuts(const PortalGlobalShortcuts&) = delete;
    PortalGlobalShortcuts& operator=(const PortalGlobalShortcuts&) = delete;

    // The shortcut text to bind ("Ctrl+Alt+R"), or empty for none. A new text closes the old
    // session and binds again once the portal is known.
    void set_shortcut(std::string_view text);
    // The desktop has bound the shortcut: presses reach us whichever program has the focus.
    bool bound() const;
    PortalBinding binding() const;

    struct State;

private:
    explicit PortalGlobalShortcuts(std::shared_ptr<State> state);
    std::shared_ptr<State> m_state;
};

// "Ctrl+Alt+R" as the portal's shortcut notation ("CTRL+ALT+r"); empty when the text cannot be read.
std::string portal_trigger(std::string_view shortcut);

}  // namespace vireo
