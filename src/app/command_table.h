#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "app/command_args.h"
#include "app/managed_states.h"
#include "platform/audio_capture.h"
#include "platform/browser_opener.h"
#include "platform/screen_capture.h"
#include "platform/secret_store.h"
#include "platform/text_recognition.h"
#include "shell/shell.h"

namespace vireo {

enum class RunsOn {
    main,  // synchronously on the event-loop thread
    task,  // on the task pool, so the windows stay responsive and several can run at once
};

// What a command may use besides its arguments.
struct CommandContext {
    Shell& shell;
    ManagedStates& states;
    SecretStore& secrets;
    ScreenCapture& screen;
    TextRecognition& text;
    AudioCapture& audio;
    BrowserOpener& browser;
    // The per-user data directory (update downloads live under it); empty when none is known.
    std::filesystem::path data_dir;
    // The label of the window that sent the command (empty when unknown), and the command's number
    // in the order of arrival.
    std::string caller;
    std::uint64_t sequence = 0;
};

struct Command {
    std::string_view name;
    RunsOn runs_on;
    CommandOutcome (*run)(const CommandArgs& args, CommandContext& context);
};

// Every command the page may call, in the order in which names are compared.
std::span<const Command> command_table();

}  // namespace vireo
