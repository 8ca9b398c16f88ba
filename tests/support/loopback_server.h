#pragma once

#include <dirent.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace vireo::testing {

enum class Connections {
    one_request,  // closed after each response
    kept_alive,   // kept open for the client's next request, as real services do
};

// An HTTP server on 127.0.0.1 with a free port, running on its own thread until destroyed.
class LoopbackServer {
public:
    // `keep_alive_seconds`: how long a kept-alive connection may sit idle; stop() waits that long
    // for each one that its client still holds open.
    explicit LoopbackServer(Connections connections = Connections::one_request, time_t keep_alive_seconds = 1) {
        if (connections == Connections::one_request) {
            // A kept-alive connection would hold stop() for its timeout.
            m_server.set_keep_alive_max_count(1);
        } else {
            m_server.set_keep_alive_max_count(1000);
            m_server.set_keep_alive_timeout(keep_alive_seconds);
            // Every idle kept-alive connection holds a server thread; the default 8 would make
            // many clients at once queue behind each other.
            m_server.new_task_queue = [] { return new httplib::ThreadPool(64); };
        }
        m_port = m_server.bind_to_any_port("127.0.0.1");
        widen_backlog(m_port);
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~LoopbackServer() {
        m_server.stop();
        m_thread.join();
    }
    httplib::Server& server() { return m_server; }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }

private:
    // The library listens with a backlog of 5: a sixth client connecting at the same moment has
    // its SYN dropped and retries a second later. Listening again on the same socket only changes
    // the backlog, so tests that send many requests at once are not slowed down by it.
    static void widen_backlog(int port) {
        DIR* descriptors = ::opendir("/proc/self/fd");
        if (!descriptors)
            return;
        while (dirent* entry = ::readdir(descriptors)) {
            int fd = std::atoi(entry->d_name);
            sockaddr_in address{};
            socklen_t length = sizeof(address);
            int listening = 0;
            socklen_t flag_length = sizeof(listening);
            if (fd > 2 && ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
                address.sin_family == AF_INET && ntohs(address.sin_port) == port &&
                ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &flag_length) == 0 && listening)
                ::listen(fd, 128);
        }
        ::closedir(descriptors);
    }

    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
};

}  // namespace vireo::testing
