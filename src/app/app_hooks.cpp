/*
 * Connects the application's start, its window events and a second launch to the functions that
 * act on windows. The setup hook wires the restore shortcut and protects the main window; the
 * event hook then reapplies capture protection as windows move, resize or gain focus, and decides
 * what a close request does. Closing the main window ends the program, while a practice window is
 * only hidden.
 */
#include "app/app_hooks.h"

#include "windows/capture_protection.h"
#include "windows/restore_shortcut.h"
#include "windows/window_catalogue.h"

namespace vireo {

std::expected<void, std::string> run_setup_hook(CommandContext& context, std::ostream& log) {
    Shell& shell = context.shell;
    PracticeWindowState& practice_windows = context.states.practice_windows;
    // The handler outlives this call, so it captures the shell and the window state rather than
    // anything local; both must live as long as a shortcut can fire.
    auto installed = shell.install_global_shortcuts([&shell, &practice_windows](std::string_view, ShortcutState key) {
        restore_hidden_window(shell, practice_windows, key);
    });
    if (!installed)
        return installed;
    // Gives back no result, so a shortcut that is already taken does not stop the start.
    register_default_restore_shortcut(shell, practice_windows, log);
    // The literal choice, not the preference: the main window always starts protected.
    if (auto main = shell.window(k_main_label))
        apply_and_announce(shell, *main, true);
    return {};
}

CloseResponse on_window_event(CommandContext& context, std::string_view label, const WindowEvent& event) {
    if (!is_app_window_label(label))
        return CloseResponse::allow;
    switch (event.kind) {
    case WindowEventKind::resized:
    case WindowEventKind::moved:
        reapply_capture_protection(context.shell, context.states.capture_protection, label);
        break;
    case WindowEventKind::focus_changed:
        if (event.focused)
            reapply_capture_protection(context.shell, context.states.capture_protection, label);
        break;
    case WindowEventKind::close_requested:
        if (label == k_main_label) {
            end_application(context.shell);
            return CloseResponse::allow;
        }
        // The window system's close control only hides a practice window; the restore shortcut
        // brings it back. A failure leaves it open, with nothing to report.
        (void)hide_practice_window(context.shell, context.states.practice_windows, label);
        return CloseResponse::prevent;
    }
    return CloseResponse::allow;
}

void on_second_instance(Shell& shell) {
    // Labels without a window are skipped. Focus is requested for each window found, so the last
    // one in this order asks last.
    for (const char* label : {k_main_label, k_exam_label, k_interview_label}) {
        if (auto window = shell.window(label)) {
            (void)window->show();
            (void)window->set_focus();
        }
    }
}

void end_application(Shell& shell) {
    shell.exit(0);
}

}  // namespace vireo
