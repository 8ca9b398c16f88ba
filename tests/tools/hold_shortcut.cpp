// Plays another program that owns a global shortcut: grabs Ctrl+Alt+<key> on the root window
// (with the Caps Lock and Num Lock variants), says "holding" and keeps the grab until its
// standard input closes. An instance on its way out may still hold the key for a moment, so the
// grab is retried for a few seconds.
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <unistd.h>
#include <cstdio>
#include <initializer_list>

namespace {

bool g_refused = false;

int note_error(Display*, XErrorEvent*) {
    g_refused = true;
    return 0;
}

bool grab(Display* display, KeyCode keycode, bool take) {
    Window root = DefaultRootWindow(display);
    g_refused = false;
    for (unsigned locks : {0U, static_cast<unsigned>(LockMask), static_cast<unsigned>(Mod2Mask),
                           static_cast<unsigned>(LockMask | Mod2Mask)}) {
        if (take)
            XGrabKey(display, keycode, ControlMask | Mod1Mask | locks, root, False, GrabModeAsync, GrabModeAsync);
        else
            XUngrabKey(display, keycode, ControlMask | Mod1Mask | locks, root);
    }
    XSync(display, False);
    return !g_refused;
}

}  // namespace

int main(int argc, char** argv) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "cannot open the display\n");
        return 2;
    }
    XSetErrorHandler(&note_error);
    KeyCode keycode = XKeysymToKeycode(display, XStringToKeysym(argc > 1 ? argv[1] : "r"));
    bool held = false;
    for (int attempt = 0; attempt < 50 && !held; ++attempt) {
        held = grab(display, keycode, true);
        if (!held) {
            grab(display, keycode, false);
            usleep(100 * 1000);
        }
    }
    if (!held) {
        std::fprintf(stderr, "the shortcut stays taken by another client\n");
        return 3;
    }
    std::printf("holding\n");
    std::fflush(stdout);
    char buffer[64];
    while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
    XCloseDisplay(display);
    return 0;
}
