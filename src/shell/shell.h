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

#include <nlohmann/json.hpp>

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
using CommandReply = std::function<void(std::expected<nlohmann::json, std::string>)>;
// Returns false when the command is not one of the application's: the shell then rejects the call.
using CommandHandler = std::function<bool(std::string_view command, nlohmann::json args, CommandReply reply)>;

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

private:
    Shell* m_shell;
    std::string m_label;
};

enum class WindowOp { show, hide, focus, minimize, destroy };

// The application's view of the desktop shell: windows by label, events to every page, the main
// thread and the end of the event loop. Public methods are safe from any thread; the platform
// implements the `*_impl` hooks, which always run on the main thread.
class Shell {
public:
    virtual ~Shell() = default;

    std::optional<WindowRef> window(std::string_view label);
    std::vector<std::string> window_labels();
    std::expected<void, std::string> build_window(const WindowSpec& spec);

    // Broadcasts to every page; delivery failures are ignored.
    void emit(std::string_view event, const nlohmann::json& payload);

    // Asks the event loop to end with `code`; when that request cannot be delivered the process
    // ends at once with the same code.
    void exit(int code);

    // Runs `job` on the main thread and returns its result; inline when already there. Nothing
    // when the event loop has ended and the job could not run.
    template <class F>
    auto run_on_main(F&& job) -> std::optional<std::invoke_result_t<F>>;

    std::expected<void, std::string> window_op(std::string_view label, WindowOp op);
    std::expected<bool, std::string> window_is_visible(std::string_view label);

protected:
    virtual bool is_main_thread() const = 0;
    // Queues a job for the main thread; false when the loop no longer takes jobs.
    virtual bool post_to_main(std::function<void()> job) = 0;

    virtual bool has_window_impl(std::string_view label) = 0;
    virtual std::vector<std::string> window_labels_impl() = 0;
    virtual std::expected<void, std::string> build_window_impl(const WindowSpec& spec) = 0;
    virtual std::expected<void, std::string> window_op_impl(std::string_view label, WindowOp op) = 0;
    virtual std::expected<bool, std::string> window_is_visible_impl(std::string_view label) = 0;
    virtual void emit_impl(std::string_view event, const std::string& payload_json) = 0;
    virtual void exit_impl(int code) = 0;
    // Last resort when the loop cannot be asked to end.
    [[noreturn]] virtual void terminate_now(int code) = 0;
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
