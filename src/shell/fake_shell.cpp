/*
 * Plays a desktop shell in memory: windows, shortcuts and events are entries in containers, and
 * requested operations are logged as text lines that can be read back. An operation that changes a
 * window takes m_mutex, goes through `record`, which logs it and looks up a preset failure, and
 * only then looks for the window and changes its entry. Jobs for the main loop run at once on the
 * calling thread unless holding has been switched on, in which case they queue until
 * `run_held_jobs`.
 */
#include "shell/fake_shell.h"

#include <cmath>
#include <cstdlib>

namespace vireo {

// These words are both the verbs in the call log and the keys under which failures are preset, so
// changing one affects both. A dragged window, for example, logs "drag main", not "start_drag
// main".
std::string_view to_string(WindowOp op) {
    switch (op) {
    case WindowOp::show: return "show";
    case WindowOp::hide: return "hide";
    case WindowOp::focus: return "focus";
    case WindowOp::minimize: return "minimize";
    case WindowOp::destroy: return "destroy";
    case WindowOp::start_drag: return "drag";
    }
    return "?";
}

namespace {

std::string not_found(std::string_view label) {
    return "window not found: " + std::string(label);
}

}  // namespace

// Puts a window in place without logging a call or consulting preset failures; an existing entry
// with the same label is replaced.
void FakeShell::add_window(const std::string& label, bool visible) {
    std::scoped_lock lock(m_mutex);
    m_windows[label] = FakeWindow{.spec = {.label = label}, .visible = visible};
}

// The failure stays set after it has been hit, so each later matching operation fails too; a
// second call for the same pair replaces the text. `verb` must be the exact word the operation
// looks up, such as "build" or "resize".
void FakeShell::fail(const std::string& subject, std::string_view verb, std::string text) {
    std::scoped_lock lock(m_mutex);
    m_failures[{subject, std::string(verb)}] = std::move(text);
}

void FakeShell::fail(const std::string& label, WindowOp op, std::string text) {
    fail(label, to_string(op), std::move(text));
}

void FakeShell::set_primary_display(std::optional<ScreenRect> display) {
    std::scoped_lock lock(m_mutex);
    m_primary_display = display;
}

// Overrides the size derived from the window's spec. It is kept by label, apart from the window,
// so it outlasts a destroy and applies to a window built later under that label.
void FakeShell::set_outer_size(const std::string& label, ScreenSize size) {
    std::scoped_lock lock(m_mutex);
    m_outer_sizes[label] = size;
}

void FakeShell::set_capture_exclusion(CaptureExclusion exclusion) {
    std::scoped_lock lock(m_mutex);
    m_capture_exclusion = exclusion;
}

void FakeShell::set_desktop_traits(DesktopTraits traits) {
    std::scoped_lock lock(m_mutex);
    m_desktop_traits = traits;
}

// Acts as the key press would: a shortcut that is not registered does nothing.
void FakeShell::press_shortcut(const std::string& shortcut, ShortcutState state) {
    ShortcutHandler handler;
    {
        std::scoped_lock lock(m_mutex);
        if (!m_shortcuts.contains(shortcut))
            return;
        // The handler is copied out so that it runs after the mutex is released and can call back
        // into the shell or take its time without blocking other threads.
        handler = m_shortcut_handler;
    }
    if (handler)
        handler(shortcut, state);
}

std::vector<std::string> FakeShell::calls() const {
    std::scoped_lock lock(m_mutex);
    return m_calls;
}

std::vector<std::pair<std::string, Json>> FakeShell::events() const {
    std::scoped_lock lock(m_mutex);
    return m_events;
}

std::map<std::string, FakeShell::FakeWindow> FakeShell::windows() const {
    std::scoped_lock lock(m_mutex);
    return m_windows;
}

std::set<std::string> FakeShell::registered_shortcuts() const {
    std::scoped_lock lock(m_mutex);
    return m_shortcuts;
}

std::optional<int> FakeShell::exit_code() const {
    std::scoped_lock lock(m_mutex);
    return m_exit_code;
}

// Forgets the logged calls and events only; windows, shortcuts, preset failures and the exit code
// stay.
void FakeShell::clear_calls() {
    std::scoped_lock lock(m_mutex);
    m_calls.clear();
    m_events.clear();
}

CaptureExclusion FakeShell::capture_exclusion() const {
    std::scoped_lock lock(m_mutex);
    return m_capture_exclusion;
}

// Callers hold m_mutex, as nothing is locked here. The line is logged before the failure is looked
// up, so a failed operation appears in the log as well. `detail` is part of the line but not of
// the failure key: a failure set for "main" and "move" hits a move to any position.
std::optional<std::string> FakeShell::record(std::string_view verb, const std::string& subject,
                                             const std::string& detail) {
    std::string line = std::string(verb) + " " + subject;
    if (!detail.empty())
        line += " " + detail;
    m_calls.push_back(std::move(line));
    if (auto failure = m_failures.find({subject, std::string(verb)}); failure != m_failures.end())
        return failure->second;
    return std::nullopt;
}

// Callers hold m_mutex; the pointer is valid only until that window is erased.
FakeShell::FakeWindow* FakeShell::find(std::string_view label) {
    auto window = m_windows.find(std::string(label));
    return window == m_windows.end() ? nullptr : &window->second;
}

bool FakeShell::post_to_main(std::function<void()> job) {
    std::scoped_lock lock(m_mutex);
    if (m_holding) {
        m_held.push_back(std::move(job));
        return true;
    }
    // Runs before this function returns, with m_mutex held, so calls from other threads wait until
    // the job ends.
    job();
    return true;
}

void FakeShell::hold_main_loop() {
    std::scoped_lock lock(m_mutex);
    m_holding = true;
}

std::size_t FakeShell::held_jobs() const {
    std::scoped_lock lock(m_mutex);
    return m_held.size();
}

void FakeShell::run_held_jobs() {
    std::scoped_lock lock(m_mutex);
    // Holding ends before the jobs run, so later posts run directly instead of joining the queue.
    // The queue is moved to a local first, which keeps the loop independent of m_held.
    m_holding = false;
    auto jobs = std::move(m_held);
    m_held.clear();
    for (auto& job : jobs)
        job();
}

bool FakeShell::has_window_impl(std::string_view label) {
    std::scoped_lock lock(m_mutex);
    return find(label) != nullptr;
}

std::vector<std::string> FakeShell::window_labels_impl() {
    std::scoped_lock lock(m_mutex);
    std::vector<std::string> labels;
    labels.reserve(m_windows.size());
    for (const auto& [label, window] : m_windows)
        labels.push_back(label);
    return labels;
}

std::expected<void, std::string> FakeShell::build_window_impl(const WindowSpec& spec) {
    std::scoped_lock lock(m_mutex);
    // A preset failure wins over the check for a duplicate label, and either way no window is
    // added or replaced.
    if (auto failure = record("build", spec.label))
        return std::unexpected(*failure);
    if (find(spec.label))
        return std::unexpected("a window labelled " + spec.label + " already exists");
    m_windows[spec.label] = FakeWindow{.spec = spec, .visible = spec.visible, .focused = spec.focused};
    return {};
}

std::expected<void, std::string> FakeShell::window_op_impl(std::string_view label, WindowOp op) {
    std::scoped_lock lock(m_mutex);
    // Logged before the window is looked up, so an operation on an unknown label still leaves a
    // line, and a preset failure hides the "window not found" error.
    if (auto failure = record(to_string(op), std::string(label)))
        return std::unexpected(*failure);
    FakeWindow* window = find(label);
    if (!window)
        return std::unexpected(not_found(label));
    // Each operation touches just its own flags: showing also undoes a minimize, a minimized
    // window still counts as visible, and focusing one window does not take the focus from
    // another.
    switch (op) {
    case WindowOp::show: window->visible = true, window->minimized = false; break;
    case WindowOp::hide: window->visible = false; break;
    case WindowOp::focus: window->focused = true; break;
    case WindowOp::minimize: window->minimized = true; break;
    // `window` dangles after this, so nothing below the switch may use it.
    case WindowOp::destroy: m_windows.erase(std::string(label)); break;
    case WindowOp::start_drag: break;
    }
    return {};
}

// A plain query: it is not logged, and preset failures do not apply to it.
std::expected<bool, std::string> FakeShell::window_is_visible_impl(std::string_view label) {
    std::scoped_lock lock(m_mutex);
    FakeWindow* window = find(label);
    if (!window)
        return std::unexpected(not_found(label));
    return window->visible;
}

std::expected<void, std::string> FakeShell::resize_window_impl(std::string_view label, double width, double height) {
    std::scoped_lock lock(m_mutex);
    // Halves round away from zero, so 400.5 by 300 is logged as "resize main 401x300" and stored
    // as 401 and 300.
    int rounded_width = static_cast<int>(std::lround(width));
    int rounded_height = static_cast<int>(std::lround(height));
    if (auto failure =
            record("resize", std::string(label), std::to_string(rounded_width) + "x" + std::to_string(rounded_height)))
        return std::unexpected(*failure);
    FakeWindow* window = find(label);
    if (!window)
        return std::unexpected(not_found(label));
    window->spec.width = rounded_width;
    window->spec.height = rounded_height;
    return {};
}

std::expected<void, std::string> FakeShell::move_window_impl(std::string_view label, int x, int y) {
    std::scoped_lock lock(m_mutex);
    if (auto failure = record("move", std::string(label), std::to_string(x) + "," + std::to_string(y)))
        return std::unexpected(*failure);
    FakeWindow* window = find(label);
    if (!window)
        return std::unexpected(not_found(label));
    window->position = std::pair{x, y};
    return {};
}

std::expected<ScreenSize, std::string> FakeShell::window_outer_size_impl(std::string_view label) {
    std::scoped_lock lock(m_mutex);
    // Looks the failure up directly instead of through `record`, so asking for the size can fail
    // on demand but leaves no line in the log.
    if (auto failure = m_failures.find({std::string(label), "outer_size"}); failure != m_failures.end())
        return std::unexpected(failure->second);
    FakeWindow* window = find(label);
    if (!window)
        return std::unexpected(not_found(label));
    // A size set by `set_outer_size` wins even after a resize; without one, the spec's width and
    // height are returned, as if the window had no frame.
    if (auto size = m_outer_sizes.find(std::string(label)); size != m_outer_sizes.end())
        return size->second;
    return ScreenSize{window->spec.width, window->spec.height};
}

std::expected<ScreenRect, std::string> FakeShell::window_frame_impl(std::string_view label) {
    // Called before locking here because it takes m_mutex itself. A failure preset for
    // "outer_size" therefore fails this query too.
    auto size = window_outer_size_impl(label);
    if (!size)
        return std::unexpected(size.error());
    std::scoped_lock lock(m_mutex);
    // A window that was never moved is reported at 0,0.
    auto position = find(label)->position.value_or(std::pair{0, 0});
    return ScreenRect{position.first, position.second, size->width, size->height};
}

std::expected<void, std::string> FakeShell::set_content_protection_impl(std::string_view label, bool enabled) {
    std::scoped_lock lock(m_mutex);
    if (auto failure = record("protect", std::string(label), enabled ? "on" : "off"))
        return std::unexpected(*failure);
    FakeWindow* window = find(label);
    if (!window)
        return std::unexpected(not_found(label));
    window->protected_from_capture = enabled;
    return {};
}

std::optional<ScreenRect> FakeShell::primary_display_impl() {
    std::scoped_lock lock(m_mutex);
    return m_primary_display;
}

DesktopTraits FakeShell::desktop_traits_impl() {
    std::scoped_lock lock(m_mutex);
    return m_desktop_traits;
}

std::expected<void, std::string> FakeShell::install_global_shortcuts_impl(ShortcutHandler handler) {
    std::scoped_lock lock(m_mutex);
    if (auto failure = record("install", "shortcuts"))
        return std::unexpected(*failure);
    m_shortcut_handler = std::move(handler);
    return {};
}

std::expected<void, std::string> FakeShell::register_shortcut_impl(std::string_view shortcut) {
    std::scoped_lock lock(m_mutex);
    if (auto failure = record("register", std::string(shortcut)))
        return std::unexpected(*failure);
    // Registering the same text twice succeeds and keeps one entry, so a single unregister removes
    // it. Texts are compared as written, not by the keys they name.
    m_shortcuts.insert(std::string(shortcut));
    return {};
}

std::expected<void, std::string> FakeShell::unregister_shortcut_impl(std::string_view shortcut) {
    std::scoped_lock lock(m_mutex);
    if (auto failure = record("unregister", std::string(shortcut)))
        return std::unexpected(*failure);
    if (m_shortcuts.erase(std::string(shortcut)) == 0)
        return std::unexpected("shortcut not registered: " + std::string(shortcut));
    return {};
}

// The log keeps the payload as the text it came in, the event list keeps it parsed. With a preset
// failure only the log line is left.
std::expected<void, std::string> FakeShell::emit_impl(std::string_view event, const std::string& payload_json) {
    std::scoped_lock lock(m_mutex);
    if (auto failure = record("emit", std::string(event), payload_json))
        return std::unexpected(*failure);
    m_events.emplace_back(std::string(event), Json::parse(payload_json));
    return {};
}

// Only notes the code and lets the process go on; a second call replaces the code.
void FakeShell::exit_impl(int code) {
    std::scoped_lock lock(m_mutex);
    m_calls.push_back("exit " + std::to_string(code));
    m_exit_code = code;
}

// Really ends the process, unlike `exit_impl`: no destructors or atexit handlers run, and nothing
// is logged.
void FakeShell::terminate_now(int code) {
    std::_Exit(code);
}

}  // namespace vireo
