#include "platform/linux/pulse_audio_capture.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/operation.h>
#include <pulse/stream.h>
#include <pulse/subscribe.h>

#include <cstring>
#include <utility>

namespace vireo {
namespace {

constexpr char k_connect_failed[] = "无法采集系统播放的声音：";
constexpr char k_read_failed[] = "系统音频采集已中断：";
constexpr char k_no_microphone[] = "没有找到麦克风，本次只识别系统播放的声音。";
constexpr char k_microphone_failed[] = "无法录制麦克风，系统音频监听继续：";
constexpr char k_application_name[] = "Vireo AI";
constexpr char k_system_stream_name[] = "system audio for interview practice";
constexpr char k_microphone_stream_name[] = "microphone for interview practice";
// The server's name for the monitor of whatever output is the default when the stream starts.
constexpr char k_default_monitor[] = "@DEFAULT_MONITOR@";

constexpr std::uint32_t k_sample_rate = 16000;
// 100 ms of 16-bit mono samples. The server is asked for fragments of this size, or it would
// deliver seconds at once.
constexpr std::size_t k_chunk_bytes = std::size_t{k_sample_rate} / 10 * 2;

std::string error_text(int error) {
    const char* text = pa_strerror(error);
    return text ? text : "unknown error";
}

struct OperationRelease {
    void operator()(pa_operation* operation) const { pa_operation_unref(operation); }
};
using OperationPtr = std::unique_ptr<pa_operation, OperationRelease>;

// For an operation whose answer only matters to its callback: the library keeps the operation
// until it is done, so our reference can go at once.
void let_run(pa_operation* operation) {
    if (operation)
        pa_operation_unref(operation);
}

struct StreamRelease {
    void operator()(pa_stream* stream) const {
        pa_stream_disconnect(stream);
        pa_stream_unref(stream);
    }
};
using StreamPtr = std::unique_ptr<pa_stream, StreamRelease>;

// A connection to the sound server, driven by a main loop that only the capture thread runs:
// nothing of the library runs on a thread of its own, so nothing waits for a lock that the capture
// thread holds, and every callback runs inside `wait` or `finish` on that thread.
class Connection {
public:
    Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection() {
        if (m_context) {
            pa_context_disconnect(m_context);
            pa_context_unref(m_context);
        }
        if (m_loop)
            pa_mainloop_free(m_loop);
    }

    // The error is the cause alone.
    std::expected<void, std::string> connect() {
        m_loop = pa_mainloop_new();
        if (!m_loop)
            return std::unexpected(error_text(PA_ERR_INTERNAL));
        m_context = pa_context_new(pa_mainloop_get_api(m_loop), k_application_name);
        if (!m_context)
            return std::unexpected(error_text(PA_ERR_INTERNAL));
        if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0)
            return std::unexpected(failure());
        while (pa_context_get_state(m_context) != PA_CONTEXT_READY) {
            if (!good() || !wait())
                return std::unexpected(failure());
        }
        return {};
    }

    pa_context* context() const { return m_context; }

    // The server's reason for the last failure.
    std::string failure() const { return error_text(m_context ? pa_context_errno(m_context) : PA_ERR_INTERNAL); }

    bool good() const { return PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context)); }

    // Waits for the server's next message; false once the connection is gone.
    bool wait() { return pa_mainloop_iterate(m_loop, 1, nullptr) >= 0; }

    // Runs the loop until the operation's answer is in; false when it could not be sent or the
    // connection broke first.
    bool finish(OperationPtr operation) {
        if (!operation)
            return false;
        while (pa_operation_get_state(operation.get()) == PA_OPERATION_RUNNING) {
            if (!good() || !wait())
                return false;
        }
        return true;
    }

private:
    pa_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
};

bool is_monitor(const pa_source_info& source) {
    return source.monitor_of_sink != PA_INVALID_INDEX;
}

class PulseAudioStream;

// One record stream and what it delivered beyond the chunks handed out so far.
struct Recording {
    PulseAudioStream* owner;
    AudioSource source;
    StreamPtr stream;  // null once the microphone is given up
    std::vector<std::uint8_t> pending;
    // False from the moment the server moves the stream until the new device is known to be of
    // the right kind. The server moves streams by itself (a removed output's monitor stream goes
    // to the default input, which may be a microphone), and what arrives meanwhile must not be
    // passed off as the wrong source: it is handed on as silence.
    bool verified = true;

