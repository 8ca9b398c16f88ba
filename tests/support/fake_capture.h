/*
 * Stands in for the screen, text recognition and audio devices, returning results that a test sets
 * beforehand and recording what was asked for. The screen fake keeps its state in plain public
 * fields without a lock, while the other two take a mutex in their methods. An audio stream holds
 * only a reference to the capture that opened it and draws on that capture's single chunk queue,
 * error settings and stall flag, so the capture must outlive its streams. Scripts and failures may
 * be changed while a stream is being read.
 */
#pragma once

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "platform/audio_capture.h"
#include "platform/screen_capture.h"
#include "platform/text_recognition.h"

namespace vireo::testing {

// Lists prepared monitors and hands out a prepared picture, or fails; runs a hook while
// "capturing" so tests can look at the windows at that moment.
class FakeScreenCapture final : public ScreenCapture {
public:
    std::expected<std::vector<DisplayMonitor>, std::string> monitor_list =
        std::vector<DisplayMonitor>{{.name = "FAKE-1", .width = 1920, .height = 1080, .primary = true}};
    std::expected<Image, std::string> next = std::unexpected(std::string("no picture prepared"));
    std::function<void()> on_capture;
    int captures = 0;
    std::vector<DisplayMonitor> captured;

    std::expected<std::vector<DisplayMonitor>, std::string> monitors() override { return monitor_list; }
    // The call is counted and the monitor recorded before the hook runs, so the hook already sees
    // this capture. `next` is read after the hook, which may therefore still replace the picture
    // or error returned here.
    std::expected<Image, std::string> capture_monitor(const DisplayMonitor& monitor) override {
        ++captures;
        captured.push_back(monitor);
        if (on_capture)
            on_capture();
        return next;
    }
};

// Reads prepared texts, one per screen in turn (the last again once they run out), or fails;
// notes the size of every screen it was given.
class FakeTextRecognition final : public TextRecognition {
public:
    // Must keep at least one entry: with none, the index in `recognize` wraps around and `at`
    // throws.
    std::vector<std::expected<std::string, std::string>> texts{std::string()};
    std::vector<std::pair<int, int>> screens;

    std::expected<std::string, std::string> recognize(const Image& screen) override {
        std::scoped_lock lock(m_mutex);
        screens.emplace_back(screen.width, screen.height);
        // The screen just added makes the count one-based, hence the -1. With two texts, the first
        // screen gets index 0, the second 1, and the third min(3, 2) - 1 = 1 again.
        return texts.at(std::min(screens.size(), texts.size()) - 1);
    }

private:
    std::mutex m_mutex;
};

// Plays back scripted chunks; after the script, reads fail with `end_error`, or, without one,
// keep returning silence of the system source.
class FakeAudioCapture final : public AudioCapture {
public:
    void script(std::deque<std::vector<std::uint8_t>> chunks, std::optional<std::string> end_error = std::nullopt) {
        std::deque<AudioChunk> system;
        for (auto& bytes : chunks)
            system.push_back({AudioSource::system, std::move(bytes)});
        // The lock is taken inside `script_sources`; holding it here as well would deadlock, as
        // the mutex is not recursive.
        script_sources(std::move(system), std::move(end_error));
    }
    // Replaces the unread chunks and the end error together, so leaving out `end_error` clears an
    // earlier one. Open streams go on with the new script, and their read counts are kept.
    void script_sources(std::deque<AudioChunk> chunks, std::optional<std::string> end_error = std::nullopt) {
        std::scoped_lock lock(m_mutex);
        m_chunks = std::move(chunks);
        m_end_error = std::move(end_error);
    }
    // The microphone's failure, told once after the chunk at `after_chunk` (0: right after opening).
    void fail_microphone(std::string failure, std::size_t after_chunk = 0) {
        std::scoped_lock lock(m_mutex);
        m_microphone_failure = std::move(failure);
        m_microphone_fails_after = after_chunk;
    }
    AudioSources last_sources() const {
        std::scoped_lock lock(m_mutex);
        return m_last_sources;
    }
    // The error applies to every later `open` until it is cleared with `std::nullopt`; streams
    // already open are unaffected.
    void fail_open(std::optional<std::string> error) {
        std::scoped_lock lock(m_mutex);
        m_open_error = std::move(error);
    }
    int opens() const {
        std::scoped_lock lock(m_mutex);
        return m_opens;
    }
    // Plays a sound server that stops answering: reads block until `release`.
    void stall() {
        std::scoped_lock lock(m_mutex);
        m_stalled = true;
    }
    void release() {
        {
            std::scoped_lock lock(m_mutex);
            m_stalled = false;
        }
        // Several streams may be blocked at once, so all are woken.
        m_released.notify_all();
    }
    int streams_open() const {
        std::scoped_lock lock(m_mutex);
        return m_streams_open;
    }
    // A running total of reads that met a stall, not lowered on release. A test can wait for it to
    // rise to know that a reader is blocked.
    int stalled_reads() const {
        std::scoped_lock lock(m_mutex);
        return m_stalled_reads;
    }

