#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

#include "app/command_table.h"
#include "util/task_pool.h"

namespace vireo {

// Finds a command by its exact name and runs it where the table says, answering through `reply`.
class Dispatcher {
public:
    Dispatcher(std::span<const Command> table, CommandContext context, TaskPool& pool)
        : m_table(table), m_context(std::move(context)), m_pool(pool) {}

    // False when no command has this name; the caller then rejects the call itself. `caller` is the
    // label of the window that sent it.
    bool dispatch(std::string_view name, Json args, CommandReply reply, std::string_view caller = {});

private:
    std::span<const Command> m_table;
    CommandContext m_context;
    TaskPool& m_pool;
    std::atomic<std::uint64_t> m_sequence{0};
};

}  // namespace vireo
