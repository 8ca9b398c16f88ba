#include "app/command_table.h"

#include "ai/api_key_store.h"
#include "ai/screenshot_question.h"
#include "ai/stream_answer.h"
#include "ai/system_audio.h"
#include "ai/transcription.h"

namespace vireo {
namespace {

CommandOutcome save_api_key_command(const CommandArgs& args, CommandContext& context) {
    return with_args<std::string>(args, {"apiKey"},
                                  [&](const std::string& key) { return save_api_key(context.secrets, key); });
}

CommandOutcome api_key_present_command(const CommandArgs&, CommandContext& context) {
    return to_outcome(api_key_present(context.secrets));
}

AiServices ai_services(CommandContext& context) {
    return AiServices{.shell = context.shell, .secrets = context.secrets};
}

CommandOutcome test_api_command(const CommandArgs& args, CommandContext& context) {
    return with_args<ApiConfig>(args, {"config"},
                                [&](const ApiConfig& config) { return test_api(ai_services(context), config); });
}

CommandOutcome chat_stream_command(const CommandArgs& args, CommandContext& context) {
    return with_args<ApiConfig, std::string>(args, {"config", "question"},
                                             [&](const ApiConfig& config, const std::string& question) {
                                                 return chat_stream(ai_services(context), config, question);
                                             });
}

CommandOutcome capture_and_stream_command(const CommandArgs& args, CommandContext& context) {
    return with_args<ApiConfig, std::string>(
        args, {"config", "prompt"}, [&](const ApiConfig& config, const std::string& prompt) {
            return capture_and_stream(ai_services(context), context.screen, config, prompt);
        });
}

CommandOutcome transcribe_audio_command(const CommandArgs& args, CommandContext& context) {
    return with_args<ApiConfig, std::string>(args, {"config", "wavBase64"},
                                             [&](const ApiConfig& config, const std::string& wav_base64) {
                                                 return transcribe_audio(ai_services(context), config, wav_base64);
                                             });
}

CommandOutcome start_system_audio_capture_command(const CommandArgs&, CommandContext& context) {
    return to_outcome(start_system_audio_capture(context.shell, context.audio, context.states.audio_capture));
}

CommandOutcome stop_system_audio_capture_command(const CommandArgs&, CommandContext& context) {
    return to_outcome(stop_system_audio_capture(context.states.audio_capture));
}

// The credential store may take seconds to answer (or hang until its own timeout), so the key
// commands run as tasks: a slow store must never freeze a window.
constexpr Command k_commands[] = {
    {"save_api_key", RunsOn::task, &save_api_key_command},
    {"api_key_present", RunsOn::task, &api_key_present_command},
    {"test_api", RunsOn::task, &test_api_command},
    {"chat_stream", RunsOn::task, &chat_stream_command},
    {"capture_and_stream", RunsOn::task, &capture_and_stream_command},
    {"transcribe_audio", RunsOn::task, &transcribe_audio_command},
    {"start_system_audio_capture", RunsOn::main, &start_system_audio_capture_command},
    {"stop_system_audio_capture", RunsOn::main, &stop_system_audio_capture_command},
};

}  // namespace

std::span<const Command> command_table() {
    return k_commands;
}

}  // namespace vireo
