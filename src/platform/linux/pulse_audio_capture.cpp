#include "platform/linux/pulse_audio_capture.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/mainloop.h>
#include <pulse/stream.h>

#include <algorithm>
#include <utility>

namespace vireo {
namespace {

constexpr char k_connect_failed[] = "无法采集系统播放的声音：";
constexpr char k_read_failed[] = "系统音频采集已中断：";
constexpr char k_application_name[] = "Vireo AI";
constexpr char k_stream_name[] = "system audio for interview practice";

constexpr std::uint32_t k_sample_rate = 16000;
// 100 ms of 16-bit mono samples. The server is asked for fragments of this size, or it would
// deliver seconds at once.
constexpr std::size_t k_chunk_bytes = std::size_t{k_sample_rate} / 10 * 2;

std::string error_text(int error) {
    const char* text = pa_strerror(error);
    return text ? text : "unknown error";
}

// A connection to the sound server and its record stream, driven by a main loop that only the
// capture thread runs: nothing of the library runs on a thread of its own, so nothing waits for a
// lock that the capture thread holds.
struct Connection {
    pa_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;

    Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection() {
        if (stream) {
            pa_stream_disconnect(stream);
            pa_stream_unref(stream);
        }
        if (context) {
            pa_context_disconnect(context);
            pa_context_unref(context);
        }
        if (loop)
            pa_mainloop_free(loop);
    }

    // The server's reason for the last failure.
    std::string failure() const { return error_text(context ? pa_context_errno(context) : PA_ERR_INTERNAL); }

    bool good() const {
        return PA_CONTEXT_IS_GOOD(pa_context_get_state(context)) && PA_STREAM_IS_GOOD(pa_stream_get_state(stream));
    }

    // Waits for the server's next message; false once the connection is gone.
    bool wait() { return pa_mainloop_iterate(loop, 1, nullptr) >= 0; }
};

class PulseAudioStream final : public AudioStream {
public:
    explicit PulseAudioStream(std::unique_ptr<Connection> connection) : m_connection(std::move(connection)) {}

    std::expected<std::vector<std::uint8_t>, std::string> read_chunk() override {
        Connection& c = *m_connection;
        std::vector<std::uint8_t> chunk;
        chunk.reserve(k_chunk_bytes);
        auto from_rest = m_rest.begin() + static_cast<std::ptrdiff_t>(std::min(m_rest.size(), k_chunk_bytes));
        chunk.assign(m_rest.begin(), from_rest);
        m_rest.erase(m_rest.begin(), from_rest);
        while (chunk.size() < k_chunk_bytes) {
            if (!c.good())
                return std::unexpected(k_read_failed + c.failure());
            const void* data = nullptr;
            std::size_t length = 0;
            if (pa_stream_peek(c.stream, &data, &length) < 0)
                return std::unexpected(k_read_failed + c.failure());
            if (length == 0) {
                if (!c.wait())
                    return std::unexpected(k_read_failed + c.failure());
                continue;
            }
            // Copied and handed back at once, the part beyond this chunk included: the library
            // waits for every fragment it has lent out before it lets go of a lost server, and a
            // fragment kept between reads would make it wait for ever.
            if (data) {
                const auto* bytes = static_cast<const std::uint8_t*>(data);
                std::size_t taken = std::min(length, k_chunk_bytes - chunk.size());
                chunk.insert(chunk.end(), bytes, bytes + taken);
                m_rest.assign(bytes + taken, bytes + length);
            }
            // A fragment without data is a hole in the stream: skipped.
            if (pa_stream_drop(c.stream) < 0)
                return std::unexpected(k_read_failed + c.failure());
        }
        return chunk;
    }

private:
    std::unique_ptr<Connection> m_connection;
    std::vector<std::uint8_t> m_rest;  // what the last fragment held beyond the last chunk
};

}  // namespace

std::expected<std::unique_ptr<AudioStream>, std::string> PulseAudioCapture::open() {
    auto c = std::make_unique<Connection>();
    c->loop = pa_mainloop_new();
    if (!c->loop)
        return std::unexpected(k_connect_failed + error_text(PA_ERR_INTERNAL));
    c->context = pa_context_new(pa_mainloop_get_api(c->loop), k_application_name);
    if (!c->context)
        return std::unexpected(k_connect_failed + error_text(PA_ERR_INTERNAL));
    if (pa_context_connect(c->context, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0)
        return std::unexpected(k_connect_failed + c->failure());
    while (pa_context_get_state(c->context) != PA_CONTEXT_READY) {
        if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(c->context)) || !c->wait())
            return std::unexpected(k_connect_failed + c->failure());
    }

    pa_sample_spec spec{.format = PA_SAMPLE_S16LE, .rate = k_sample_rate, .channels = 1};
    pa_buffer_attr buffer{.maxlength = static_cast<std::uint32_t>(-1),
                          .tlength = static_cast<std::uint32_t>(-1),
                          .prebuf = static_cast<std::uint32_t>(-1),
                          .minreq = static_cast<std::uint32_t>(-1),
                          .fragsize = static_cast<std::uint32_t>(k_chunk_bytes)};
    c->stream = pa_stream_new(c->context, k_stream_name, &spec, nullptr);
    if (!c->stream)
        return std::unexpected(k_connect_failed + c->failure());
    auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_ADJUST_LATENCY |
                                                PA_STREAM_AUTO_TIMING_UPDATE);
    if (pa_stream_connect_record(c->stream, "@DEFAULT_MONITOR@", &buffer, flags) < 0)
        return std::unexpected(k_connect_failed + c->failure());
    while (pa_stream_get_state(c->stream) != PA_STREAM_READY) {
        if (!c->good() || !c->wait())
            return std::unexpected(k_connect_failed + c->failure());
    }
    return std::make_unique<PulseAudioStream>(std::move(c));
}

}  // namespace vireo
