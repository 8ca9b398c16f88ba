#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "shell/shell.h"

namespace vireo {

// A shell without a desktop for tests of the core: windows are records, every call that changes
// something is logged as one line ("show main", "resize exam 300x400", "emit ev {...}"), and
// chosen operations can be made to fail. Every thread counts as the main thread; calls are
// serialised by one lock.
class FakeShell final : public Shell {
public:
    struct FakeWindow {
        WindowSpec spec;
        bool visible = true;
        bool focused = false;
        bool minimized = false;
        std::optional<bool> protected_from_capture;
        std::optional<std::pair<int, int>> position;  // physical pixels, once moved
    };

    void add_window(const std::string& label, bool visible = true);
    // Makes an operation fail with `text`. `verb` is the word of its log line ("show", "build",
    // "resize", "move", "protect", "drag", "register", ...); `subject` is the window label, or
    // the shortcut text for "register" and "unregister".
    void fail(const std::string& subject, std::string_view verb, std::string text);
    void fail(const std::string& label, WindowOp op, std::string text);
    void set_primary_display(std::optional<ScreenRect> display);
    void set_outer_size(const std::string& label, ScreenSize size);
    void set_capture_exclusion(CaptureExclusion exclusion);
    void set_desktop_traits(DesktopTraits traits);
    // Plays a busy main loop: jobs queued for the main thread wait until `run_held_jobs`, instead
    // of running at once.
    void hold_main_loop();
    std::size_t held_jobs() const;
    // Runs the jobs queued while held, in order, and stops holding.
    void run_held_jobs();
    // Plays the window system's part: the shortcut goes down or up.
    void press_shortcut(const std::string& shortcut, ShortcutState state);

    std::vector<std::string> calls() const;
    std::vector<std::pair<std::string, Json>> events() const;
    std::map<std::string, FakeWindow> windows() const;
    std::set<std::string> registered_shortcuts() const;
    std::optional<int> exit_code() const;
    void clear_calls();

    CaptureExclusion capture_exclusion() const override;

protected:
    bool is_main_thread() const override { return true; }
    bool post_to_main(std::function<void()> job) override;
    bool has_window_impl(std::string_view label) override;
    std::vector<std::string> window_labels_impl() override;
    std::expected<void, std::string> build_window_impl(const WindowSpec& spec) override;
    std::expected<void, std::string> window_op_impl(std::string_view label, WindowOp op) override;
    std::expected<bool, std::string> window_is_visible_impl(std::string_view label) override;
    std::expected<void, std::string> resize_window_impl(std::string_view label, double width, double height) override;
    std::expected<void, std::string> move_window_impl(std::string_view label, int x, int y) override;
    std::expected<ScreenSize, std::string> window_outer_size_impl(std::string_view label) override;
    // Where the window was moved to (the origin before), with its outer size.
    std::expected<ScreenRect, std::string> window_frame_impl(std::string_view label) override;
    std::expected<void, std::string> set_content_protection_impl(std::string_view label, bool enabled) override;
    std::optional<ScreenRect> primary_display_impl() override;
    DesktopTraits desktop_traits_impl() override;
    std::expected<void, std::string> install_global_shortcuts_impl(ShortcutHandler handler) override;
    std::expected<void, std::string> register_shortcut_impl(std::string_view shortcut) override;
    std::expected<void, std::string> unregister_shortcut_impl(std::string_view shortcut) override;
    std::expected<void, std::string> emit_impl(std::string_view event, const std::string& payload_json) override;
    void exit_impl(int code) override;
    [[noreturn]] void terminate_now(int code) override;

private:
    // Logs the call and returns its planned failure, if any.
    std::optional<std::string> record(std::string_view verb, const std::string& subject,
                                      const std::string& detail = {});
    FakeWindow* find(std::string_view label);

    mutable std::recursive_mutex m_mutex;
    bool m_holding = false;
    std::vector<std::function<void()>> m_held;
    std::map<std::string, FakeWindow> m_windows;
    std::map<std::pair<std::string, std::string>, std::string> m_failures;
    std::map<std::string, ScreenSize> m_outer_sizes;
    std::optional<ScreenRect> m_primary_display = ScreenRect{0, 0, 1920, 1080};
    CaptureExclusion m_capture_exclusion = CaptureExclusion::per_window;
    DesktopTraits m_desktop_traits;
    ShortcutHandler m_shortcut_handler;
    std::set<std::string> m_shortcuts;
    std::vector<std::string> m_calls;
    std::vector<std::pair<std::string, Json>> m_events;
    std::optional<int> m_exit_code;
};

std::string_view to_string(WindowOp op);

}  // namespace vireo
