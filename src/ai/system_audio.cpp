#include "ai/system_audio.h"

#include <pthread.h>

#include <algorithm>
#include <system_error>

#include "util/base64.h"
#include "util/json.h"

namespace vireo {
namespace {

constexpr char k_state_unusable[] = "系统音频线程状态不可用。";
constexpr char k_start_failed[] = "无法启动系统音频线程：";
constexpr char k_crashed[] = "系统音频线程异常结束。";
constexpr char k_stuck[] = "系统音频线程没有及时结束，已让它在后台自行退出。";

// Linux keeps 15 bytes of a thread's name.
constexpr char k_thread_name[] = "ostra-system-audio";
constexpr std::size_t k_thread_name_limit = 15;

const char* source_name(AudioSource source) {
    return source == AudioSource::microphone ? "microphone" : "system";
}

// The capture has ended.
void report(Shell& shell, const std::string& message) {
    (void)shell.emit(k_audio_error_event, Json{{"message", message}});
}

// Only the microphone is lost; the pages keep listening to the system's playback.
void report_microphone(Shell& shell, const std::optional<std::string>& failure) {
    if (failure)
        (void)shell.emit(k_audio_error_event,
                         Json{{"message", *failure}, {"source", source_name(AudioSource::microphone)}});
}

void capture_loop(Shell& shell, AudioCapture& capture, AudioSources sources, std::atomic<bool>& running,
                  const AudioWorkerSignals& signals) {
    auto wanted = [&] { return !signals.abandoned.load() && running.load(); };
    auto stream = capture.open(sources);
    if (!stream) {
        if (!signals.abandoned.load())
            report(shell, stream.error());
        return;
    }
    if (sources.microphone)
        report_microphone(shell, (*stream)->take_microphone_failure());
    while (wanted()) {
        auto chunk = (*stream)->read_chunk();
        // A chunk that was recorded while the capture was being stopped is not wanted any more.
        if (!wanted())
            return;
        if (!chunk) {
            report(shell, chunk.error());
            return;
        }
        (void)shell.emit(k_audio_chunk_event,
                         Json{{"pcmBase64", base64_encode(chunk->bytes)}, {"source", source_name(chunk->source)}});
        if (sources.microphone)
            report_microphone(shell, (*stream)->take_microphone_failure());
    }
}

void capture_thread(Shell& shell, AudioCapture& capture, AudioSources sources, std::atomic<bool>& running,
                    const std::shared_ptr<AudioWorkerSignals>& signals) {
    try {
        capture_loop(shell, capture, sources, running, *signals);
    } catch (...) {
        signals->crashed.store(true);
    }
    // A thread given up on must not end the capture that a later start began.
    if (!signals->abandoned.load())
        running.store(false);
    std::scoped_lock lock(signals->mutex);
    signals->finished = true;
    signals->changed.notify_all();
}

// Waits a bounded time for a capture thread to end, so that a sound server that stalls a read
// never freezes the main thread. A thread that does not end in time is left to end by itself.
bool finish(AudioWorker& worker) {
    if (!worker.thread.joinable())
        return true;
    bool finished = false;
    {
        std::unique_lock lock(worker.signals->mutex);
        finished =
            worker.signals->changed.wait_for(lock, k_audio_thread_wait, [&] { return worker.signals->finished; });
    }
    if (finished) {
        worker.thread.join();
        return true;
    }
    worker.signals->abandoned.store(true);
    worker.thread.detach();
    return false;
}

}  // namespace

std::expected<void, std::string> start_system_audio_capture(Shell& shell, AudioCapture& capture,
                                                            AudioCaptureState& state, AudioSources sources) {
    if (state.running.exchange(true))
        return {};
    {
        auto slot = state.worker.lock();
        if (!slot)
            return std::unexpected(std::string(k_state_unusable));
        // A previous thread that does not end in time no longer counts: it ends by itself, and
        // the new capture starts all the same.
        if (auto previous = std::exchange(**slot, std::nullopt))
            (void)finish(*previous);
    }
    AudioWorker worker;
    try {
        worker.thread = std::thread(capture_thread, std::ref(shell), std::ref(capture), sources,
                                    std::ref(state.running), worker.signals);
    } catch (const std::system_error& error) {
        state.running.store(false);
        return std::unexpected(k_start_failed + std::string(error.what()));
    }
    // Named by the starter, so the name is in place before anyone can look.
    std::string name(k_thread_name, std::min(sizeof(k_thread_name) - 1, k_thread_name_limit));
    pthread_setname_np(worker.thread.native_handle(), name.c_str());
    auto slot = state.worker.lock();
    if (!slot) {
        // Nobody could ever wait for the thread: let it end on its own.
        state.running.store(false);
        worker.thread.detach();
        return std::unexpected(std::string(k_state_unusable));
    }
    **slot = std::move(worker);
    return {};
}

std::expected<void, std::string> stop_system_audio_capture(AudioCaptureState& state) {
    state.running.store(false);
    auto slot = state.worker.lock();
    if (!slot)
        return std::unexpected(std::string(k_state_unusable));
    auto worker = std::exchange(**slot, std::nullopt);
    if (!worker)
        return {};
    if (!finish(*worker))
        return std::unexpected(std::string(k_stuck));
    if (worker->signals->crashed.load())
        return std::unexpected(std::string(k_crashed));
    return {};
}

}  // namespace vireo
