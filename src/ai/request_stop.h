#pragma once

#include <atomic>
#include <cstdint>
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
class AiRequests {
    struct Running {
        std::string window;
        std::uint64_t sequence = 0;
        std::shared_ptr<StopFlag> flag;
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

    // A request that `window` sent as command number `sequence`; it counts as running until the
    // ticket goes away.
    Ticket begin(std::string_view window, std::uint64_t sequence);
    // Stops every request of `window` that arrived before command number `sequence`; returns how
    // many were running.
    std::size_t stop(std::string_view window, std::uint64_t sequence);

private:
    std::mutex m_mutex;
    std::list<Running> m_running;
    std::map<std::string, std::uint64_t, std::less<>> m_stopped_before;
};

}  // namespace vireo
