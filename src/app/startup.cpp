#include "app/startup.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "app/app_hooks.h"
#include "app/dispatcher.h"
#include "app/identity.h"
#include "platform/linux/browser_opener_xdg.h"
#include "platform/linux/desktop_mechanisms.h"
#include "platform/linux/desktop_session.h"
#include "platform/linux/gtk_shell.h"
#include "platform/linux/libsecret_store.h"
#include "platform/linux/pulse_audio_capture.h"
#include "platform/linux/single_instance.h"
#include "platform/linux/tesseract_text_recognition.h"
#include "platform/linux/xdg_paths.h"
#include "util/startup_trace.h"
#include "windows/window_catalogue.h"

namespace vireo {
namespace {

WindowSpec main_window_spec() {
    return WindowSpec{
        .label = k_main_label,
        .page = "index.html",
        .title = identity::k_product_name,
        .width = 1160,
        .height = 760,
        .min_size = std::pair{980, 660},
        .resizable = true,
        .decorations = false,
        .transparent = true,
        .shadow = true,
        .always_on_top = false,
        .centered = true,
        .visible = true,
        .focused = true,
    };
}

int fatal(const std::string& description) {
    std::cerr << "failed to run " << identity::k_product_name << ": " << description << std::endl;
    return 1;
}

bool automation_requested() {
    const char* value = std::getenv("VIREO_AUTOMATION");
    return value && std::strcmp(value, "1") == 0;
}

}  // namespace

int run_application() {
    mark_startup("main");
    DesktopSession session = detect_desktop_session();
    if (session.lacks_xwayland()) {
        std::cerr << k_needs_xwayland << std::endl;
        return 1;
    }
    // Activation requests can arrive before the shell exists; until then there is nothing to show.
    std::atomic<Shell*> running_shell{nullptr};
    auto guard = SingleInstanceGuard::acquire(app_runtime_dir(), [&running_shell] {
        if (Shell* shell = running_shell.load())
            on_second_instance(*shell);
    });
    if (!guard) {
        switch (guard.error().kind) {
        case HandOver::Kind::handed_over: return 0;
        case HandOver::Kind::no_answer:
            std::cerr << identity::k_product_name << " is already running but did not answer: " << guard.error().detail
                      << std::endl;
            return 1;
        case HandOver::Kind::failed: return fatal(guard.error().detail);
        }
    }
    mark_startup("single-instance");

    ManagedStates states;
    XdgBrowserOpener browser;
    LibsecretStore secrets;
    std::unique_ptr<ScreenCapture> screen = make_screen_capture(session);
    PulseAudioCapture audio;
    // Opens Tesseract only when a screen is first read as text.
    std::unique_ptr<TextRecognition> text = make_text_recognition();
    auto shell = GtkShell::create({.data_dir = app_data_dir(),
                                   .cache_dir = app_cache_dir(),
                                   .automation = automation_requested(),
                                   .wayland = session.is_wayland()},
                                  browser);
    if (!shell)
        return fatal(shell.error());
    mark_startup("shell-created");
    // The web process launches and the page loads while the rest of start-up runs; the window that
    // shows them appears only after the single-instance hand-over above.
    (*shell)->prepare_view(main_window_spec().page);
    mark_startup("main-view-loading");

    TaskPool tasks;
    CommandContext context{**shell, states, secrets, *screen, *text, audio, browser, app_data_dir()};
    Dispatcher dispatcher(command_table(), context, tasks);
    (*shell)->set_command_handler(
        [&dispatcher](std::string_view name, Json args, CommandReply reply, std::string_view caller) {
            // The page's first call: its script has run.
            mark_startup("first-command");
            return dispatcher.dispatch(name, std::move(args), std::move(reply), caller);
        });
    (*shell)->set_window_event_hook([&context](std::string_view label, const WindowEvent& event) {
        return on_window_event(context, label, event);
    });

    if (auto built = (*shell)->build_window(main_window_spec()); !built)
        return fatal(built.error());
    mark_startup("main-window-built");
    running_shell.store(shell->get());
    if (auto setup = run_setup_hook(context); !setup)
        return fatal(setup.error());
    mark_startup("setup-done");

    int code = (*shell)->run();
    running_shell.store(nullptr);
    guard->reset();
    // Tasks still talking to a slow server are not waited for: the windows are already gone.
    tasks.stop(std::chrono::milliseconds(500));
    std::fflush(nullptr);
    std::_Exit(code);
}

}  // namespace vireo
