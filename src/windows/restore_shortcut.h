#pragma once

#include <expected>
#include <ostream>
#include <string>
#include <string_view>

#include "app/managed_states.h"
#include "shell/shell.h"

namespace vireo {

// `hide_practice_window`, and a practice window's close control: hides the window and
// remembers it for the restore shortcut.
std::expected<void, std::string> hide_practice_window(Shell& shell, PracticeWindowState& state, std::string_view label);

// The handler of every global shortcut: on a press, brings back the window hidden last.
// Reports nothing; a window that could not be shown stays remembered for the next press.
void restore_hidden_window(Shell& shell, PracticeWindowState& state, ShortcutState key);

// `set_restore_shortcut`: registers the new text before releasing the old one, so a refusal
// leaves the old shortcut working.
std::expected<void, std::string> set_restore_shortcut(Shell& shell, PracticeWindowState& state,
                                                      std::string_view shortcut);

// At start: registers the default shortcut; when it is taken, says so on `log` and records that
// none is registered.
void register_default_restore_shortcut(Shell& shell, PracticeWindowState& state, std::ostream& log);

}  // namespace vireo
