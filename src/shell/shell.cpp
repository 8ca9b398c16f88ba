#include "shell/shell.h"

namespace vireo {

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

std::optional<WindowRef> Shell::window(std::string_view label) {
    auto exists = run_on_main([&] { return has_window_impl(label); });
    if (!exists.value_or(false))
        return std::nullopt;
    return WindowRef(*this, std::string(label));
}

std::vector<std::string> Shell::window_labels() {
    return run_on_main([&] { return window_labels_impl(); }).value_or(std::vector<std::string>{});
}

std::expected<void, std::string> Shell::build_window(const WindowSpec& spec) {
    return run_on_main([&] { return build_window_impl(spec); }).value_or(std::unexpected(std::string(k_shell_gone)));
}

std::expected<void, std::string> Shell::window_op(std::string_view label, WindowOp op) {
    return run_on_main([&] { return window_op_impl(label, op); }).value_or(std::unexpected(std::string(k_shell_gone)));
}

std::expected<bool, std::string> Shell::window_is_visible(std::string_view label) {
    return run_on_main([&] { return window_is_visible_impl(label); })
        .value_or(std::unexpected(std::string(k_shell_gone)));
}

void Shell::emit(std::string_view event, const nlohmann::json& payload) {
    // Pages take the payload as text and parse it themselves; invalid UTF-8 is replaced rather
    // than thrown, so an odd byte from a server can never stop an event.
    std::string text = payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    if (is_main_thread()) {
        emit_impl(event, text);
        return;
    }
    post_to_main([this, event = std::string(event), text = std::move(text)] { emit_impl(event, text); });
}

void Shell::exit(int code) {
    if (is_main_thread()) {
        exit_impl(code);
        return;
    }
    if (!post_to_main([this, code] { exit_impl(code); }))
        terminate_now(code);
}

}  // namespace vireo