    bool records_from(const char* device) const {
        const char* current = pa_stream_get_device_name(stream.get());
        return current && device && std::strcmp(current, device) == 0;
    }
};

class PulseAudioStream final : public AudioStream {
public:
    PulseAudioStream() = default;
    PulseAudioStream(const PulseAudioStream&) = delete;
    PulseAudioStream& operator=(const PulseAudioStream&) = delete;

    // The error is a complete user text.
    std::expected<void, std::string> open(AudioSources sources) {
        if (auto connected = m_connection.connect(); !connected)
            return std::unexpected(k_connect_failed + connected.error());
        // Subscribed before any stream starts: the server handles a client's requests in order, so a
        // default changed before a stream's start is already the one it starts on, and one changed
        // later is announced.
        pa_context_set_subscribe_callback(
            m_connection.context(),
            [](pa_context*, pa_subscription_event_type_t event, std::uint32_t, void* self) {
                if ((event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) == PA_SUBSCRIPTION_EVENT_SERVER)
                    static_cast<PulseAudioStream*>(self)->on_server_changed();
            },
            this);
        let_run(pa_context_subscribe(m_connection.context(), PA_SUBSCRIPTION_MASK_SERVER, nullptr, nullptr));

        if (auto started = start(m_system, k_default_monitor); !started)
            return std::unexpected(k_connect_failed + started.error());
        if (sources.microphone) {
            if (auto opened = open_microphone(); !opened)
                return std::unexpected(k_connect_failed + opened.error());
        }
        // A default that changed while the streams were starting is caught up with here; later
        // changes are announced.
        m_following = true;
        follow_defaults();
        return {};
    }

    std::expected<AudioChunk, std::string> read_chunk() override {
        for (;;) {
            if (!collect())
                return std::unexpected(k_read_failed + m_connection.failure());
            if (auto chunk = next_full_chunk())
                return std::move(*chunk);
            if (!m_connection.wait())
                return std::unexpected(k_read_failed + m_connection.failure());
        }
    }

