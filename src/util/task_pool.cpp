/*
 * Queues tasks and runs them on detached worker threads that share one mutex. submit() wakes an
 * idle worker or starts another below the limit; otherwise the task waits until a busy worker
 * loops back. stop() drops queued tasks and waits for the thread count to reach zero.
 */
#include "util/task_pool.h"

#include <thread>

namespace vireo {

TaskPool::TaskPool(std::size_t max_threads, std::chrono::milliseconds idle_timeout)
    : m_max_threads(max_threads), m_idle_timeout(idle_timeout) {}

TaskPool::~TaskPool() {
    stop(std::chrono::milliseconds::max());
}

bool TaskPool::submit(std::function<void()> task) {
    std::unique_lock lock(m_mutex);
    if (m_stopped)
        return false;
    m_queue.push_back(std::move(task));
    // A woken worker still counts as idle until it regains the lock, so with one idle and two
    // queued a second thread is started.
    if (m_idle >= m_queue.size()) {
        m_work_ready.notify_one();
    } else if (m_threads < m_max_threads) {
        ++m_threads;
        std::thread([this] { worker(); }).detach();
    }
    return true;
}

void TaskPool::stop(std::chrono::milliseconds grace) {
    std::unique_lock lock(m_mutex);
    m_stopped = true;
    m_queue.clear();
    m_work_ready.notify_all();
    auto none_left = [this] { return m_threads == 0; };
    // Adding max() to the clock's current time would overflow, so the unlimited wait takes its own
    // path.
    if (grace == std::chrono::milliseconds::max())
        m_all_idle.wait(lock, none_left);
    else
        m_all_idle.wait_for(lock, grace, none_left);
}

void TaskPool::worker() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        ++m_idle;
        bool woke = m_work_ready.wait_for(lock, m_idle_timeout, [this] { return m_stopped || !m_queue.empty(); });
        --m_idle;
        if (!woke || m_stopped)
            break;
        auto task = std::move(m_queue.front());
        m_queue.pop_front();
        lock.unlock();
        task();
        task = nullptr;
        lock.lock();
    }
    --m_threads;
    m_all_idle.notify_all();
}

}  // namespace vireo
