#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/audio_capture.h"
#include "platform/screen_capture.h"

namespace vireo::testing {

// Hands out a prepared picture, or fails; runs a hook while "capturing" so tests can look at the
// windows at that moment.
class FakeScreenCapture final : public ScreenCapture {
public:
    std::expected<Image, std::string> next = std::unexpected(std::string("no picture prepared"));
    std::function<void()> on_capture;
    int captures = 0;

    std::expected<Image, std::string> capture_main_display() override {
        ++captures;
        if (on_capture)
            on_capture();
        return next;
    }
};

// Plays back scripted chunks; after the script, reads fail with `end_error`, or, without one,
// keep returning silence.
class FakeAudioCapture final : public AudioCapture {
public:
    void script(std::deque<std::vector<std::uint8_t>> chunks, std::optional<std::string> end_error = std::nullopt) {
        std::scoped_lock lock(m_mutex);
        m_chunks = std::move(chunks);
        m_end_error = std::move(end_error);
    }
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
        m_released.notify_all();
    }
    int streams_open() const {
        std::scoped_lock lock(m_mutex);
        return m_streams_open;
    }
    int stalled_reads() const {
        std::scoped_lock lock(m_mutex);
        return m_stalled_reads;
    }

    std::expected<std::unique_ptr<AudioStream>, std::string> open() override {
        std::scoped_lock lock(m_mutex);
        ++m_opens;
        if (m_open_error)
            return std::unexpected(*m_open_error);
        return std::make_unique<Stream>(*this);
    }

private:
    class Stream final : public AudioStream {
    public:
        explicit Stream(FakeAudioCapture& owner) : m_owner(owner) { ++m_owner.m_streams_open; }
        ~Stream() override {
            std::scoped_lock lock(m_owner.m_mutex);
            --m_owner.m_streams_open;
        }
        std::expected<std::vector<std::uint8_t>, std::string> read_chunk() override {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            std::unique_lock lock(m_owner.m_mutex);
            if (m_owner.m_stalled) {
                ++m_owner.m_stalled_reads;
                m_owner.m_released.wait(lock, [&] { return !m_owner.m_stalled; });
            }
            if (!m_owner.m_chunks.empty()) {
                auto chunk = std::move(m_owner.m_chunks.front());
                m_owner.m_chunks.pop_front();
                return chunk;
            }
            if (m_owner.m_end_error)
                return std::unexpected(*m_owner.m_end_error);
            return std::vector<std::uint8_t>(320, 0);
        }

    private:
        FakeAudioCapture& m_owner;
    };

    mutable std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_stalled = false;
    int m_stalled_reads = 0;
    int m_streams_open = 0;
    std::deque<std::vector<std::uint8_t>> m_chunks;
    std::optional<std::string> m_end_error;
    std::optional<std::string> m_open_error;
    int m_opens = 0;
};

}  // namespace vireo::testing
