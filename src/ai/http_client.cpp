#include "ai/http_client.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <thread>
#include <utility>
#include <vector>

#include <curl/curl.h>

namespace vireo {
namespace {

constexpr char k_client_failed[] = "无法创建网络客户端：";

struct CurlEasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct CurlListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct CurlMimeDeleter {
    void operator()(curl_mime* mime) const { curl_mime_free(mime); }
};
struct CurlShareDeleter {
    void operator()(CURLSH* share) const { curl_share_cleanup(share); }
};

struct Transfer {
    CURL* handle = nullptr;
    const BodySink* sink = nullptr;
    std::string* body = nullptr;
    std::optional<std::uint64_t> max_body_bytes;
    std::uint64_t received = 0;
    bool too_large = false;
    // The status of the last response whose head arrived whole; 0 while none has.
    long head_status = 0;
};

size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    std::string_view line(data, size * count);
    // The empty line that ends a response head.
    if (line == "\r\n" || line == "\n") {
        long status = 0;
        curl_easy_getinfo(transfer.handle, CURLINFO_RESPONSE_CODE, &status);
        if (status >= 200)
            transfer.head_status = status;
    }
    return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    std::string_view chunk(data, size * count);
    transfer.received += chunk.size();
    if (transfer.max_body_bytes && transfer.received > *transfer.max_body_bytes) {
        transfer.too_large = true;
        return 0;
    }
    if (transfer.sink && *transfer.sink) {
        long status = 0;
        curl_easy_getinfo(transfer.handle, CURLINFO_RESPONSE_CODE, &status);
        return (*transfer.sink)(status, chunk) ? chunk.size() : 0;
    }
    transfer.body->append(chunk);
    return chunk.size();
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* abort = static_cast<const std::atomic<bool>*>(user);
    return abort->load() ? 1 : 0;
}

bool is_token(std::string_view text) {
    constexpr std::string_view k_separators = "()<>@,;:\\\"/[]?={} \t";
    if (text.empty())
        return false;
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7F || k_separators.find(c) != std::string_view::npos)
            return false;
    }
    return true;
}

std::expected<std::unique_ptr<curl_mime, CurlMimeDeleter>, std::string> build_mime(CURL* curl,
                                                                                   const std::vector<FormPart>& parts) {
    std::unique_ptr<curl_mime, CurlMimeDeleter> mime(curl_mime_init(curl));
    if (!mime)
        return std::unexpected(std::string(curl_easy_strerror(CURLE_OUT_OF_MEMORY)));
    for (const auto& part : parts) {
        curl_mimepart* field = curl_mime_addpart(mime.get());
        if (!field)
            return std::unexpected(std::string(curl_easy_strerror(CURLE_OUT_OF_MEMORY)));
        CURLcode code = curl_mime_name(field, part.name.c_str());
        if (code == CURLE_OK)
            code = curl_mime_data(field, part.data.data(), part.data.size());
        // Set explicitly: without it a data part is a plain field, not a file.
        if (code == CURLE_OK && part.file_name)
            code = curl_mime_filename(field, part.file_name->c_str());
        if (code == CURLE_OK && part.content_type)
            code = curl_mime_type(field, part.content_type->c_str());
        if (code != CURLE_OK)
            return std::unexpected(std::string(curl_easy_strerror(code)));
    }
    return mime;
}

}  // namespace

std::expected<void, std::string> check_form(const std::vector<FormPart>& parts) {
    for (const auto& part : parts) {
        if (!part.content_type)
            continue;
        std::string_view type = *part.content_type;
        auto slash = type.find('/');
        if (slash == std::string_view::npos || !is_token(type.substr(0, slash)) || !is_token(type.substr(slash + 1)))
            return std::unexpected("invalid media type \"" + *part.content_type + "\" for part \"" + part.name + "\"");
    }
    return {};
}

