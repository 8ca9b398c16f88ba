/*
 * Exercises SingleInstanceGuard inside one process: the first acquire on a directory holds the
 * lock, and later ones get a HandOver error whose kind tells what happened. Each test works in a
 * fresh temporary directory, and a guard must stay in scope for as long as its instance counts as
 * running.
 */
#include "platform/linux/single_instance.h"

#include <atomic>
#include <chrono>
#include <filesystem>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "../support/wait.h"

namespace vireo {
namespace {

using namespace std::chrono_literals;

class SingleInstance : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/vireo-instance-XXXXXX";
        m_parent = mkdtemp(pattern);
        // Not created here, so acquire has to make it; the first test then checks its mode is
        // 0700.
        m_dir = m_parent / "run";
    }
    void TearDown() override { std::filesystem::remove_all(m_parent); }

    std::filesystem::path m_parent;
    std::filesystem::path m_dir;
};

TEST_F(SingleInstance, LaterStartsHandOverAndWakeTheRunningOne) {
    std::atomic<int> activations{0};
    auto first = SingleInstanceGuard::acquire(m_dir, [&] { ++activations; });
    ASSERT_TRUE(first);
    struct stat info {};
    ASSERT_EQ(stat(m_dir.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    for (int i = 1; i <= 2; ++i) {
        auto later = SingleInstanceGuard::acquire(m_dir, [] { FAIL() << "a later start never listens"; });
        ASSERT_FALSE(later);
        EXPECT_EQ(later.error().kind, HandOver::Kind::handed_over) << later.error().detail;
        // The callback may run after acquire has returned, hence the wait. The exact comparison
        // that follows catches a start that wakes the instance twice.
        EXPECT_TRUE(testing::wait_until([&] { return activations >= i; }));
        EXPECT_EQ(activations, i);
    }
}

TEST_F(SingleInstance, TheLockIsFreeAgainOnceTheRunningOneEnds) {
    {
        auto first = SingleInstanceGuard::acquire(m_dir, [] {});
        ASSERT_TRUE(first);
    }
    auto next = SingleInstanceGuard::acquire(m_dir, [] {});
    EXPECT_TRUE(next);
}

TEST_F(SingleInstance, AFrozenInstanceCannotHangALaterStart) {
    // A holder of the lock that never answers, like an instance whose threads are stopped.
    std::filesystem::create_directories(m_dir);
    chmod(m_dir.c_str(), 0700);
    // flock belongs to the open file description, so this lock conflicts with the guard's own open
    // of the file even within one process.
    int lock = open((m_dir / "instance.lock").c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);
    auto started = std::chrono::steady_clock::now();
    auto later = SingleInstanceGuard::acquire(
        m_dir, [] {}, 500ms);
    auto waited = std::chrono::steady_clock::now() - started;
    close(lock);
    ASSERT_FALSE(later);
    EXPECT_EQ(later.error().kind, HandOver::Kind::no_answer);
    // The lower bound shows that acquire really used its 500 ms of patience, with 50 ms of slack.
    EXPECT_GE(waited, 450ms);
    // A start that waited for the frozen one would never end.
    EXPECT_LT(waited, 20s);
}

TEST_F(SingleInstance, RefusesADirectoryThatIsNotPrivate) {
    std::filesystem::create_directories(m_parent / "elsewhere");
    std::filesystem::create_directory_symlink(m_parent / "elsewhere", m_dir);
    auto guard = SingleInstanceGuard::acquire(m_dir, [] {});
    ASSERT_FALSE(guard);
    EXPECT_EQ(guard.error().kind, HandOver::Kind::failed);
}

}  // namespace
}  // namespace vireo
