#include "app/app_hooks.h"

namespace vireo {
namespace {

bool is_practice_label(std::string_view label) {
    return label == k_exam_label || label == k_interview_label;
}

}  // namespace

std::expected<void, std::string> run_setup_hook(CommandContext&) {
    // The restore shortcut and the main window's capture protection are installed here by their
    // subsystems; until then the start needs nothing more.
    return {};
}

CloseResponse on_window_event(CommandContext& context, std::string_view label, const WindowEvent& event) {
    if (label != k_main_label && !is_practice_label(label))
        return CloseResponse::allow;
    if (event.kind != WindowEventKind::close_requested)
        return CloseResponse::allow;
    if (label == k_main_label) {
        end_application(context.shell);
        return CloseResponse::allow;
    }
    // The window system's close control only hides a practice window; the restore shortcut
    // brings it back. A failure leaves it open, with nothing to report.
    if (auto window = context.shell.window(label))
        (void)window->hide();
    return CloseResponse::prevent;
}

void on_second_instance(Shell& shell) {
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
