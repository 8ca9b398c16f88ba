#include "shell/fake_shell.h"

#include <cstdlib>

namespace vireo {

std::string_view to_string(WindowOp op) {
    switch (op) {
    case WindowOp::show: return "show";
    case WindowOp::hide: return "hide";
    case WindowOp::focus: return "focus";
    case WindowOp::minimize: return "minimize";
    case WindowOp::destroy: return "destroy";
    }
    return "?";
}

void FakeShell::add_window(const std::string& label, bool visible) {
    std::scoped_lock lock(m_mutex);
    m_windows[label] = FakeWindow{.spec = {.label = label}, .visible = visible};
}

void FakeShell::fail(const std::string& label, WindowOp op, std::string text) {
    std::scoped_lock lock(m_mutex);
    m_failures[{label, op}] = std::move(text);
}

std::vector<std::string> FakeShell::calls() const {
    std::scoped_lock lock(m_mutex);
    return m_calls;
}

std::vector<std::pair<std::string, nlohmann::json>> FakeShell::events() const {
    std::scoped_lock lock(m_mutex);
    return m_events;
}

std::map<std::string, FakeShell::FakeWindow> FakeShell::windows() const {
    std::scoped_lock lock(m_mutex);
    return m_windows;
}

std::optional<int> FakeShell::exit_code() const {
    std::scoped_lock lock(m_mutex);
    return m_exit_code;
}

void FakeShell::clear_calls() {
    std::scoped_lock lock(m_mutex);
    m_calls.clear();
    m_events.clear();
}

bool FakeShell::post_to_main(std::function<void()> job) {
    std::scoped_lock lock(m_mutex);
    job();
    return true;
}

bool FakeShell::has_window_impl(std::string_view label) {
    std::scoped_lock lock(m_mutex);
    return m_windows.contains(std::string(label));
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
    m_calls.push_back("build " + spec.label);
    if (auto failure = m_failures.find({spec.label, WindowOp::show}); failure != m_failures.end())
        return std::unexpected(failure->second);
    m_windows[spec.label] = FakeWindow{.spec = spec, .visible = spec.visible, .focused = spec.focused};
    return {};
}

std::expected<void, std::string> FakeShell::window_op_impl(std::string_view label, WindowOp op) {
    std::scoped_lock lock(m_mutex);
    std::string key(label);
    m_calls.push_back(std::string(to_string(op)) + " " + key);
    if (auto failure = m_failures.find({key, op}); failure != m_failures.end())
        return std::unexpected(failure->second);
    auto window = m_windows.find(key);
    if (window == m_windows.end())
        return std::unexpected("window not found: " + key);
    switch (op) {
    case WindowOp::show: window->second.visible = true, window->second.minimized = false; break;
    case WindowOp::hide: window->second.visible = false; break;
    case WindowOp::focus: window->second.focused = true; break;
    case WindowOp::minimize: window->second.minimized = true; break;
    case WindowOp::destroy: m_windows.erase(window); break;
    }
    return {};
}

std::expected<bool, std::string> FakeShell::window_is_visible_impl(std::string_view label) {
    std::scoped_lock lock(m_mutex);
    auto window = m_windows.find(std::string(label));
    if (window == m_windows.end())
        return std::unexpected("window not found: " + std::string(label));
    return window->second.visible;
}

void FakeShell::emit_impl(std::string_view event, const std::string& payload_json) {
    std::scoped_lock lock(m_mutex);
    m_calls.push_back("emit " + std::string(event) + " " + payload_json);
    m_events.emplace_back(std::string(event), nlohmann::json::parse(payload_json));
}

void FakeShell::exit_impl(int code) {
    std::scoped_lock lock(m_mutex);
    m_calls.push_back("exit " + std::to_string(code));
    m_exit_code = code;
}

void FakeShell::terminate_now(int code) {
    std::_Exit(code);
}

}  // namespace vireo