namespace {

// Whether an idle connection's socket is still open at the other end. An idle connection has
// nothing to read, so a readable socket is either the end (no data) or the service's last words
// before closing, such as an HTTP/2 GOAWAY: only the end is told here, the rest libcurl finds out
// itself when the connection is used.
bool still_open(curl_socket_t socket) {
    if (socket == CURL_SOCKET_BAD)
        return false;
    pollfd watched{.fd = socket, .events = POLLIN | POLLRDHUP, .revents = 0};
    if (::poll(&watched, 1, 0) < 0)
        return false;
    if (watched.revents & (POLLERR | POLLHUP | POLLRDHUP | POLLNVAL))
        return false;
    if (!(watched.revents & POLLIN))
        return true;
    char byte = 0;
    ssize_t peeked = ::recv(socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return peeked > 0 || (peeked < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
}

}  // namespace

// DNS answers and TLS sessions are shared by every request under the share's locks. Connections
// are not: libcurl does not support one connection cache used by several threads at once. Each
// idle easy handle keeps its own connections instead, and a request borrows one handle for its
// whole transfer, so a connection is only ever touched by the thread that borrowed it, while
// requests one after another still reuse kept-alive connections. A request borrows a handle whose
// last transfer went to the same origin, so that it finds that connection open.
struct HttpClient::Pool {
    using Clock = std::chrono::steady_clock;

    struct Idle {
        std::unique_ptr<CURL, CurlEasyDeleter> handle;
        // Where the connection left open by its last transfer goes; empty when none was left.
        std::string origin;
        bool multiplexed = false;  // that connection speaks HTTP/2, which has a keep-alive of its own
        curl_socket_t socket = CURL_SOCKET_BAD;

        // The connection is still there to be used: the service has not closed it meanwhile.
        bool connected_to(const std::string& wanted) const { return origin == wanted && still_open(socket); }
    };

    explicit Pool(const HttpClientSettings& settings) : settings(settings) {}

    const HttpClientSettings& settings;
    std::unique_ptr<CURLSH, CurlShareDeleter> share;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
    std::mutex idle_mutex;
    std::vector<Idle> idle;  // most recently returned last
    // Until then idle connections are kept warm; never set before the first warm-up.
    Clock::time_point keep_warm_until;
    std::condition_variable_any upkeep_wake;
    // Last, so that it stops before the handles it looks after go away.
    std::jthread upkeep;

    // More handles than this stay open only while requests run at once.
    static constexpr std::size_t k_max_idle = 8;

    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
        static_cast<Pool*>(user)->locks[data].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* user) { static_cast<Pool*>(user)->locks[data].unlock(); }

    // With `to_origin`, a handle whose connection goes there if there is one. Else (and always
    // without it, to open one more connection) a handle whose connection is gone: DNS answers and
    // TLS sessions are shared, so any handle does, but one that keeps a connection to another
    // origin is left to the requests going there. Else a new handle.
    Idle borrow(const std::string& origin, bool to_origin) {
        {
            std::scoped_lock lock(idle_mutex);
            auto found = idle.rend();
            if (to_origin)
                found = std::find_if(idle.rbegin(), idle.rend(),
                                     [&](const Idle& entry) { return entry.connected_to(origin); });
            if (found == idle.rend())
                found = std::find_if(idle.rbegin(), idle.rend(),
                                     [](const Idle& entry) { return !entry.connected_to(entry.origin); });
            if (found != idle.rend()) {
                Idle entry = std::move(*found);
                idle.erase(std::next(found).base());
                return entry;
            }
        }
        return {std::unique_ptr<CURL, CurlEasyDeleter>(curl_easy_init()), {}, false};
    }

    void give_back(Idle entry) {
        // Forgets this request's options and pointers but keeps the handle's live connections.
        curl_easy_reset(entry.handle.get());
        curl_easy_setopt(entry.handle.get(), CURLOPT_UPKEEP_INTERVAL_MS,
                         static_cast<long>(settings.upkeep_interval.count()));
        std::scoped_lock lock(idle_mutex);
        idle.push_back(std::move(entry));
        if (idle.size() > k_max_idle)
            idle.erase(idle.begin());
    }

    bool keeping_warm() {
        std::scoped_lock lock(idle_mutex);
        return Clock::now() < keep_warm_until;
    }

    void keep_warm() {
        std::scoped_lock lock(idle_mutex);
        keep_warm_until = Clock::now() + settings.keep_warm_for;
        if (!upkeep.joinable())
            upkeep = std::jthread([this](const std::stop_token& stop) { look_after_idle_connections(stop); });
    }

    // A request while connections are kept warm keeps them warm for longer.
    void note_request() {
        std::scoped_lock lock(idle_mutex);
        if (upkeep.joinable() && Clock::now() < keep_warm_until)
            keep_warm_until = Clock::now() + settings.keep_warm_for;
    }

    void look_after_idle_connections(const std::stop_token& stop) {
        std::unique_lock lock(idle_mutex);
        // Often enough that no connection waits much beyond its interval for its PING.
        auto period = std::max(settings.upkeep_interval / 4, std::chrono::milliseconds(10));
        while (!stop.stop_requested()) {
            upkeep_wake.wait_for(lock, stop, period, [] { return false; });
            if (stop.stop_requested() || Clock::now() >= keep_warm_until)
                continue;
            // Sends a PING on connections quiet for the interval; never waits for the network.
            for (auto& entry : idle) {
                if (entry.multiplexed)
                    curl_easy_upkeep(entry.handle.get());
            }
        }
    }
};

namespace {

// "scheme://host:port" of a URL, with the scheme's default port; empty when it cannot be read.
std::string origin_of(const std::string& url) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), &curl_url_cleanup);
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
        return {};
    std::string origin;
    for (auto [part, separator] :
         {std::pair{CURLUPART_SCHEME, "://"}, std::pair{CURLUPART_HOST, ":"}, std::pair{CURLUPART_PORT, ""}}) {
        char* text = nullptr;
        if (curl_url_get(parsed.get(), part, &text, CURLU_DEFAULT_PORT) != CURLUE_OK)
            return {};
        origin += text;
        origin += separator;
        curl_free(text);
    }
    std::ranges::transform(origin, origin.begin(), [](unsigned char c) { return std::tolower(c); });
    return origin;
}

}  // namespace

