#include "app/command_table.h"

#include "ai/api_key_store.h"
#include "ai/model_list.h"
#include "ai/role_service.h"
#include "ai/screenshot_question.h"
#include "ai/service_urls.h"
#include "ai/stream_answer.h"
#include "ai/system_audio.h"
#include "ai/transcription.h"
#include "ai/warm_connections.h"
#include "app/app_hooks.h"
#include "app/identity.h"
#include "updates/apt_source.h"
#include "updates/endpoints.h"
#include "updates/mock_tests.h"
#include "updates/update_check.h"
#include "updates/update_install.h"
#include "windows/appearance_preview.h"
#include "windows/capture_protection.h"
#include "windows/practice_windows.h"
#include "windows/restore_shortcut.h"
#include "windows/window_catalogue.h"

namespace vireo {
namespace {

// The service a key belongs to, by its base URL; none: the text role's key.
std::expected<KeyOwner, std::string> key_owner(const CommandArgs& args) {
    auto endpoint = args.get<std::optional<std::string>>("endpoint");
    if (!endpoint)
        return std::unexpected(std::move(endpoint.error()));
    if (!*endpoint)
        return KeyOwner{};
    auto base = normalize_base_url(**endpoint);
    if (!base)
        return std::unexpected(base.error());
    return KeyOwner{std::move(*base)};
}

CommandOutcome save_api_key_command(const CommandArgs& args, CommandContext& context) {
    auto owner = key_owner(args);
    if (!owner)
        return std::unexpected(std::move(owner.error()));
    return with_args<std::string>(args, {"apiKey"},
                                  [&](const std::string& key) { return save_api_key(context.secrets, key, *owner); });
}

CommandOutcome api_key_present_command(const CommandArgs& args, CommandContext& context) {
    auto owner = key_owner(args);
    if (!owner)
        return std::unexpected(std::move(owner.error()));
    return to_outcome(api_key_present(context.secrets, *owner));
}

CommandOutcome delete_api_key_command(const CommandArgs& args, CommandContext& context) {
    auto owner = key_owner(args);
    if (!owner)
        return std::unexpected(std::move(owner.error()));
    return to_outcome(delete_api_key(context.secrets, *owner));
}

// The role a settings check is for; none: the text role, with the texts it always had.
std::expected<std::optional<Role>, std::string> named_role(const CommandArgs& args) {
    auto name = args.get<std::optional<std::string>>("role");
    if (!name)
        return std::unexpected(std::move(name.error()));
    if (!*name)
        return std::optional<Role>{};
    auto role = role_named(**name);
    if (!role)
        return std::unexpected(role.error());
    return std::optional<Role>{*role};
}

AiServices ai_services(CommandContext& context) {
    return AiServices{.shell = context.shell, .secrets = context.secrets};
}

// An answer or transcription that the window which asked for it can stop.
AiServices stoppable_ai_services(CommandContext& context, const AiRequests::Ticket& ticket) {
    return AiServices{.shell = context.shell, .secrets = context.secrets, .stop = ticket.flag()};
}

CommandOutcome test_api_command(const CommandArgs& args, CommandContext& context) {
    auto role = named_role(args);
    if (!role)
        return std::unexpected(std::move(role.error()));
    return with_args<ApiConfig>(args, {"config"},
                                [&](const ApiConfig& config) { return test_api(ai_services(context), config, *role); });
}

CommandOutcome list_models_command(const CommandArgs& args, CommandContext& context) {
    auto role = named_role(args);
    if (!role)
        return std::unexpected(std::move(role.error()));
    return with_args<ApiConfig>(
        args, {"config"}, [&](const ApiConfig& config) { return list_models(ai_services(context), config, *role); });
}

// A stoppable request; the window may name it ("requestId") to stop it alone later.
std::expected<AiRequests::Ticket, std::string> begin_ai_request(const CommandArgs& args, CommandContext& context) {
    auto name = args.get<std::optional<std::string>>("requestId");
    if (!name)
        return std::unexpected(std::move(name.error()));
    return context.states.ai_requests.begin(context.caller, context.sequence, name->value_or(""));
}

CommandOutcome chat_stream_command(const CommandArgs& args, CommandContext& context) {
    auto ticket = begin_ai_request(args, context);
    if (!ticket)
        return std::unexpected(std::move(ticket.error()));
    return with_args<ApiConfig, std::string, Conversation>(
        args, {"config", "question", "history"},
        [&](const ApiConfig& config, const std::string& question, const Conversation& history) {
            return chat_stream(stoppable_ai_services(context, *ticket), config, question, history);
        });
}

// The monitor a screenshot is taken of, for the window that sent the command; the window's own
// monitor when the page names none.
std::expected<ScreenChoice, std::string> screen_choice(const CommandArgs& args, const CommandContext& context) {
    auto named = args.get<std::optional<std::string>>("monitor");
    if (!named)
        return std::unexpected(std::move(named.error()));
    auto monitor = *named ? monitor_choice_named(**named) : MonitorChoice{};
    if (!monitor)
        return std::unexpected(std::move(monitor.error()));
    return ScreenChoice{.monitor = std::move(*monitor), .caller = context.caller};
}

CommandOutcome capture_and_stream_command(const CommandArgs& args, CommandContext& context) {
    auto ticket = begin_ai_request(args, context);
    if (!ticket)
        return std::unexpected(std::move(ticket.error()));
    auto choice = screen_choice(args, context);
    if (!choice)
        return std::unexpected(std::move(choice.error()));
    return with_args<ApiConfig, std::string, Conversation, std::optional<std::vector<std::string>>>(
        args, {"config", "prompt", "history", "images"},
        [&](const ApiConfig& config, const std::string& prompt, const Conversation& history,
            const std::optional<std::vector<std::string>>& images) {
            return capture_and_stream(stoppable_ai_services(context, *ticket), {context.screen, context.text}, config,
                                      {.prompt = prompt,
                                       .history = history,
                                       .earlier_screens = images.value_or(std::vector<std::string>{}),
                                       .choice = std::move(*choice)});
        });
}

// One screen of a question that runs over several, captured as "查题" captures; nothing is asked.
CommandOutcome capture_screenshot_command(const CommandArgs& args, CommandContext& context) {
    auto choice = screen_choice(args, context);
    if (!choice)
        return std::unexpected(std::move(choice.error()));
    return to_outcome(capture_screenshot(context.shell, context.screen, *choice));
}

// The monitors a screenshot may be taken of, for the settings page.
CommandOutcome list_monitors_command(const CommandArgs&, CommandContext& context) {
    auto monitors = context.screen.monitors();
    if (!monitors)
        return std::unexpected(std::move(monitors.error()));
    Json list = Json::array();
    for (const auto& monitor : *monitors)
        list.push_back({{"name", monitor.name},
                        {"x", monitor.x},
                        {"y", monitor.y},
                        {"width", monitor.width},
                        {"height", monitor.height},
                        {"primary", monitor.primary}});
    return list;
}

CommandOutcome transcribe_audio_command(const CommandArgs& args, CommandContext& context) {
    auto ticket = begin_ai_request(args, context);
    if (!ticket)
        return std::unexpected(std::move(ticket.error()));
    return with_args<ApiConfig, std::string, std::optional<std::string>, std::optional<std::string>>(
        args, {"config", "wavBase64", "language", "prompt"},
        [&](const ApiConfig& config, const std::string& wav_base64, const std::optional<std::string>& language,
            const std::optional<std::string>& prompt) {
            return transcribe_audio(stoppable_ai_services(context, *ticket), config, wav_base64,
                                    {.language = language.value_or(""), .prompt = prompt.value_or("")});
        });
}

CommandOutcome cancel_ai_requests_command(const CommandArgs&, CommandContext& context) {
    context.states.ai_requests.stop(context.caller, context.sequence);
    return Json(nullptr);
}

CommandOutcome cancel_ai_request_command(const CommandArgs& args, CommandContext& context) {
    return with_args<std::string>(args, {"requestId"}, [&](const std::string& name) {
        context.states.ai_requests.stop_named(context.caller, name);
        return std::expected<void, std::string>();
    });
}

CommandOutcome warm_service_connections_command(const CommandArgs& args, CommandContext& context) {
    return with_args<ApiConfig>(args, {"config"}, [&](const ApiConfig& config) {
        return to_outcome(warm_service_connections(ai_services(context), config));
    });
}

CommandOutcome start_system_audio_capture_command(const CommandArgs& args, CommandContext& context) {
    return with_args<std::optional<bool>>(args, {"microphone"}, [&](std::optional<bool> microphone) {
        return start_system_audio_capture(context.shell, context.audio, context.states.audio_capture,
                                          AudioSources{.microphone = microphone.value_or(false)});
    });
}

CommandOutcome stop_system_audio_capture_command(const CommandArgs&, CommandContext& context) {
    return to_outcome(stop_system_audio_capture(context.states.audio_capture));
}

template <const char* Label>
CommandOutcome show_practice_window_command(const CommandArgs& args, CommandContext& context) {
    return with_args<bool, double, double>(
        args, {"captureProtection", "width", "height"}, [&](bool capture_protection, double width, double height) {
            return show_practice_window(context.shell, context.states, Label, capture_protection, width, height);
        });
}

CommandOutcome hide_practice_window_command(const CommandArgs& args, CommandContext& context) {
    return with_args<std::string>(args, {"label"}, [&](const std::string& label) {
        return hide_practice_window(context.shell, context.states.practice_windows, label);
    });
}

CommandOutcome set_restore_shortcut_command(const CommandArgs& args, CommandContext& context) {
    return with_args<std::string>(args, {"shortcut"}, [&](const std::string& shortcut) {
        return set_restore_shortcut(context.shell, context.states.practice_windows, shortcut);
    });
}

CommandOutcome resize_practice_window_command(const CommandArgs& args, CommandContext& context) {
    return with_args<std::string, double, double>(
        args, {"label", "width", "height"}, [&](const std::string& label, double width, double height) {
            return resize_practice_window(context.shell, label, width, height);
        });
}

CommandOutcome show_appearance_preview_command(const CommandArgs& args, CommandContext& context) {
    return with_args<double, double, bool>(
        args, {"width", "height", "captureProtection"}, [&](double width, double height, bool capture_protection) {
            return show_appearance_preview(context.shell, context.states.capture_protection, width, height,
                                           capture_protection);
        });
}

CommandOutcome update_appearance_preview_command(const CommandArgs& args, CommandContext& context) {
    return with_args<Json>(args, {"style"},
                           [&](const Json& style) { return update_appearance_preview(context.shell, style); });
}

CommandOutcome resize_appearance_preview_command(const CommandArgs& args, CommandContext& context) {
    return with_args<double, double>(args, {"width", "height"}, [&](double width, double height) {
        return resize_appearance_preview(context.shell, width, height);
    });
}

CommandOutcome close_appearance_preview_command(const CommandArgs&, CommandContext& context) {
    return to_outcome(close_appearance_preview(context.shell, context.states.practice_windows));
}

CommandOutcome start_window_drag_command(const CommandArgs& args, CommandContext& context) {
    return with_args<std::string>(args, {"label"},
                                  [&](const std::string& label) { return start_window_drag(context.shell, label); });
}

CommandOutcome set_capture_protection_command(const CommandArgs& args, CommandContext& context) {
    return with_args<std::string, bool>(args, {"label", "enabled"}, [&](const std::string& label, bool enabled) {
        return set_capture_protection(context.shell, context.states.capture_protection, label, enabled);
    });
}

CommandOutcome minimize_main_command(const CommandArgs&, CommandContext& context) {
    return to_outcome(minimize_main(context.shell));
}

CommandOutcome close_main_command(const CommandArgs&, CommandContext& context) {
    end_application(context.shell);
    return Json(nullptr);
}

CommandOutcome open_mock_test_command(const CommandArgs& args, CommandContext& context) {
    return with_args<std::string>(args, {"kind"}, [&](const std::string& kind) {
        return open_mock_test(kind, context.browser, endpoints::k_service_base_url);
    });
}

CommandOutcome open_update_download_page_command(const CommandArgs&, CommandContext& context) {
    return to_outcome(open_update_download_page(context.browser, endpoints::k_release_site_url));
}

CommandOutcome check_update_command(const CommandArgs& args, CommandContext&) {
    return with_args<std::string>(args, {"updateBaseUrl"}, [](const std::string& base) {
        auto result = check_update(base, identity::k_version);
        if (result)
            result->fromReleaseRepository =
                installed_from_release_repository(apt_sources_dir(), endpoints::k_release_site_url);
        return result;
    });
}

CommandOutcome install_update_and_restart_command(const CommandArgs& args, CommandContext& context) {
    return with_args<std::string, std::string, std::string>(
        args, {"url", "sha256", "fileName"},
        [&](const std::string& url, const std::string& sha256, const std::string& file_name) {
            return install_update(url, sha256, file_name, current_install_place(context.data_dir));
        });
}

CommandOutcome desktop_traits_command(const CommandArgs&, CommandContext& context) {
    return Json(context.shell.desktop_traits());
}

// The credential store may take seconds to answer (or hang until its own timeout), so the key
// commands run as tasks: a slow store must never freeze a window.
constexpr Command k_commands[] = {
    {"save_api_key", RunsOn::task, &save_api_key_command},
    {"api_key_present", RunsOn::task, &api_key_present_command},
    {"delete_api_key", RunsOn::task, &delete_api_key_command},
    {"test_api", RunsOn::task, &test_api_command},
    {"list_models", RunsOn::task, &list_models_command},
    {"chat_stream", RunsOn::task, &chat_stream_command},
    {"capture_and_stream", RunsOn::task, &capture_and_stream_command},
    {"capture_screenshot", RunsOn::task, &capture_screenshot_command},
    {"list_monitors", RunsOn::task, &list_monitors_command},
    {"transcribe_audio", RunsOn::task, &transcribe_audio_command},
    // A task although it never waits: its reply then queues behind every fragment that went out
    // before the stop, so the page has heard them all when the stop is answered.
    {"cancel_ai_requests", RunsOn::task, &cancel_ai_requests_command},
    {"cancel_ai_request", RunsOn::task, &cancel_ai_request_command},
    {"warm_service_connections", RunsOn::task, &warm_service_connections_command},
    {"start_system_audio_capture", RunsOn::main, &start_system_audio_capture_command},
    {"stop_system_audio_capture", RunsOn::main, &stop_system_audio_capture_command},
    {"show_exam_window", RunsOn::task, &show_practice_window_command<k_exam_label>},
    {"show_interview_window", RunsOn::task, &show_practice_window_command<k_interview_label>},
    {"hide_practice_window", RunsOn::main, &hide_practice_window_command},
    {"set_restore_shortcut", RunsOn::main, &set_restore_shortcut_command},
    {"resize_practice_window", RunsOn::main, &resize_practice_window_command},
    {"show_appearance_preview", RunsOn::task, &show_appearance_preview_command},
    {"update_appearance_preview", RunsOn::main, &update_appearance_preview_command},
    {"resize_appearance_preview", RunsOn::main, &resize_appearance_preview_command},
    {"close_appearance_preview", RunsOn::main, &close_appearance_preview_command},
    {"start_window_drag", RunsOn::main, &start_window_drag_command},
    {"set_capture_protection", RunsOn::main, &set_capture_protection_command},
    {"open_mock_test", RunsOn::task, &open_mock_test_command},
    {"open_update_download_page", RunsOn::main, &open_update_download_page_command},
    {"check_update", RunsOn::task, &check_update_command},
    {"install_update_and_restart", RunsOn::task, &install_update_and_restart_command},
    {"desktop_traits", RunsOn::main, &desktop_traits_command},
    {"minimize_main", RunsOn::main, &minimize_main_command},
    {"close_main", RunsOn::main, &close_main_command},
};

}  // namespace

std::span<const Command> command_table() {
    return k_commands;
}

}  // namespace vireo
