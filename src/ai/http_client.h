#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vireo {

struct HttpClientSettings {
    std::chrono::milliseconds connect_timeout = std::chrono::seconds(15);
    // From sending until the last byte of the body, streamed bodies included.
    std::chrono::milliseconds request_timeout = std::chrono::seconds(120);
    std::chrono::seconds idle_connection_lifetime = std::chrono::seconds(90);
    // After a warm-up, for this long: idle HTTP/2 connections get a PING when they have been quiet
    // for `upkeep_interval`, and such a connection, proven alive, stays usable beyond the idle
    // lifetime. A later warm-up or request starts the period again.
    std::chrono::seconds keep_warm_for = std::chrono::minutes(30);
    std::chrono::milliseconds upkeep_interval = std::chrono::seconds(20);
};

// One part of a multipart form. A part with a file name is sent as a file.
struct FormPart {
    std::string name;
    std::string data;
    std::optional<std::string> file_name;
    std::optional<std::string> content_type;
};

// The parts' content types must be media types ("type/subtype", tokens only); the error names the
// first that is not.
std::expected<void, std::string> check_form(const std::vector<FormPart>& parts);

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    std::vector<std::string> headers;  // "Name: value"
    // Sent as "Authorization: Bearer <token>"; the client never prints it.
    std::optional<std::string> bearer_token;
    std::optional<std::string> body;
    // Sent as "multipart/form-data" with a boundary the client picks; excludes `body`.
    std::optional<std::vector<FormPart>> form;
    // A body announced or arriving larger than this is not read: the response comes back with
    // `body_too_large` set instead of failing, so that the caller can still look at the status.
    std::optional<std::uint64_t> max_body_bytes;
    // The transfer ends soon after this becomes true (within a second on an idle connection, at
    // the next chunk otherwise) and fails with `aborted` set; its connection is closed, not reused.
    const std::atomic<bool>* abort = nullptr;
};

// A transfer that failed. `status` is that of a final response whose head had arrived whole (so
// the failure happened while reading the body), 0 when none had (a redirect is not an answer).
struct HttpFailure {
    long status = 0;
    std::string detail;
    bool aborted = false;  // the request's abort flag was set
};

struct HttpResponse {
    long status = 0;
    std::string body;  // empty when the body went to a sink
    bool body_too_large = false;
};

// Receives the body as it arrives, with the status already known. Returning false aborts the
// transfer, which then fails with the client's "aborted" text.
using BodySink = std::function<bool(long status, std::string_view chunk)>;

// One client for the whole process, safe to use from any number of threads at once: DNS answers
// and TLS sessions are shared by every request; kept-alive connections are reused by later
// requests but never used by two transfers at the same time.
class HttpClient {
public:
    static std::expected<std::shared_ptr<const HttpClient>, std::string> create(HttpClientSettings settings);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Fails with the transfer library's description when no complete response arrived; any status
    // counts as a response.
    std::expected<HttpResponse, std::string> send(const HttpRequest& request, const BodySink& sink = {}) const;
    // As `send`, and tells a failure before the response head from one while reading the body.
    std::expected<HttpResponse, HttpFailure> exchange(const HttpRequest& request, const BodySink& sink = {}) const;

    // Opens `connections` connections to the origin of `url` (TLS handshake included) on handles
    // that the next requests there will use, unless that many are open already, and keeps them
    // open as the settings say. A connection is opened by a HEAD request for `url`: any response
    // leaves it open. Fails with the transfer library's description of the first failed opening.
    std::expected<void, std::string> warm(const std::string& url, std::size_t connections = 1) const;
    // How many idle connections to the origin of `url` are open for the next requests.
    std::size_t warm_connections(const std::string& url) const;

    const HttpClientSettings& settings() const { return m_settings; }

private:
    struct Pool;
    class Lease;
    HttpClient(HttpClientSettings settings, std::unique_ptr<Pool> pool);
    std::expected<HttpResponse, HttpFailure> perform(Lease& handle, const HttpRequest& request,
                                                     const BodySink& sink = {}) const;

    HttpClientSettings m_settings;
    std::unique_ptr<Pool> m_pool;
};

// The process's client, built on first use; a failed build is held and returned every time.
std::expected<std::shared_ptr<const HttpClient>, std::string> shared_http_client();

}  // namespace vireo