// A handle borrowed from the pool for one transfer; it goes back with what that transfer left.
class HttpClient::Lease {
public:
    Lease(Pool& pool, const std::string& origin, bool to_origin)
        : m_pool(pool), m_entry(pool.borrow(origin, to_origin)) {}
    ~Lease() {
        if (m_entry.handle)
            m_pool.give_back(std::move(m_entry));
    }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    CURL* get() const { return m_entry.handle.get(); }
    // The connection that the handle holds speaks HTTP/2.
    bool multiplexed() const { return m_entry.multiplexed; }

    // What the transfer just made left behind: an open connection to the origin it ended at, or,
    // after a failure, none that a later request could count on.
    void record(bool succeeded) {
        m_entry.origin.clear();
        m_entry.multiplexed = false;
        m_entry.socket = CURL_SOCKET_BAD;
        if (!succeeded)
            return;
        curl_easy_getinfo(get(), CURLINFO_ACTIVESOCKET, &m_entry.socket);
        char* url = nullptr;
        if (curl_easy_getinfo(get(), CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url)
            m_entry.origin = origin_of(url);
        long version = 0;
        curl_easy_getinfo(get(), CURLINFO_HTTP_VERSION, &version);
        m_entry.multiplexed = version == CURL_HTTP_VERSION_2_0;
    }

private:
    Pool& m_pool;
    Pool::Idle m_entry;
};

HttpClient::HttpClient(HttpClientSettings settings, std::unique_ptr<Pool> pool)
    : m_settings(settings), m_pool(std::move(pool)) {}

HttpClient::~HttpClient() = default;

std::expected<std::shared_ptr<const HttpClient>, std::string> HttpClient::create(HttpClientSettings settings) {
    static const CURLcode global_init = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (global_init != CURLE_OK)
        return std::unexpected(std::string(curl_easy_strerror(global_init)));
    auto client = std::shared_ptr<HttpClient>(new HttpClient(settings, nullptr));
    auto pool = std::make_unique<Pool>(client->m_settings);
    pool->share.reset(curl_share_init());
    if (!pool->share)
        return std::unexpected(std::string(curl_share_strerror(CURLSHE_NOMEM)));
    CURLSH* share = pool->share.get();
    for (curl_lock_data data : {CURL_LOCK_DATA_DNS, CURL_LOCK_DATA_SSL_SESSION}) {
        if (CURLSHcode code = curl_share_setopt(share, CURLSHOPT_SHARE, data); code != CURLSHE_OK)
            return std::unexpected(std::string(curl_share_strerror(code)));
    }
    curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Pool::lock);
    curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Pool::unlock);
    curl_share_setopt(share, CURLSHOPT_USERDATA, pool.get());
    client->m_pool = std::move(pool);
    return client;
}

std::expected<HttpResponse, std::string> HttpClient::send(const HttpRequest& request, const BodySink& sink) const {
    auto response = exchange(request, sink);
    if (!response)
        return std::unexpected(std::move(response.error().detail));
    return std::move(*response);
}

std::expected<HttpResponse, HttpFailure> HttpClient::exchange(const HttpRequest& request, const BodySink& sink) const {
    Lease handle(*m_pool, origin_of(request.url), true);
    m_pool->note_request();
    return perform(handle, request, sink);
}

