#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace vireo {

// Why this process did not become the running instance.
struct HandOver {
    enum class Kind {
        handed_over,  // the running instance took the request
        no_answer,    // another instance holds the lock but did not answer in time
        failed,       // the guard could not be set up at all
    };
    Kind kind;
    std::string detail;
};

// One running instance per user: an exclusive lock on a file decides who runs, and a Unix socket
// beside it carries "show yourself" from later starts. A later start waits a bounded time for the
// answer, so a frozen instance cannot hang it.
class SingleInstanceGuard {
public:
    // Becomes the running instance, after which `on_activate` runs on a listener thread for every
    // later start; or hands over to the running instance.
    static std::expected<std::unique_ptr<SingleInstanceGuard>, HandOver> acquire(
        const std::filesystem::path& dir, std::function<void()> on_activate,
        std::chrono::milliseconds answer_timeout = std::chrono::seconds(2));

    ~SingleInstanceGuard();
    SingleInstanceGuard(const SingleInstanceGuard&) = delete;
    SingleInstanceGuard& operator=(const SingleInstanceGuard&) = delete;

private:
    SingleInstanceGuard(int lock_fd, int listen_fd, std::filesystem::path socket_path,
                        std::function<void()> on_activate);
    void listen_loop();

    int m_lock_fd;
    int m_listen_fd;
    std::filesystem::path m_socket_path;
    std::function<void()> m_on_activate;
    std::thread m_listener;
};

}  // namespace vireo
