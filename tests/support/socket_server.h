#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace vireo::testing {

// How one connection is answered: these bytes as they are, then the end the test asks for.
struct SocketReply {
    std::string bytes;
    // true: the connection is reset (RST), as by a crashed or overloaded server; false: it is
    // closed in order, so the peer reads an end of stream.
    bool reset = true;
    std::function<void()> before_end;  // runs after the bytes are written, before the end
};

struct SocketRequest {
    std::string head;  // request line and headers
    std::string body;
};

// A server on 127.0.0.1 that reads one HTTP request per connection and answers with raw bytes,
// for the faults an HTTP library will not produce: replies cut at any byte, connections reset
// mid-body. Each connection runs on its own thread, so any number can be held open at once.
// A listening socket on 127.0.0.1 with a free port: the descriptor and the port.
inline std::pair<int, int> listen_on_loopback(int backlog) {
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(listener, backlog) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("cannot listen on 127.0.0.1");
    return {listener, ntohs(address.sin_port)};
}

class SocketServer {
public:
    using Script = std::function<SocketReply(const SocketRequest&)>;

    explicit SocketServer(Script script) : m_script(std::move(script)) {
        std::tie(m_listener, m_port) = listen_on_loopback(128);
        m_acceptor = std::thread([this] { accept_loop(); });
    }
    ~SocketServer() {
        m_stopping = true;
        m_acceptor.join();
        ::close(m_listener);
        std::scoped_lock lock(m_mutex);
        for (auto& connection : m_connections)
            connection.join();
    }
    SocketServer(const SocketServer&) = delete;
    SocketServer& operator=(const SocketServer&) = delete;

    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }

    // An HTTP/1.1 response head announcing a chunked body, and one chunk of it.
    static std::string chunked_head(const std::string& content_type) {
        return "HTTP/1.1 200 OK\r\nContent-Type: " + content_type + "\r\nTransfer-Encoding: chunked\r\n\r\n";
    }
    static std::string chunk(const std::string& data) {
        char size[20];
        std::snprintf(size, sizeof(size), "%zx\r\n", data.size());
        return size + data + "\r\n";
    }

private:
    void accept_loop() {
        while (!m_stopping) {
            pollfd ready{m_listener, POLLIN, 0};
            if (::poll(&ready, 1, 20) <= 0)
                continue;
            int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0)
                continue;
            std::scoped_lock lock(m_mutex);
            m_connections.emplace_back([this, connection] { serve(connection); });
        }
    }

    void serve(int connection) {
        // A client that stops sending must not hold the server's end for ever.
        timeval timeout{5, 0};
        ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
        SocketRequest request;
        std::string received;
        std::size_t head_end = std::string::npos;
        char buffer[16384];
        while (head_end == std::string::npos) {
            ssize_t got = ::recv(connection, buffer, sizeof(buffer), 0);
            if (got <= 0)
                return end(connection, true);
            received.append(buffer, static_cast<std::size_t>(got));
            head_end = received.find("\r\n\r\n");
        }
        request.head = received.substr(0, head_end);
        request.body = received.substr(head_end + 4);
        std::size_t body_length = content_length(request.head);
        while (request.body.size() < body_length) {
            ssize_t got = ::recv(connection, buffer, sizeof(buffer), 0);
            if (got <= 0)
                return end(connection, true);
            request.body.append(buffer, static_cast<std::size_t>(got));
        }
        SocketReply reply = m_script(request);
        for (std::size_t sent = 0; sent < reply.bytes.size();) {
            ssize_t put = ::send(connection, reply.bytes.data() + sent, reply.bytes.size() - sent, MSG_NOSIGNAL);
            if (put <= 0)
                break;
            sent += static_cast<std::size_t>(put);
        }
        if (reply.before_end)
            reply.before_end();
        end(connection, reply.reset);
    }

    static void end(int connection, bool reset) {
        if (reset) {
            // Closing with a zero linger time sends RST instead of FIN.
            linger abort{1, 0};
            ::setsockopt(connection, SOL_SOCKET, SO_LINGER, &abort, sizeof(abort));
        } else {
            ::shutdown(connection, SHUT_WR);
        }
        ::close(connection);
    }

    static std::size_t content_length(const std::string& head) {
        std::string lower = head;
        std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return std::tolower(c); });
        std::size_t found = lower.find("\r\ncontent-length:");
        if (found == std::string::npos)
            return 0;
        return std::stoul(lower.substr(found + 17));
    }

    Script m_script;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::thread m_acceptor;
    std::mutex m_mutex;
    std::vector<std::thread> m_connections;
};

}  // namespace vireo::testing
