#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace vireo::testing {

// Tests wait for what they need, never for a fixed time. The bound only turns a real hang into a
// failure, so it lies far beyond what a loaded machine or a sanitizer build ever takes.
inline constexpr std::chrono::seconds k_hang_bound{60};

// Polls `done` until it holds; false once the bound has passed.
template <class Done>
bool wait_until(Done&& done, std::chrono::milliseconds bound = k_hang_bound) {
    auto deadline = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// A door that a server's handler waits at until the test opens it. Handlers hold it by shared
// pointer, so a handler still waiting when the test ends never touches a dead variable.
class Gate {
public:
    static std::shared_ptr<Gate> make() { return std::make_shared<Gate>(); }

    void open() {
        {
            std::scoped_lock lock(m_mutex);
            m_open = true;
        }
        m_opened.notify_all();
    }
    // True once opened; false when the bound passed first.
    bool wait(std::chrono::milliseconds bound = k_hang_bound) const {
        std::unique_lock lock(m_mutex);
        return m_opened.wait_for(lock, bound, [this] { return m_open; });
    }

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_opened;
    bool m_open = false;
};

}  // namespace vireo::testing
