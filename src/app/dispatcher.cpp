#include "app/dispatcher.h"

#include <algorithm>

namespace vireo {
namespace {

constexpr char k_shutting_down[] = "the application is shutting down";

CommandOutcome run_command(const Command& command, const Json& args, CommandContext& context) {
    try {
        return command.run(CommandArgs(command.name, args), context);
    } catch (const std::exception& error) {
        // A library threw where no command expects it; the page still gets its one error text.
        return std::unexpected(std::string(command.name) + ": " + error.what());
    }
}

}  // namespace

bool Dispatcher::dispatch(std::string_view name, Json args, CommandReply reply, std::string_view caller) {
    auto command = std::ranges::find(m_table, name, &Command::name);
    if (command == m_table.end())
        return false;
    CommandContext context = m_context;
    context.caller = caller;
    context.sequence = ++m_sequence;
    if (command->runs_on == RunsOn::main) {
        reply(run_command(*command, args, context));
        return true;
    }
    auto shared_reply = std::make_shared<CommandReply>(std::move(reply));
    bool queued = m_pool.submit([command, args = std::move(args), context = std::move(context),
                                 shared_reply]() mutable { (*shared_reply)(run_command(*command, args, context)); });
    if (!queued)
        (*shared_reply)(std::unexpected(std::string(k_shutting_down)));
    return true;
}

}  // namespace vireo
