/*
 * Turns shortcut texts into passive X11 key grabs and reports presses and releases to one handler.
 * add resolves a text to a keycode and modifier mask and grabs it unless another text already
 * holds that combination; remove undoes this. Key events enter through a GDK event filter and are
 * matched against m_texts by dispatch. The two maps must agree: each text in m_texts counts once
 * in m_grabs, and a grab lives while its count is above zero.
 */
#include "platform/linux/x11_global_shortcuts.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>

#include <vector>

#include "platform/linux/shortcut_text.h"

namespace vireo {
namespace {

// Alt, Super and Num Lock have no fixed modifier bit in X, so the keymap is asked; it gives 0 for
// a key bound to no modifier, and the customary bit is used then.
unsigned modifier_of(Display* display, KeySym keysym, unsigned fallback) {
    unsigned mask = XkbKeysymToModifiers(display, keysym);
    return mask ? mask : fallback;
}

std::string quoted(std::string_view text) {
    return "“" + std::string(text) + "”";
}

}  // namespace

std::expected<std::unique_ptr<X11GlobalShortcuts>, std::string> X11GlobalShortcuts::install(GdkDisplay* display,
                                                                                            ShortcutHandler handler) {
    if (!display || !GDK_IS_X11_DISPLAY(display))
        return std::unexpected(std::string("全局快捷键需要 X11 显示环境"));
    return std::unique_ptr<X11GlobalShortcuts>(new X11GlobalShortcuts(display, std::move(handler)));
}

X11GlobalShortcuts::X11GlobalShortcuts(GdkDisplay* display, ShortcutHandler handler)
    : m_display(display), m_handler(std::move(handler)) {
    Display* x_display = GDK_DISPLAY_XDISPLAY(display);
    m_alt_mask = modifier_of(x_display, XK_Alt_L, Mod1Mask);
    m_super_mask = modifier_of(x_display, XK_Super_L, Mod4Mask);
    m_num_lock_mask = modifier_of(x_display, XK_Num_Lock, Mod2Mask);
    // Holding a shortcut down then repeats presses only, not release-press pairs.
    XkbSetDetectableAutoRepeat(x_display, True, nullptr);
    // A null window lets the filter see the application's X events before GDK does, those for the
    // root window included. It holds a bare `this`, so the destructor must remove it.
    gdk_window_add_filter(nullptr, &X11GlobalShortcuts::filter, this);
}

X11GlobalShortcuts::~X11GlobalShortcuts() {
    gdk_window_remove_filter(nullptr, &X11GlobalShortcuts::filter, this);
    for (const auto& [combination, users] : m_grabs)
        ungrab(combination);
}

std::expected<X11GlobalShortcuts::Combination, std::string> X11GlobalShortcuts::resolve(std::string_view text) const {
    auto parsed = parse_shortcut(text);
    if (!parsed)
        return std::unexpected(parsed.error());
    Display* x_display = GDK_DISPLAY_XDISPLAY(m_display);
    // Letters are grabbed on their key, whatever case the text gives them.
    KeySym lower = 0;
    KeySym upper = 0;
    XConvertCase(parsed->keysym, &lower, &upper);
    // Text "A" looks up "a", which usually sits on the unshifted level, so capitals alone add no
    // Shift below.
    KeySym keysym = lower ? lower : parsed->keysym;
    KeyCode keycode = XKeysymToKeycode(x_display, keysym);
    if (keycode == 0)
        return std::unexpected("当前键盘布局中没有这个按键：" + quoted(text));

    Combination combination{keycode, 0};
    if (parsed->modifiers & k_modifier_ctrl)
        combination.modifiers |= ControlMask;
    if (parsed->modifiers & k_modifier_alt)
        combination.modifiers |= m_alt_mask;
    if (parsed->modifiers & k_modifier_super)
        combination.modifiers |= m_super_mask;
    if (parsed->modifiers & k_modifier_shift)
        combination.modifiers |= ShiftMask;
    // A character that sits on the shifted level of its key ("!" on "1") is typed with Shift.
    if (XkbKeycodeToKeysym(x_display, keycode, 0, 0) != keysym &&
        XkbKeycodeToKeysym(x_display, keycode, 0, 1) == keysym)
        combination.modifiers |= ShiftMask;
    return combination;
}

std::expected<void, std::string> X11GlobalShortcuts::grab(const Combination& combination, std::string_view text) {
    Display* x_display = GDK_DISPLAY_XDISPLAY(m_display);
    Window root = DefaultRootWindow(x_display);
    // The grab must hold with Caps Lock or Num Lock on, which X counts as modifiers.
    std::vector<unsigned> variants{0, LockMask};
    // X matches a grab against the exact modifier state, so each lock state needs its own. With
    // Ctrl (4), Caps Lock (2) and Num Lock on Mod2 (16) the masks are 4, 6, 20 and 22.
    if (m_num_lock_mask != LockMask)
        variants.insert(variants.end(), {m_num_lock_mask, m_num_lock_mask | LockMask});
    std::vector<unsigned> grabbed;
    for (unsigned variant : variants) {
        // The trap keeps an X error from ending the program. Popping it waits for the server, so
        // the error belongs to this one XGrabKey.
        gdk_x11_display_error_trap_push(m_display);
        XGrabKey(x_display, static_cast<int>(combination.keycode), combination.modifiers | variant, root, False,
                 GrabModeAsync, GrabModeAsync);
        int error = gdk_x11_display_error_trap_pop(m_display);
        if (error != 0) {
            // All variants are held or none: those already grabbed are released before the failure
            // is reported.
            for (unsigned done : grabbed)
                XUngrabKey(x_display, static_cast<int>(combination.keycode), combination.modifiers | done, root);
            XFlush(x_display);
            if (error == BadAccess)
                return std::unexpected(std::string(text) + " 已被其他程序占用");
            return std::unexpected("无法注册快捷键" + quoted(text) + "（X 错误 " + std::to_string(error) + "）");
        }
        grabbed.push_back(variant);
    }
    return {};
}

void X11GlobalShortcuts::ungrab(const Combination& combination) {
    Display* x_display = GDK_DISPLAY_XDISPLAY(m_display);
    Window root = DefaultRootWindow(x_display);
    gdk_x11_display_error_trap_push(m_display);
    for (unsigned variant : {0U, static_cast<unsigned>(LockMask), m_num_lock_mask, m_num_lock_mask | LockMask})
        XUngrabKey(x_display, static_cast<int>(combination.keycode), combination.modifiers | variant, root);
    gdk_x11_display_error_trap_pop_ignored(m_display);
}

std::expected<void, std::string> X11GlobalShortcuts::add(std::string_view text) {
    // Adding a text twice succeeds but counts once, so a single remove takes it away.
    if (m_texts.contains(text))
        return {};
    auto combination = resolve(text);
    if (!combination)
        return std::unexpected(combination.error());
    auto shared = m_grabs.find(*combination);
    if (shared == m_grabs.end()) {
        // The grab comes before either map changes, so a failure leaves no trace in them.
        if (auto grabbed = grab(*combination, text); !grabbed)
            return grabbed;
        shared = m_grabs.emplace(*combination, 0).first;
    }
    // Two texts for one combination bring the count to 2; removing one leaves 1 and the grab in
    // place, removing the other reaches 0 and releases it.
    ++shared->second;
    m_texts.emplace(std::string(text), *combination);
    return {};
}

std::expected<void, std::string> X11GlobalShortcuts::remove(std::string_view text) {
    auto found = m_texts.find(text);
    if (found == m_texts.end())
        return std::unexpected("快捷键" + quoted(text) + "尚未注册");
    // Copied, since erasing the entry destroys the original.
    Combination combination = found->second;
    m_texts.erase(found);
    auto shared = m_grabs.find(combination);
    if (--shared->second == 0) {
        ungrab(combination);
        m_grabs.erase(shared);
    }
    return {};
}

bool X11GlobalShortcuts::dispatch(const void* x_event) {
    const auto* event = static_cast<const XEvent*>(x_event);
    if (event->type != KeyPress && event->type != KeyRelease)
        return false;
    const XKeyEvent& key = event->xkey;
    if (key.window != DefaultRootWindow(key.display))
        return false;
    // Lock and mouse button bits are dropped from the state, so Ctrl with Num Lock on Mod2, 4 + 16
    // = 20, compares as 4.
    unsigned relevant = ShiftMask | ControlMask | m_alt_mask | m_super_mask;
    Combination pressed{key.keycode, key.state & relevant};
    for (const auto& [text, combination] : m_texts) {
        if (combination == pressed) {
            // Copies: the handler may change the registrations.
            std::string fired = text;
            ShortcutHandler handler = m_handler;
            // The loop must end right after this call: the handler may have changed m_texts and
            // left the iterator invalid.
            handler(fired, event->type == KeyPress ? ShortcutState::pressed : ShortcutState::released);
            return true;
        }
    }
    return false;
}

GdkFilterReturn X11GlobalShortcuts::filter(GdkXEvent* x_event, GdkEvent*, gpointer self) {
    return static_cast<X11GlobalShortcuts*>(self)->dispatch(x_event) ? GDK_FILTER_REMOVE : GDK_FILTER_CONTINUE;
}

}  // namespace vireo
