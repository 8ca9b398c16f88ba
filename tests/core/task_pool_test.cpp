/*
 * Checks that TaskPool runs blocking tasks at the same time, queues what exceeds its limit and
 * refuses work once stopped.
 */
#include "util/task_pool.h"

#include <atomic>
#include <latch>

#include <gtest/gtest.h>

namespace vireo {
namespace {

TEST(TaskPool, RunsBlockingTasksSideBySide) {
    TaskPool pool(8);
    std::latch all_started(6);
    // Keeps each task inside the pool until all six have been seen to start.
    std::latch release(1);
    std::atomic<int> done{0};
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(pool.submit([&] {
            all_started.count_down();
            release.wait();
            ++done;
        }));
    }
    // Six tasks can only all start if none waits for another to finish.
    all_started.wait();
    release.count_down();
    pool.stop(std::chrono::seconds(5));
    EXPECT_EQ(done, 6);
}

TEST(TaskPool, QueuesBeyondItsLimitAndRefusesAfterStop) {
    TaskPool pool(1);
    std::atomic<int> done{0};
    for (int i = 0; i < 20; ++i)
        pool.submit([&] { ++done; });
    // Waits before stopping, so the count doesn't depend on what stop does with queued tasks.
    while (done < 20)
        std::this_thread::yield();
    pool.stop(std::chrono::seconds(5));
    EXPECT_FALSE(pool.submit([] {}));
}

}  // namespace
}  // namespace vireo
