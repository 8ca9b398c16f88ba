#pragma once

#include <expected>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "util/json.h"

namespace vireo {

// What a window is built with. Sizes are logical pixels.
struct WindowSpec {
    std::string label;
    std::string page;  // path and fragment inside the embedded UI, e.g. "index.html#exam"
    std::string title;
    int width = 800;
    int height = 600;
    std::optional<std::pair<int, int>> min_size;
    std::optional<std::pair<int, int>> max_size;
    bool resizable = true;
    bool decorations = true;
    bool transparent = false;
    bool shadow = true;
    bool always_on_top = false;
    bool centered = false;
    bool visible = true;
    bool focused = true;
};

// A rectangle or size on the screen in physical pixels (device pixels, not scaled).
struct ScreenRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

struct ScreenSize {
    int width = 0;
    int height = 0;
};

// Whether the window system can keep a window out of screenshots and recordings.
enum class CaptureExclusion {
    per_window,   // each window can be excluded on request (a sharing setting of the window)
    unavailable,  // the window system offers no exclusion: every window stays capturable
};

// How far the restore shortcut reaches.
enum class ShortcutReach {
    everywhere,        // the window system delivers it whichever application has the keyboard
    desktop_service,   // bound through the desktop's own shortcut service, which also picks the keys
    own_windows_only,  // only while one of the application's windows has the keyboard
    // The desktop's shortcut service has been asked and is asking the user (own windows meanwhile).
    desktop_confirming,
    // The desktop's service took the shortcut without keys: the user gives it some there.
    desktop_without_keys,
    // The desktop's service did not answer in time (own windows only).
    desktop_unanswered,
};

// What the desktop the application runs on can and cannot do for its windows.
struct DesktopTraits {
    bool wayland = false;             // a Wayland desktop (the windows themselves live on XWayland)
    bool keeps_windows_above = true;  // the window manager honours "always on top"
    ShortcutReach shortcut_reach = ShortcutReach::everywhere;

    bool operator==(const DesktopTraits&) const = default;
};

// Sent to every page whenever the traits change after start (a shortcut service that answers late).
inline constexpr char k_desktop_traits_event[] = "desktop-traits";

// {"windowSystem": "x11"|"wayland", "keepAbove": bool,
//  "restoreShortcut": "global"|"desktop"|"focused"|"confirming"|"unassigned"|"unanswered"}
void to_json(Json& json, const DesktopTraits& traits);

enum class ShortcutState { pressed, released };

// Called on the main thread for every press and release of a registered global shortcut.
using ShortcutHandler = std::function<void(std::string_view shortcut, ShortcutState state)>;

enum class WindowEventKind { resized, moved, focus_changed, close_requested };

struct WindowEvent {
    WindowEventKind kind;
    bool focused = false;  // for focus_changed: the new state
};

enum class CloseResponse { allow, prevent };

// Called on the main thread for every event of every window; the answer matters only for
// close requests.
using WindowEventHook = std::function<CloseResponse(std::string_view label, const WindowEvent&)>;

// Called for each command the page sends. The reply may be called from any thread, exactly once.
using CommandReply = std::function<void(std::expected<Json, std::string>)>;
// Returns false when the command is not one of the application's: the shell then rejects the call.
// `caller` is the label of the window whose page sent the command.
using CommandHandler =
    std::function<bool(std::string_view command, Json args, CommandReply reply, std::string_view caller)>;

class Shell;

// A window found by label. Every operation may be called from any thread: the shell carries it
// out on the main thread and waits for the outcome. An operation on a window that has gone since
// it was found fails with the shell's text.
class WindowRef {
public:
    WindowRef(Shell& shell, std::string label) : m_shell(&shell), m_label(std::move(label)) {}
    const std::string& label() const { return m_label; }

    std::expected<void, std::string> show() const;
    std::expected<void, std::string> hide() const;
    std::expected<void, std::string> set_focus() const;
    std::expected<void, std::string> minimize() const;
    std::expected<void, std::string> destroy() const;
    std::expected<bool, std::string> is_visible() const;
    // Sets the inner size in logical pixels; the position stays.
    std::expected<void, std::string> resize(double width, double height) const;
    // Moves the outer top-left corner to a point in physical pixels.
    std::expected<void, std::string> move_to(int x, int y) const;
    // The size with the window system's frame, in physical pixels.
    std::expected<ScreenSize, std::string> outer_size() const;
    // Where the window is with the window system's frame, in physical pixels.
    std::expected<ScreenRect, std::string> frame() const;
    // Lets the pointer move the window until the primary button is released.
    std::expected<void, std::string> start_drag() const;
    std::expected<void, std::string> set_content_protection(bool enabled) const;

private:
    Shell* m_shell;
    std::string m_label;
};

enum class WindowOp { show, hide, focus, minimize, destroy, start_drag };

// The application's view of the desktop shell: windows by label, events to every page, the main
// thread and the end of the event loop. Public methods are safe from any thread; the platform
// implements the `*_impl` hooks, which always run on the main thread.
class Shell {
public:
    virtual ~Shell() = default;

    std::optional<WindowRef> window(std::string_view label);
    std::vector<std::string> window_labels();
    std::expected<void, std::string> build_window(const WindowSpec& spec);

