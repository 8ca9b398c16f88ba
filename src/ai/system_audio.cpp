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

// Linux keeps 15 bytes of a thread's name.
constexpr char k_thread_name[] = "ostra-system-audio";
constexpr std::size_t k_thread_name_limit = 15;

void report(Shell& shell, const std::string& message) {
    (void)shell.emit(k_audio_error_event, Json{{"message", message}});
}

void capture_loop(Shell& shell, AudioCapture& capture, std::atomic<bool>& running) {
    auto stream = capture.open();
    if (!stream) {
        report(shell, stream.error());
        return;
    }
    while (running.load()) {
        auto chunk = (*stream)->read_chunk();
        // A chunk that was recorded while the capture was being stopped is not wanted any more.
        if (!running.load())
            return;
        if (!chunk) {
            report(shell, chunk.error());
            return;
        }
        (void)shell.emit(k_audio_chunk_event, Json{{"pcmBase64", base64_encode(*chunk)}});
    }
}

void capture_thread(Shell& shell, AudioCapture& capture, std::atomic<bool>& running,
                    const std::shared_ptr<std::atomic<bool>>& crashed) {
    try {
        capture_loop(shell, capture, running);
    } catch (...) {
        crashed->store(true);
    }
    running.store(false);
}

}  // namespace

std::expected<void, std::string> start_system_audio_capture(Shell& shell, AudioCapture& capture,
                                                            AudioCaptureState& state) {
    if (state.running.exchange(true))
        return {};
    {
        auto slot = state.worker.lock();
        if (!slot)
            return std::unexpected(std::string(k_state_unusable));
        if (auto previous = std::exchange(**slot, std::nullopt); previous && previous->thread.joinable())
            previous->thread.join();
    }
    AudioWorker worker;
    try {
        worker.thread =
            std::thread(capture_thread, std::ref(shell), std::ref(capture), std::ref(state.running), worker.crashed);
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
    if (worker->thread.joinable())
        worker->thread.join();
    if (worker->crashed->load())
        return std::unexpected(std::string(k_crashed));
    return {};
}

}  // namespace vireo
