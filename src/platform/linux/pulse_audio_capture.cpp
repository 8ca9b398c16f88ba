#include "platform/linux/pulse_audio_capture.h"

#include <pulse/error.h>
#include <pulse/simple.h>

namespace vireo {
namespace {

constexpr char k_connect_failed[] = "无法采集系统播放的声音：";
constexpr char k_read_failed[] = "系统音频采集已中断：";
constexpr char k_application_name[] = "Vireo AI";

constexpr std::uint32_t k_sample_rate = 16000;
// 100 ms of 16-bit mono samples. The server is asked for fragments of this size, or it would
// deliver seconds at once.
constexpr std::size_t k_chunk_bytes = std::size_t{k_sample_rate} / 10 * 2;

struct SimpleDeleter {
    void operator()(pa_simple* stream) const { pa_simple_free(stream); }
};

class PulseAudioStream final : public AudioStream {
public:
    explicit PulseAudioStream(pa_simple* stream) : m_stream(stream) {}

    std::expected<std::vector<std::uint8_t>, std::string> read_chunk() override {
        std::vector<std::uint8_t> chunk(k_chunk_bytes);
        int error = 0;
        if (pa_simple_read(m_stream.get(), chunk.data(), chunk.size(), &error) < 0)
            return std::unexpected(k_read_failed + std::string(pa_strerror(error)));
        return chunk;
    }

private:
    std::unique_ptr<pa_simple, SimpleDeleter> m_stream;
};

}  // namespace

std::expected<std::unique_ptr<AudioStream>, std::string> PulseAudioCapture::open() {
    pa_sample_spec spec{.format = PA_SAMPLE_S16LE, .rate = k_sample_rate, .channels = 1};
    pa_buffer_attr buffer{.maxlength = static_cast<std::uint32_t>(-1),
                          .tlength = static_cast<std::uint32_t>(-1),
                          .prebuf = static_cast<std::uint32_t>(-1),
                          .minreq = static_cast<std::uint32_t>(-1),
                          .fragsize = static_cast<std::uint32_t>(k_chunk_bytes)};
    int error = 0;
    pa_simple* stream = pa_simple_new(nullptr, k_application_name, PA_STREAM_RECORD, "@DEFAULT_MONITOR@",
                                      "system audio for interview practice", &spec, nullptr, &buffer, &error);
    if (!stream)
        return std::unexpected(k_connect_failed + std::string(pa_strerror(error)));
    return std::make_unique<PulseAudioStream>(stream);
}

}  // namespace vireo
