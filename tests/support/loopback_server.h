#pragma once

#include <httplib.h>

#include <chrono>
#include <string>
#include <thread>

namespace vireo::testing {

// An HTTP server on 127.0.0.1 with a free port, running on its own thread until destroyed.
class LoopbackServer {
public:
    LoopbackServer() {
        // One request per connection: a kept-alive connection would hold stop() for its timeout.
        m_server.set_keep_alive_max_count(1);
        m_port = m_server.bind_to_any_port("127.0.0.1");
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
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
};

}  // namespace vireo::testing
