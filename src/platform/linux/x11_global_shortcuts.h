#pragma once

#include <expected>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include <gdk/gdk.h>

#include "shell/shell.h"

namespace vireo {

// System-wide shortcuts on X11: passive key grabs on the root window, so a combination fires
// whichever application has the keyboard focus. Lives on the main thread.
class X11GlobalShortcuts {
public:
    // Fails when the display is not an X11 display.
    static std::expected<std::unique_ptr<X11GlobalShortcuts>, std::string> install(GdkDisplay* display,
                                                                                   ShortcutHandler handler);
    ~X11GlobalShortcuts();
    X11GlobalShortcuts(const X11GlobalShortcuts&) = delete;
    X11GlobalShortcuts& operator=(const X11GlobalShortcuts&) = delete;

    // Parses and grabs; fails when the text cannot be read, the keyboard has no such key, or
    // another client holds the combination. Texts that name the same combination share a grab.
    std::expected<void, std::string> add(std::string_view text);
    std::expected<void, std::string> remove(std::string_view text);

    struct Combination {
        unsigned keycode = 0;
        unsigned modifiers = 0;  // X modifier mask
        auto operator<=>(const Combination&) const = default;
    };

private:
    X11GlobalShortcuts(GdkDisplay* display, ShortcutHandler handler);
    std::expected<Combination, std::string> resolve(std::string_view text) const;
    std::expected<void, std::string> grab(const Combination& combination, std::string_view text);
    void ungrab(const Combination& combination);
    bool dispatch(const void* x_event);
    static GdkFilterReturn filter(GdkXEvent* x_event, GdkEvent* event, gpointer self);

    GdkDisplay* m_display;
    ShortcutHandler m_handler;
    unsigned m_alt_mask;
    unsigned m_super_mask;
    unsigned m_num_lock_mask;
    std::map<std::string, Combination, std::less<>> m_texts;
    std::map<Combination, int> m_grabs;  // how many texts share each grab
};

}  // namespace vireo
