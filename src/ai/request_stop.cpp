#include "ai/request_stop.h"

#include <utility>

namespace vireo {

AiRequests::Ticket::Ticket(Ticket&& other) noexcept
    : m_owner(std::exchange(other.m_owner, nullptr)), m_entry(other.m_entry), m_flag(std::move(other.m_flag)) {}

AiRequests::Ticket::~Ticket() {
    if (!m_owner)
        return;
    std::scoped_lock lock(m_owner->m_mutex);
    m_owner->m_running.erase(m_entry);
}

AiRequests::Ticket AiRequests::begin(std::string_view window, std::uint64_t sequence) {
    auto flag = std::make_shared<StopFlag>();
    std::scoped_lock lock(m_mutex);
    if (auto stopped = m_stopped_before.find(window); stopped != m_stopped_before.end() && sequence < stopped->second)
        flag->stop();
    m_running.push_front({std::string(window), sequence, flag});
    return Ticket(*this, m_running.begin(), flag);
}

std::size_t AiRequests::stop(std::string_view window, std::uint64_t sequence) {
    std::scoped_lock lock(m_mutex);
    auto [mark, added] = m_stopped_before.try_emplace(std::string(window), sequence);
    if (!added && mark->second < sequence)
        mark->second = sequence;
    std::size_t stopped = 0;
    for (const auto& running : m_running) {
        if (running.window != window || running.sequence >= sequence)
            continue;
        running.flag->stop();
        ++stopped;
    }
    return stopped;
}

}  // namespace vireo
