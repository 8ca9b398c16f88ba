#pragma once

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "shell/shell.h"

namespace vireo {

// A shell without a desktop for tests of the core: windows are records, every call is logged as
// one line ("show main", "emit ai-answer-delta {...}"), and chosen operations can be made to fail.
// Every thread counts as the main thread; calls are serialised by one lock.
class FakeShell final : public Shell {
public:
    struct FakeWindow {
        WindowSpec spec;
        bool visible = true;
        bool focused = false;
        bool minimized = false;
    };

    void add_window(const std::string& label, bool visible = true);
    // Makes `op` on `label` fail with `text`; a failing `show` also fails building that window.
    void fail(const std::string& label, WindowOp op, std::string text);

    std::vector<std::string> calls() const;
    std::vector<std::pair<std::string, nlohmann::json>> events() const;
    std::map<std::string, FakeWindow> windows() const;
    std::optional<int> exit_code() const;
    void clear_calls();

protected:
    bool is_main_thread() const override { return true; }
    bool post_to_main(std::function<void()> job) override;
    bool has_window_impl(std::string_view label) override;
    std::vector<std::string> window_labels_impl() override;
    std::expected<void, std::string> build_window_impl(const WindowSpec& spec) override;
    std::expected<void, std::string> window_op_impl(std::string_view label, WindowOp op) override;
    std::expected<bool, std::string> window_is_visible_impl(std::string_view label) override;
    void emit_impl(std::string_view event, const std::string& payload_json) override;
    void exit_impl(int code) override;
    [[noreturn]] void terminate_now(int code) override;

private:
    mutable std::recursive_mutex m_mutex;
    std::map<std::string, FakeWindow> m_windows;
    std::map<std::pair<std::string, WindowOp>, std::string> m_failures;
    std::vector<std::string> m_calls;
    std::vector<std::pair<std::string, nlohmann::json>> m_events;
    std::optional<int> m_exit_code;
};

std::string_view to_string(WindowOp op);

}  // namespace vireo