    std::optional<std::string> take_microphone_failure() override { return std::exchange(m_microphone_failure, {}); }

private:
    // Starts recording `device` into `recording`; the error is the cause alone.
    std::expected<void, std::string> start(Recording& recording, const char* device) {
        pa_sample_spec spec{.format = PA_SAMPLE_S16LE, .rate = k_sample_rate, .channels = 1};
        pa_buffer_attr buffer{.maxlength = static_cast<std::uint32_t>(-1),
                              .tlength = static_cast<std::uint32_t>(-1),
                              .prebuf = static_cast<std::uint32_t>(-1),
                              .minreq = static_cast<std::uint32_t>(-1),
                              .fragsize = static_cast<std::uint32_t>(k_chunk_bytes)};
        const char* name = recording.source == AudioSource::system ? k_system_stream_name : k_microphone_stream_name;
        recording.stream.reset(pa_stream_new(m_connection.context(), name, &spec, nullptr));
        if (!recording.stream)
            return std::unexpected(m_connection.failure());
        pa_stream_set_moved_callback(
            recording.stream.get(),
            [](pa_stream*, void* moved) {
                auto& recording = *static_cast<Recording*>(moved);
                recording.owner->on_moved(recording);
            },
            &recording);
        auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_ADJUST_LATENCY |
                                                    PA_STREAM_AUTO_TIMING_UPDATE);
        if (pa_stream_connect_record(recording.stream.get(), device, &buffer, flags) < 0)
            return std::unexpected(m_connection.failure());
        for (;;) {
            // The microphone is given up at once when the server moves it onto a monitor, even
            // while it starts.
            if (!recording.stream)
                return std::unexpected(error_text(PA_ERR_NOENTITY));
            auto state = pa_stream_get_state(recording.stream.get());
            if (state == PA_STREAM_READY)
                return {};
            if (!PA_STREAM_IS_GOOD(state) || !m_connection.good() || !m_connection.wait())
                return std::unexpected(m_connection.failure());
        }
    }

    // Starts recording the default input unless it is a monitor, which the server offers when
    // there is no real input. A microphone that cannot be had is told through
    // `take_microphone_failure`; the error is for a lost connection alone.
    std::expected<void, std::string> open_microphone() {
        std::optional<std::string> default_source;
        bool answered = m_connection.finish(OperationPtr(pa_context_get_server_info(
            m_connection.context(),
            [](pa_context*, const pa_server_info* server, void* name) {
                if (server && server->default_source_name)
                    *static_cast<std::optional<std::string>*>(name) = server->default_source_name;
            },
            &default_source)));
        if (answered && default_source) {
            struct Found {
                bool source = false;
                bool monitor = false;
            } found;
            answered = m_connection.finish(OperationPtr(pa_context_get_source_info_by_name(
                m_connection.context(), default_source->c_str(),
                [](pa_context*, const pa_source_info* source, int end, void* result) {
                    if (end == 0 && source)
                        *static_cast<Found*>(result) = {.source = true, .monitor = is_monitor(*source)};
                },
                &found)));
            if (answered && found.source && !found.monitor) {
                if (auto started = start(m_microphone, default_source->c_str()); !started) {
                    m_microphone.stream.reset();
                    if (!m_microphone_failure)
                        m_microphone_failure = k_microphone_failed + started.error();
                }
                return m_connection.good() ? std::expected<void, std::string>{}
                                           : std::unexpected(m_connection.failure());
            }
        }
        if (!m_connection.good())
            return std::unexpected(m_connection.failure());
        m_microphone_failure = answered ? std::string(k_no_microphone) : k_microphone_failed + m_connection.failure();
        return {};
    }

    // Copies what the server has delivered so far into the recordings' pending bytes. False when
    // the system's recording is lost; a lost microphone is given up and the system goes on.
    bool collect() {
        if (!m_connection.good() || !PA_STREAM_IS_GOOD(pa_stream_get_state(m_system.stream.get())) || !pull(m_system))
            return false;
        if (m_microphone.stream &&
            (!PA_STREAM_IS_GOOD(pa_stream_get_state(m_microphone.stream.get())) || !pull(m_microphone)))
            give_up_microphone(k_microphone_failed + m_connection.failure());
        return true;
    }

    static bool pull(Recording& recording) {
        for (;;) {
            const void* data = nullptr;
            std::size_t length = 0;
            if (pa_stream_peek(recording.stream.get(), &data, &length) < 0)
                return false;
            if (length == 0)
                return true;
            // Copied and handed back at once, all of it: the library waits for every fragment it
            // has lent out before it lets go of a lost server, and a fragment kept between reads
            // would make it wait for ever.
            if (data) {
                const auto* bytes = static_cast<const std::uint8_t*>(data);
                if (recording.verified)
                    recording.pending.insert(recording.pending.end(), bytes, bytes + length);
                else
                    recording.pending.resize(recording.pending.size() + length, 0);
            }
            // A fragment without data is a hole in the stream: skipped.
            if (pa_stream_drop(recording.stream.get()) < 0)
                return false;
        }
    }

    // The next chunk of whichever source has one, the source served less recently first, so that
    // neither starves the other when the reader falls behind.
    std::optional<AudioChunk> next_full_chunk() {
        Recording* first = m_last_served == AudioSource::system ? &m_microphone : &m_system;
        Recording* second = first == &m_system ? &m_microphone : &m_system;
        for (Recording* recording : {first, second}) {
            if (recording->pending.size() < k_chunk_bytes)
                continue;
            auto end = recording->pending.begin() + static_cast<std::ptrdiff_t>(k_chunk_bytes);
            AudioChunk chunk{recording->source, std::vector<std::uint8_t>(recording->pending.begin(), end)};
            recording->pending.erase(recording->pending.begin(), end);
            m_last_served = recording->source;
            return chunk;
        }
        return std::nullopt;
    }

    void give_up_microphone(std::string why) {
        if (!m_microphone.stream)
            return;
        m_microphone.stream.reset();
        m_microphone.pending.clear();
        m_microphone_failure = std::move(why);
    }

    void on_server_changed() {
        if (m_following)
            follow_defaults();
    }

    // Asks for the current defaults; each recording that is elsewhere is moved to its default.
    void follow_defaults() {
        let_run(pa_context_get_server_info(
            m_connection.context(),
            [](pa_context*, const pa_server_info* server, void* self) {
                if (server)
                    static_cast<PulseAudioStream*>(self)->on_defaults(*server);
            },
            this));
    }

    void on_defaults(const pa_server_info& server) {
        pa_context* context = m_connection.context();
        if (server.default_sink_name) {
            let_run(pa_context_get_sink_info_by_name(
                context, server.default_sink_name,
                [](pa_context*, const pa_sink_info* sink, int end, void* self) {
                    if (end == 0 && sink)
                        static_cast<PulseAudioStream*>(self)->on_default_sink(*sink);
                },
                this));
        }
        if (!m_microphone.stream || m_microphone.records_from(server.default_source_name))
            return;
        if (!server.default_source_name) {
            give_up_microphone(k_no_microphone);
            return;
        }
        // A default input that is gone by the time it is looked up was replaced, which is
        // announced in turn.
        let_run(pa_context_get_source_info_by_name(
            context, server.default_source_name,
            [](pa_context*, const pa_source_info* source, int end, void* self) {
                if (end == 0 && source)
                    static_cast<PulseAudioStream*>(self)->on_default_source(*source);
            },
            this));
    }

    void on_default_sink(const pa_sink_info& sink) {
        if (m_system.stream && sink.monitor_source_name && !m_system.records_from(sink.monitor_source_name))
            move(m_system, sink.monitor_source_name);
    }

    void on_default_source(const pa_source_info& source) {
        if (!m_microphone.stream || m_microphone.records_from(source.name))
            return;
        if (is_monitor(source))
            give_up_microphone(k_no_microphone);
        else
            move(m_microphone, source.name);
    }

    // The move is announced like any other; `on_moved` then checks where the stream ended up.
    void move(const Recording& recording, const char* device) {
        let_run(pa_context_move_source_output_by_name(
            m_connection.context(), pa_stream_get_index(recording.stream.get()), device, nullptr, nullptr));
    }

    void on_moved(Recording& recording) {
        recording.verified = false;
        const char* device = pa_stream_get_device_name(recording.stream.get());
        if (!device) {
            on_wrong_device(recording);
            return;
        }
        let_run(pa_context_get_source_info_by_name(
            m_connection.context(), device,
            [](pa_context*, const pa_source_info* source, int end, void* checked) {
                // A device gone by the time it is looked up makes the server move or end the
                // stream once more.
                auto& recording = *static_cast<Recording*>(checked);
                if (end == 0 && source)
                    recording.owner->on_device_checked(recording, *source);
            },
            &recording));
    }

    void on_device_checked(Recording& recording, const pa_source_info& source) {
        // A stream moved again since is checked by the answer about its newer device.
        if (!recording.stream || !recording.records_from(source.name))
            return;
        if (is_monitor(source) == (recording.source == AudioSource::system))
            recording.verified = true;
        else
            on_wrong_device(recording);
    }

    void on_wrong_device(Recording& recording) {
        if (recording.source == AudioSource::microphone) {
            give_up_microphone(k_no_microphone);
            return;
        }
        // Back onto the default output's monitor, a move that is checked in turn.
        if (recording.stream)
            follow_defaults();
    }

    // Declared first, so that it outlives the streams on it.
    Connection m_connection;
    Recording m_system{.owner = this, .source = AudioSource::system};
    Recording m_microphone{.owner = this, .source = AudioSource::microphone};
    AudioSource m_last_served = AudioSource::microphone;
    std::optional<std::string> m_microphone_failure;
    bool m_following = false;
};

}  // namespace

std::expected<std::unique_ptr<AudioStream>, std::string> PulseAudioCapture::open(AudioSources sources) {
    auto stream = std::make_unique<PulseAudioStream>();
    if (auto opened = stream->open(sources); !opened)
        return std::unexpected(opened.error());
    return stream;
}

}  // namespace vireo
