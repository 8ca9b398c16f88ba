/*
 * Keeps track of running AI requests so that a window can withdraw them, by command number or by
 * name. `begin` lists a request and hands out a ticket, whose destructor takes it off the list;
 * both stops set the flag that list entry and ticket share. Stops that come too early are
 * recorded, and `begin` checks them. One mutex guards all three records.
 */
#include "ai/request_stop.h"

#include <algorithm>
#include <utility>

namespace vireo {

// Clearing the other ticket's owner makes its destructor do nothing, so the entry is erased once.
AiRequests::Ticket::Ticket(Ticket&& other) noexcept
    : m_owner(std::exchange(other.m_owner, nullptr)), m_entry(other.m_entry), m_flag(std::move(other.m_flag)) {}

AiRequests::Ticket::~Ticket() {
    if (!m_owner)
        return;
    std::scoped_lock lock(m_owner->m_mutex);
    // List iterators stay valid while other entries come and go. The owner must outlive its
    // tickets.
    m_owner->m_running.erase(m_entry);
}

AiRequests::Ticket AiRequests::begin(std::string_view window, std::uint64_t sequence, std::string_view name) {
    auto flag = std::make_shared<StopFlag>();
    std::scoped_lock lock(m_mutex);
    // After a stop numbered 5, a late request 4 begins already stopped, while 5 and 6 run.
    if (auto stopped = m_stopped_before.find(window); stopped != m_stopped_before.end() && sequence < stopped->second)
        flag->stop();
    if (!name.empty()) {
        auto early = std::ranges::find_if(
            m_early_stops, [&](const Named& stop) { return stop.window == window && stop.name == name; });
        if (early != m_early_stops.end()) {
            // An early stop is used up by one request, so the name can be used again.
            m_early_stops.erase(early);
            flag->stop();
        }
    }
    m_running.push_front({std::string(window), sequence, std::string(name), flag});
    return Ticket(*this, m_running.begin(), flag);
}

std::size_t AiRequests::stop(std::string_view window, std::uint64_t sequence) {
    std::scoped_lock lock(m_mutex);
    auto [mark, added] = m_stopped_before.try_emplace(std::string(window), sequence);
    // The mark only rises, since stops may arrive out of order.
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

bool AiRequests::stop_named(std::string_view window, std::string_view name) {
    if (name.empty())
        return false;
    std::scoped_lock lock(m_mutex);
    auto running = std::ranges::find_if(
        m_running, [&](const Running& request) { return request.window == window && request.name == name; });
    if (running != m_running.end()) {
        running->flag->stop();
        return true;
    }
    // The request has not begun, or has already ended: a later begin under this name is stopped.
    m_early_stops.push_back({std::string(window), std::string(name)});
    if (m_early_stops.size() > k_max_early_stops)
        m_early_stops.pop_front();
    return false;
}

}  // namespace vireo