    std::expected<std::unique_ptr<AudioStream>, std::string> open(AudioSources sources) override {
        std::scoped_lock lock(m_mutex);
        // Failed attempts count too, and their sources are recorded.
        ++m_opens;
        m_last_sources = sources;
        if (m_open_error)
            return std::unexpected(*m_open_error);
        return std::make_unique<Stream>(*this);
    }

private:
    class Stream final : public AudioStream {
    public:
        // Runs inside `open`, which already holds the mutex; locking here would deadlock.
        explicit Stream(FakeAudioCapture& owner) : m_owner(owner) { ++m_owner.m_streams_open; }
        ~Stream() override {
            std::scoped_lock lock(m_owner.m_mutex);
            --m_owner.m_streams_open;
        }
        std::expected<AudioChunk, std::string> read_chunk() override {
            // Sleeps before locking, so that a reader looping over endless silence neither spins
            // nor keeps the test's own calls waiting.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            std::unique_lock lock(m_owner.m_mutex);
            if (m_owner.m_stalled) {
                ++m_owner.m_stalled_reads;
                // Waiting gives up the mutex, which lets `release` and the other methods run
                // meanwhile.
                m_owner.m_released.wait(lock, [&] { return !m_owner.m_stalled; });
            }
            // Counted after any stall, so a blocked read does not bring the microphone failure
            // closer. Silent and failing reads count as well.
            ++m_reads;
            if (!m_owner.m_chunks.empty()) {
                auto chunk = std::move(m_owner.m_chunks.front());
                m_owner.m_chunks.pop_front();
                return chunk;
            }
            if (m_owner.m_end_error)
                return std::unexpected(*m_owner.m_end_error);
            return AudioChunk{AudioSource::system, std::vector<std::uint8_t>(320, 0)};
        }

        std::optional<std::string> take_microphone_failure() override {
            std::scoped_lock lock(m_owner.m_mutex);
            // With `after_chunk` at 2, nothing is told while `m_reads` is 0 or 1; once the second
            // read is done, the failure is due. The sources checked are those of the latest
            // `open`, even if another stream asks.
            if (!m_owner.m_last_sources.microphone || m_reads < m_owner.m_microphone_fails_after)
                return std::nullopt;
            // Taking the failure empties it for all streams, so it is told only once.
            return std::exchange(m_owner.m_microphone_failure, std::nullopt);
        }

    private:
        FakeAudioCapture& m_owner;
        // Belongs to one stream: a newly opened one counts from zero again, though the chunk queue
        // continues where it was.
        std::size_t m_reads = 0;
    };

    mutable std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_stalled = false;
    int m_stalled_reads = 0;
    int m_streams_open = 0;
    std::deque<AudioChunk> m_chunks;
    std::optional<std::string> m_microphone_failure;
    std::size_t m_microphone_fails_after = 0;
    AudioSources m_last_sources;
    std::optional<std::string> m_end_error;
    std::optional<std::string> m_open_error;
    int m_opens = 0;
};

}  // namespace vireo::testing