std::expected<HttpResponse, HttpFailure> HttpClient::perform(Lease& handle, const HttpRequest& request,
                                                             const BodySink& sink) const {
    if (!handle.get())
        return std::unexpected(HttpFailure{0, curl_easy_strerror(CURLE_OUT_OF_MEMORY)});
    CURL* curl = handle.get();
    HttpResponse response;
    Transfer transfer{curl, &sink, &response.body, request.max_body_bytes};
    std::array<char, CURL_ERROR_SIZE> error{};

    std::unique_ptr<curl_slist, CurlListDeleter> headers;
    for (const auto& header : request.headers)
        headers.reset(curl_slist_append(headers.release(), header.c_str()));
    // An upload waits for no "100 Continue": services that never send one would cost a second each.
    if (request.form)
        headers.reset(curl_slist_append(headers.release(), "Expect:"));

    curl_easy_setopt(curl, CURLOPT_SHARE, m_pool->share.get());
    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(m_settings.connect_timeout.count()));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(m_settings.request_timeout.count()));
    // An HTTP/2 connection kept warm has proven itself alive by its PINGs; any other idle connection
    // may have been dropped on the way without a word, and a request on it would wait in vain.
    auto idle_lifetime = handle.multiplexed() && m_pool->keeping_warm()
                             ? std::max(m_settings.keep_warm_for, m_settings.idle_connection_lifetime)
                             : m_settings.idle_connection_lifetime;
    curl_easy_setopt(curl, CURLOPT_MAXAGE_CONN, static_cast<long>(idle_lifetime.count()));
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error.data());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
    if (request.bearer_token) {
        curl_easy_setopt(curl, CURLOPT_HTTPAUTH, CURLAUTH_BEARER);
        curl_easy_setopt(curl, CURLOPT_XOAUTH2_BEARER, request.bearer_token->c_str());
    }
    std::unique_ptr<curl_mime, CurlMimeDeleter> mime;
    if (request.form) {
        auto built = build_mime(curl, *request.form);
        if (!built)
            return std::unexpected(HttpFailure{0, std::move(built.error())});
        mime = std::move(*built);
        curl_easy_setopt(curl, CURLOPT_MIMEPOST, mime.get());
    } else if (request.body) {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body->data());
    }
    if (request.method == "HEAD") {
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    } else if (request.method == "POST" && !request.body && !request.form) {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, 0L);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, "");
    } else if (request.method != "GET" && request.method != "POST") {
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }

    if (request.abort) {
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &on_progress);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, request.abort);
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    }

    // Refuses an announced length over the limit as soon as the headers arrive.
    if (request.max_body_bytes)
        curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(*request.max_body_bytes));

    CURLcode code = curl_easy_perform(curl);
    handle.record(code == CURLE_OK);
    if (code == CURLE_FILESIZE_EXCEEDED || (code == CURLE_WRITE_ERROR && transfer.too_large)) {
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
        response.body.clear();
        response.body_too_large = true;
        return response;
    }
    if (code != CURLE_OK) {
        // Only a whole head counts as a response: not a status line cut short, not an interim
        // "100 Continue", and not a redirect whose target then failed (the request got no answer).
        long status = transfer.head_status;
        bool answered = status >= 200 && (status < 300 || status >= 400);
        return std::unexpected(HttpFailure{answered ? status : 0,
                                           error[0] ? std::string(error.data()) : std::string(curl_easy_strerror(code)),
                                           request.abort && request.abort->load()});
    }
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
    return response;
}

std::expected<void, std::string> HttpClient::warm(const std::string& url, std::size_t connections) const {
    std::string origin = origin_of(url);
    if (origin.empty())
        return std::unexpected(std::string(curl_url_strerror(CURLUE_MALFORMED_INPUT)));
    m_pool->keep_warm();
    for (std::size_t open = warm_connections(url); open < connections; ++open) {
        // Each opening on a handle without a connection there, so that the connections add up.
        Lease handle(*m_pool, origin, false);
        auto response = perform(handle, {.method = "HEAD", .url = url});
        if (!response)
            return std::unexpected(std::move(response.error().detail));
    }
    return {};
}

std::size_t HttpClient::warm_connections(const std::string& url) const {
    std::string origin = origin_of(url);
    std::scoped_lock lock(m_pool->idle_mutex);
    return static_cast<std::size_t>(
        std::ranges::count_if(m_pool->idle, [&](const Pool::Idle& entry) { return entry.connected_to(origin); }));
}

std::expected<std::shared_ptr<const HttpClient>, std::string> shared_http_client() {
    static const auto outcome = [] {
        auto client = HttpClient::create(HttpClientSettings{});
        if (!client)
            client = std::unexpected(k_client_failed + client.error());
        return client;
    }();
    return outcome;
}

}  // namespace vireo
