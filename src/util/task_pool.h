#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace vireo {

// Runs tasks on background threads, several at a time. Threads are started on demand up to a
// limit, because commands such as a streamed answer block their thread for the whole request,
// and leave again after a while without work.
class TaskPool {
public:
    explicit TaskPool(std::size_t max_threads = 16, std::chrono::milliseconds idle_timeout = std::chrono::seconds(30));
    ~TaskPool();
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    // False once the pool has stopped; the task is then dropped.
    bool submit(std::function<void()> task);

    // Stops taking tasks and waits up to `grace` for running ones; threads still busy after that
    // are left to the process's end.
    void stop(std::chrono::milliseconds grace);

private:
    void worker();

    std::mutex m_mutex;
    std::condition_variable m_work_ready;
    std::condition_variable m_all_idle;
    std::deque<std::function<void()>> m_queue;
    std::size_t m_max_threads;
    std::chrono::milliseconds m_idle_timeout;
    std::size_t m_threads = 0;
    std::size_t m_idle = 0;
    bool m_stopped = false;
};

}  // namespace vireo
