#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace vireo {

inline constexpr char k_answer_stopped[] = "已停止回答。";

// Whether the window that started a request has withdrawn it. The transfer polls the flag; the
// fragments go out under `unless_stopped`, so that none can slip out after a stop has been answered.
class StopFlag {
public:
    bool stopped() const { return m_stopped.load(); }
    const std::atomic<bool>* flag() const { return &m_stopped; }

    // Runs `work` unless the request is stopped; a stop waits until `work` is done.
    template <class F>
    bool unless_stopped(F&& work) const {
        std::scoped_lock lock(m_mutex);
        if (m_stopped.load())
            return false;
        work();
        return true;
    }

    void stop() {
        std::scoped_lock lock(m_mutex);
        m_stopped.store(true);
    }

private:
    mutable std::mutex m_mutex;
    std::atomic<bool> m_stopped{false};
};

// The AI requests that are running, by the window that started them. Commands are numbered in the
// order they arrive, so a stop also reaches a request that arrived before it but has not begun yet.
// A request may also carry a name of the window's choosing, by which it alone can be stopped.
class AiRequests {
    struct Running {
        std::string window;
        std::uint64_t sequence = 0;
        std::string name;
        std::shared_ptr<StopFlag> flag;
    };
    struct Named {
        std::string window;
        std::string name;
    };

public:
    class Ticket {
    public:
        Ticket(AiRequests& owner, std::list<Running>::iterator entry, std::shared_ptr<StopFlag> flag)
            : m_owner(&owner), m_entry(entry), m_flag(std::move(flag)) {}
        Ticket(Ticket&& other) noexcept;
        Ticket(const Ticket&) = delete;
        Ticket& operator=(const Ticket&) = delete;
        Ticket& operator=(Ticket&&) = delete;
        ~Ticket();

        const std::shared_ptr<StopFlag>& flag() const { return m_flag; }

    private:
        AiRequests* m_owner;
        std::list<Running>::iterator m_entry;
        std::shared_ptr<StopFlag> m_flag;
    };

    // A request that `window` sent as command number `sequence`, named `name` when not empty; it
    // counts as running until the ticket goes away.
    Ticket begin(std::string_view window, std::uint64_t sequence, std::string_view name = {});
    // Stops every request of `window` that arrived before command number `sequence`; returns how
    // many were running.
    std::size_t stop(std::string_view window, std::uint64_t sequence);
    // Stops the request of `window` named `name`, also when it has not begun yet; returns whether
    // it was running.
    bool stop_named(std::string_view window, std::string_view name);

    // Stops of names that no running request had are kept this long: commands run in parallel, so
    // a stop can overtake the request it names, but not by more than a few commands.
    static constexpr std::size_t k_max_early_stops = 32;

private:
    std::mutex m_mutex;
    std::list<Running> m_running;
    std::map<std::string, std::uint64_t, std::less<>> m_stopped_before;
    std::deque<Named> m_early_stops;  // oldest first
};

}  // namespace vireo
