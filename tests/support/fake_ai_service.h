#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "loopback_server.h"

namespace vireo::testing {

// How the fake service answers the next requests.
struct ScriptedReply {
    int status = 200;
    std::string content_type = "text/event-stream";
    std::vector<std::string> chunks;     // written one by one, each flushed as it is
    std::chrono::milliseconds pause{0};  // between chunks
    std::chrono::milliseconds stall{0};  // after the last chunk, before the body ends
    bool drop_connection = false;        // end by closing the connection instead of ending the body
    // Run on the server's thread, and may block: before the chunk of that index is written, and
    // after the last chunk, before the body ends. Tests use them to wait for the client instead
    // of pausing for a fixed time.
    std::function<void(std::size_t index)> before_chunk;
    std::function<void()> before_end;
};

struct RecordedPart {
    std::string name;
    std::string file_name;
    std::string content_type;
    std::string content;
};

struct RecordedRequest {
    std::string path;
    std::string authorization;
    std::string content_type;
    std::string body;
    std::vector<RecordedPart> parts;  // multipart fields in the order sent
};

// Splits text into pieces of `size` bytes, so that multi-byte characters and line ends are cut.
inline std::vector<std::string> split_every(const std::string& text, std::size_t size) {
    std::vector<std::string> pieces;
    for (std::size_t i = 0; i < text.size(); i += size)
        pieces.push_back(text.substr(i, size));
    return pieces;
}

// A loopback server that speaks the AI service's protocol as the test scripts it, and records what
// it was sent.
class FakeAiService {
public:
    FakeAiService() {
        auto handler = [this](const httplib::Request& request, httplib::Response& response,
                              const httplib::ContentReader& read) {
            RecordedRequest recorded{request.path,
                                     request.get_header_value("Authorization"),
                                     request.get_header_value("Content-Type"),
                                     {},
                                     {}};
            // Parts are read one by one, so their order on the wire is kept.
            if (request.is_multipart_form_data()) {
                read(
                    [&](const httplib::MultipartFormData& header) {
                        recorded.parts.push_back({header.name, header.filename, header.content_type, {}});
                        return true;
                    },
                    [&](const char* data, std::size_t size) {
                        recorded.parts.back().content.append(data, size);
                        return true;
                    });
            } else {
                read([&](const char* data, std::size_t size) {
                    recorded.body.append(data, size);
                    return true;
                });
            }
            ScriptedReply reply;
            std::function<ScriptedReply(const RecordedRequest&)> respond;
            {
                std::scoped_lock lock(m_mutex);
                m_requests.push_back(recorded);
                reply = m_reply;
                respond = m_respond;
            }
            if (respond)
                reply = respond(recorded);
            response.status = reply.status;
            response.set_chunked_content_provider(
                reply.content_type, [reply, index = std::size_t{0}](std::size_t, httplib::DataSink& sink) mutable {
                    if (index < reply.chunks.size()) {
                        if (index > 0 && reply.pause.count() > 0)
                            std::this_thread::sleep_for(reply.pause);
                        if (reply.before_chunk)
                            reply.before_chunk(index);
                        const std::string& chunk = reply.chunks[index++];
                        return sink.write(chunk.data(), chunk.size());
                    }
                    std::this_thread::sleep_for(reply.stall);
                    if (reply.before_end)
                        reply.before_end();
                    if (reply.drop_connection)
                        return false;
                    sink.done();
                    return true;
                });
        };
        m_server.server().Post(R"(/.*)", handler);
    }

    void reply(ScriptedReply reply) {
        std::scoped_lock lock(m_mutex);
        m_reply = std::move(reply);
    }
    void reply_sse(std::vector<std::string> chunks) { reply({.chunks = std::move(chunks)}); }
    // Answers each request as `respond` makes of it, for replies that depend on what was asked.
    // It runs on the server's threads, several at once.
    void respond(std::function<ScriptedReply(const RecordedRequest&)> respond) {
        std::scoped_lock lock(m_mutex);
        m_respond = std::move(respond);
    }

    std::vector<RecordedRequest> requests() const {
        std::scoped_lock lock(m_mutex);
        return m_requests;
    }

    // The service root as a user would type it.
    std::string endpoint() const { return m_server.url("/v1"); }

private:
    mutable std::mutex m_mutex;
    ScriptedReply m_reply;
    std::function<ScriptedReply(const RecordedRequest&)> m_respond;
    std::vector<RecordedRequest> m_requests;
    LoopbackServer m_server;
};

}  // namespace vireo::testing