    // Broadcasts to every page. Fails only when the event loop no longer takes work; a page that
    // does not listen, or has gone, is not a failure.
    std::expected<void, std::string> emit(std::string_view event, const Json& payload);

    // Broadcasts the current value of a state of the window `label`, such as its capture protection,
    // rather than something that happened: that window's page receives the latest value even when it
    // is still loading, or starts listening only later. Other pages hear it as an event.
    std::expected<void, std::string> emit_state(std::string_view label, std::string_view event, const Json& payload);

    // Queues `job` for the main thread and returns at once, also when called there; false when the
    // event loop no longer takes work.
    bool queue_on_main(std::function<void()> job) { return post_to_main(std::move(job)); }

    // Asks the event loop to end with `code`; when that request cannot be delivered the process
    // ends at once with the same code.
    void exit(int code);

    // Runs `job` on the main thread and returns its result; inline when already there. Nothing
    // when the event loop has ended and the job could not run.
    template <class F>
    auto run_on_main(F&& job) -> std::optional<std::invoke_result_t<F>>;

    std::expected<void, std::string> window_op(std::string_view label, WindowOp op);
    std::expected<bool, std::string> window_is_visible(std::string_view label);
    std::expected<void, std::string> resize_window(std::string_view label, double width, double height);
    std::expected<void, std::string> move_window(std::string_view label, int x, int y);
    std::expected<ScreenSize, std::string> window_outer_size(std::string_view label);
    std::expected<ScreenRect, std::string> window_frame(std::string_view label);
    std::expected<void, std::string> set_content_protection(std::string_view label, bool enabled);

    // The primary display (the first one when none is marked primary); nothing when unknown.
    std::optional<ScreenRect> primary_display();
    virtual CaptureExclusion capture_exclusion() const = 0;
    DesktopTraits desktop_traits();

    // The system-wide shortcut service: one handler for every shortcut, then texts such as
    // "Ctrl+Alt+R" registered and unregistered. Errors are the service's own texts.
    std::expected<void, std::string> install_global_shortcuts(ShortcutHandler handler);
    std::expected<void, std::string> register_shortcut(std::string_view shortcut);
    std::expected<void, std::string> unregister_shortcut(std::string_view shortcut);

protected:
    virtual bool is_main_thread() const = 0;
    // Queues a job for the main thread; false when the loop no longer takes jobs.
    virtual bool post_to_main(std::function<void()> job) = 0;

    virtual bool has_window_impl(std::string_view label) = 0;
    virtual std::vector<std::string> window_labels_impl() = 0;
    virtual std::expected<void, std::string> build_window_impl(const WindowSpec& spec) = 0;
    virtual std::expected<void, std::string> window_op_impl(std::string_view label, WindowOp op) = 0;
    virtual std::expected<bool, std::string> window_is_visible_impl(std::string_view label) = 0;
    virtual std::expected<void, std::string> resize_window_impl(std::string_view label, double width,
                                                                double height) = 0;
    virtual std::expected<void, std::string> move_window_impl(std::string_view label, int x, int y) = 0;
    virtual std::expected<ScreenSize, std::string> window_outer_size_impl(std::string_view label) = 0;
    virtual std::expected<ScreenRect, std::string> window_frame_impl(std::string_view label) = 0;
    virtual std::expected<void, std::string> set_content_protection_impl(std::string_view label, bool enabled) = 0;
    virtual std::optional<ScreenRect> primary_display_impl() = 0;
    virtual DesktopTraits desktop_traits_impl() = 0;
    virtual std::expected<void, std::string> install_global_shortcuts_impl(ShortcutHandler handler) = 0;
    virtual std::expected<void, std::string> register_shortcut_impl(std::string_view shortcut) = 0;
    virtual std::expected<void, std::string> unregister_shortcut_impl(std::string_view shortcut) = 0;
    virtual std::expected<void, std::string> emit_impl(std::string_view event, const std::string& payload_json) = 0;
    // A shell whose pages cannot miss what is sent before they listen may send states as events.
    virtual std::expected<void, std::string> emit_state_impl(std::string_view /*label*/, std::string_view event,
                                                             const std::string& payload_json) {
        return emit_impl(event, payload_json);
    }
    virtual void exit_impl(int code) = 0;
    // Last resort when the loop cannot be asked to end.
    [[noreturn]] virtual void terminate_now(int code) = 0;

private:
    using BroadcastImpl = std::expected<void, std::string> (Shell::*)(std::string_view, const std::string&);
    std::expected<void, std::string> broadcast(BroadcastImpl impl, std::string_view event, const Json& payload);
};

// The text of a window operation that could not reach the main thread.
inline constexpr char k_shell_gone[] = "the event loop has ended";

template <class F>
auto Shell::run_on_main(F&& job) -> std::optional<std::invoke_result_t<F>> {
    using Result = std::invoke_result_t<F>;
    static_assert(!std::is_void_v<Result>, "main-thread jobs return their outcome");
    if (is_main_thread())
        return job();
    auto promise = std::make_shared<std::promise<Result>>();
    auto future = promise->get_future();
    bool queued = post_to_main([promise, job = std::forward<F>(job)]() mutable { promise->set_value(job()); });
    if (!queued)
        return std::nullopt;
    try {
        return future.get();
    } catch (const std::future_error&) {
        // The loop ended and dropped the job before it ran.
        return std::nullopt;
    }
}

}  // namespace vireo
