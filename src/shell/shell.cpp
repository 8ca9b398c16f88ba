/*
 * Carries calls about windows, events and shortcuts to the main thread, where the platform's hooks
 * do the work. A WindowRef method passes its label to the matching Shell method, which wraps the
 * hook in a job for run_on_main: inline on the main thread, otherwise queued while the caller
 * waits. Broadcasts and exit do not wait on other threads, so their jobs own what they use. An
 * ended loop shows up as an error text, an empty or default answer or, for exit, the immediate end
 * of the process.
 */
#include "shell/shell.h"

namespace vireo {

// The ref keeps a label and a plain pointer to the shell, not a window handle: the shell has to
// outlive it, and each call acts on whatever bears that label at that moment.
std::expected<void, std::string> WindowRef::show() const {
    return m_shell->window_op(m_label, WindowOp::show);
}
std::expected<void, std::string> WindowRef::hide() const {
    return m_shell->window_op(m_label, WindowOp::hide);
}
std::expected<void, std::string> WindowRef::set_focus() const {
    return m_shell->window_op(m_label, WindowOp::focus);
}
std::expected<void, std::string> WindowRef::minimize() const {
    return m_shell->window_op(m_label, WindowOp::minimize);
}
std::expected<void, std::string> WindowRef::destroy() const {
    return m_shell->window_op(m_label, WindowOp::destroy);
}
std::expected<bool, std::string> WindowRef::is_visible() const {
    return m_shell->window_is_visible(m_label);
}

std::expected<void, std::string> WindowRef::resize(double width, double height) const {
    return m_shell->resize_window(m_label, width, height);
}
std::expected<void, std::string> WindowRef::move_to(int x, int y) const {
    return m_shell->move_window(m_label, x, y);
}
std::expected<ScreenSize, std::string> WindowRef::outer_size() const {
    return m_shell->window_outer_size(m_label);
}

std::expected<ScreenRect, std::string> WindowRef::frame() const {
    return m_shell->window_frame(m_label);
}
std::expected<void, std::string> WindowRef::start_drag() const {
    return m_shell->window_op(m_label, WindowOp::start_drag);
}
std::expected<void, std::string> WindowRef::set_content_protection(bool enabled) const {
    return m_shell->set_content_protection(m_label, enabled);
}

namespace {

// Runs a fallible job on the main thread; a loop that has ended is one more failure.
template <class T, class F>
std::expected<T, std::string> on_main(Shell& shell, F&& job) {
    // Two layers come back: the outer optional is empty when the job could not run, the inner
    // expected holds the hook's own outcome. They are folded into one error type for the callers.
    auto outcome = shell.run_on_main(std::forward<F>(job));
    if (!outcome)
        return std::unexpected(std::string(k_shell_gone));
    return std::move(*outcome);
}

}  // namespace

std::optional<WindowRef> Shell::window(std::string_view label) {
    auto exists = run_on_main([&] { return has_window_impl(label); });
    // An ended loop counts as "no such window".
    if (!exists.value_or(false))
        return std::nullopt;
    return WindowRef(*this, std::string(label));
}

std::vector<std::string> Shell::window_labels() {
    return run_on_main([&] { return window_labels_impl(); }).value_or(std::vector<std::string>{});
}

std::expected<void, std::string> Shell::build_window(const WindowSpec& spec) {
    // The job may refer to the caller's arguments because this call waits until the job has run or
    // been dropped. The main thread must therefore not block on a worker that is waiting here, or
    // neither would go on.
    return on_main<void>(*this, [&] { return build_window_impl(spec); });
}

std::expected<void, std::string> Shell::window_op(std::string_view label, WindowOp op) {
    return on_main<void>(*this, [&] { return window_op_impl(label, op); });
}

std::expected<bool, std::string> Shell::window_is_visible(std::string_view label) {
    return on_main<bool>(*this, [&] { return window_is_visible_impl(label); });
}

std::expected<void, std::string> Shell::resize_window(std::string_view label, double width, double height) {
    return on_main<void>(*this, [&] { return resize_window_impl(label, width, height); });
}

std::expected<void, std::string> Shell::move_window(std::string_view label, int x, int y) {
    return on_main<void>(*this, [&] { return move_window_impl(label, x, y); });
}

std::expected<ScreenSize, std::string> Shell::window_outer_size(std::string_view label) {
    return on_main<ScreenSize>(*this, [&] { return window_outer_size_impl(label); });
}

std::expected<ScreenRect, std::string> Shell::window_frame(std::string_view label) {
    return on_main<ScreenRect>(*this, [&] { return window_frame_impl(label); });
}

std::expected<void, std::string> Shell::set_content_protection(std::string_view label, bool enabled) {
    return on_main<void>(*this, [&] { return set_content_protection_impl(label, enabled); });
}

std::optional<ScreenRect> Shell::primary_display() {
    // An optional inside an optional: value_or removes the outer layer, so an unknown display and
    // an ended loop both give nothing.
    return run_on_main([&] { return primary_display_impl(); }).value_or(std::nullopt);
}

DesktopTraits Shell::desktop_traits() {
    // When the loop has ended the caller gets the default traits, which to_json writes as "x11",
    // true and "global".
    return run_on_main([&] { return desktop_traits_impl(); }).value_or(DesktopTraits{});
}

void to_json(Json& json, const DesktopTraits& traits) {
    auto reach_name = [](ShortcutReach reach) {
        // Without a default label a compiler can warn about an enumerator that has no name yet;
        // `everywhere` leaves the switch for the name after it.
        switch (reach) {
        case ShortcutReach::desktop_service: return "desktop";
        case ShortcutReach::own_windows_only: return "focused";
        case ShortcutReach::desktop_confirming: return "confirming";
        case ShortcutReach::desktop_without_keys: return "unassigned";
        case ShortcutReach::desktop_unanswered: return "unanswered";
        case ShortcutReach::everywhere: break;
        }
        return "global";
    };
    const char* reach = reach_name(traits.shortcut_reach);
    json = Json{{"windowSystem", traits.wayland ? "wayland" : "x11"},
                {"keepAbove", traits.keeps_windows_above},
                {"restoreShortcut", reach}};
}

std::expected<void, std::string> Shell::install_global_shortcuts(ShortcutHandler handler) {
    // The handler can be moved out of the job because the job runs at most once.
    return on_main<void>(*this, [&] { return install_global_shortcuts_impl(std::move(handler)); });
}

std::expected<void, std::string> Shell::register_shortcut(std::string_view shortcut) {
    return on_main<void>(*this, [&] { return register_shortcut_impl(shortcut); });
}

std::expected<void, std::string> Shell::unregister_shortcut(std::string_view shortcut) {
    return on_main<void>(*this, [&] { return unregister_shortcut_impl(shortcut); });
}

std::expected<void, std::string> Shell::emit(std::string_view event, const Json& payload) {
    // A call through the member pointer is still virtual, so the platform's override runs.
    return broadcast(&Shell::emit_impl, event, payload);
}

std::expected<void, std::string> Shell::emit_state(std::string_view label, std::string_view event,
                                                   const Json& payload) {
    std::string text = payload.dump(-1, ' ', false, Json::error_handler_t::replace);
    // Here the hook's own error is returned; from a worker, success only means that the job was
    // queued.
    if (is_main_thread())
        return emit_state_impl(label, event, text);
    // The job may run after this call has returned, so it owns copies of the texts; the views
    // could dangle by then.
    bool queued = post_to_main([this, label = std::string(label), event = std::string(event), text = std::move(text)] {
        (void)emit_state_impl(label, event, text);
    });
    if (!queued)
        return std::unexpected(std::string(k_shell_gone));
    return {};
}

std::expected<void, std::string> Shell::broadcast(BroadcastImpl impl, std::string_view event, const Json& payload) {
    // Pages take the payload as text and parse it themselves; invalid UTF-8 is replaced rather
    // than thrown, so an odd byte from a server can never stop an event.
    std::string text = payload.dump(-1, ' ', false, Json::error_handler_t::replace);
    // From the main thread the event goes out at once, ahead of jobs that workers have queued and
    // that have not run yet.
    if (is_main_thread())
        return (this->*impl)(event, text);
    // Workers do not wait for the pages: an answer streams on while the fragments are delivered.
    bool queued = post_to_main(
        [this, impl, event = std::string(event), text = std::move(text)] { (void)(this->*impl)(event, text); });
    if (!queued)
        return std::unexpected(std::string(k_shell_gone));
    return {};
}

void Shell::exit(int code) {
    if (is_main_thread()) {
        exit_impl(code);
        return;
    }
    // When the job is refused, terminate_now runs on the calling thread, not the main one.
    if (!post_to_main([this, code] { exit_impl(code); }))
        terminate_now(code);
}

}  // namespace vireo
