/*
 * Runs the system audio capture against a scripted fake device and checks which events reach the
 * shell. A test sets up the device and starts the capture; a worker thread then sends what it
 * reads as "system-audio-chunk" events, or a failure as "system-audio-error". The shell, the
 * device and the AudioCaptureState are shared with that thread, so the tests poll with wait_until
 * before they look at results. Stopping ends the worker, and a thread that hangs or dies from an
 * exception is reported there.
 */
#include "ai/system_audio.h"

#include <chrono>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../support/expected_text.h"
#include "../support/fake_capture.h"
#include "../support/wait.h"
#include "shell/fake_shell.h"
#include "util/base64.h"

namespace vireo {
namespace {

using namespace std::chrono_literals;

class SystemAudio : public ::testing::Test {
protected:
    // A destructor body runs before the members are destroyed, so the worker is told to stop while
    // the shell and the capture it uses still exist. Tests that already stopped reach this as a
    // repeated stop, and the result is dropped.
    ~SystemAudio() override { (void)stop_system_audio_capture(state); }

    std::expected<void, std::string> start() { return start_system_audio_capture(shell, capture, state); }

    std::vector<Json> events_named(const std::string& name) const {
        std::vector<Json> found;
        for (const auto& [event, payload] : shell.events()) {
            if (event == name)
                found.push_back(payload);
        }
        return found;
    }

    // Members go in reverse order: the state first, then the capture and the shell that the worker
    // was given.
    FakeShell shell;
    testing::FakeAudioCapture capture;
    AudioCaptureState state;
};

TEST_F(SystemAudio, ChunksAreBroadcastAsBase64WhileRunning) {
    // The script holds two chunks while the wait below asks for three, so the fake has to go on
    // delivering after its script is used up.
    capture.script({{1, 0, 2, 0}, {3, 0}});
    ASSERT_TRUE(start());
    EXPECT_TRUE(state.running.load());
    ASSERT_TRUE(testing::wait_until([&] { return events_named("system-audio-chunk").size() >= 3; }));
    auto chunks = events_named("system-audio-chunk");
    EXPECT_EQ(chunks[0],
              Json({{"pcmBase64", base64_encode(std::vector<std::uint8_t>{1, 0, 2, 0})}, {"source", "system"}}));
    // The bytes 3, 0 are the bits 000000 110000 0000, which Base64 writes as A, w, A and one
    // padding sign.
    EXPECT_EQ(chunks[1], Json({{"pcmBase64", "AwA="}, {"source", "system"}}));
    EXPECT_FALSE(capture.last_sources().microphone) << "no microphone unless asked";
    ASSERT_TRUE(stop_system_audio_capture(state));
    EXPECT_FALSE(state.running.load());
    // Counted after stop has returned, so a chunk sent any later makes the second count larger.
    auto after_stop = shell.events().size();
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(shell.events().size(), after_stop) << "nothing is sent once stopped";
    EXPECT_TRUE(events_named("system-audio-error").empty());
}

TEST_F(SystemAudio, ASecondStartWhileRunningDoesNothing) {
    ASSERT_TRUE(start());
    ASSERT_TRUE(start());
    ASSERT_TRUE(testing::wait_until([&] { return capture.opens() == 1; }));
    // Gives a wrongly started second worker time to open the device; checked at once, the count
    // could still be 1 by luck.
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(capture.opens(), 1);
}

TEST_F(SystemAudio, WithoutASoundServerTheErrorArrivesAndRunningEnds) {
    capture.fail_open("无法采集系统播放的声音：Connection refused");
    // Start succeeds although the device cannot be opened, because that failure comes later as an
    // event.
    ASSERT_TRUE(start());
    ASSERT_TRUE(testing::wait_until([&] { return !state.running.load(); }));
    // There is no further wait here, so the worker must send its error before it clears running.
    EXPECT_THAT(events_named("system-audio-error"),
                ::testing::ElementsAre(Json{{"message", "无法采集系统播放的声音：Connection refused"}}));
    // A later start tries again and reports again.
    ASSERT_TRUE(start());
    // The shell keeps the first error, so the second attempt brings the count to 2. Failed opens
    // count in opens() too.
    ASSERT_TRUE(testing::wait_until([&] { return events_named("system-audio-error").size() == 2; }));
    EXPECT_EQ(capture.opens(), 2);
}

TEST_F(SystemAudio, ALostServerStopsTheCaptureWithAnError) {
    // The second argument is the error that the read gives once the single scripted chunk is
    // delivered.
    capture.script({{1, 1}}, "系统音频采集已中断：Connection terminated");
    ASSERT_TRUE(start());
    ASSERT_TRUE(testing::wait_until([&] { return !state.running.load(); }));
    EXPECT_EQ(events_named("system-audio-chunk").size(), 1u);
    EXPECT_EQ(events_named("system-audio-error").at(0)["message"], "系统音频采集已中断：Connection terminated");
    // The worker ended by itself and has already told its error as an event, so stop has nothing
    // left to report.
    EXPECT_TRUE(stop_system_audio_capture(state));
}

TEST_F(SystemAudio, StopWithoutStartIsFine) {
    EXPECT_TRUE(stop_system_audio_capture(state));
    EXPECT_TRUE(stop_system_audio_capture(state));
}

TEST_F(SystemAudio, StartAfterStopRunsAFreshThread) {
    ASSERT_TRUE(start());
    ASSERT_TRUE(stop_system_audio_capture(state));
    ASSERT_TRUE(start());
    EXPECT_TRUE(state.running.load());
    // The count covers both runs: the first worker has to open the device even though stop follows
    // its start directly.
    EXPECT_TRUE(testing::wait_until([&] { return capture.opens() == 2; }));
}

TEST_F(SystemAudio, TheThreadCarriesItsName) {
    std::string name;
    capture.script({});
    ASSERT_TRUE(start());
    {
        // The lock is held while the thread handle is in use, and the name is copied out for the
        // check after the block.
        auto slot = state.worker.lock();
        ASSERT_TRUE(slot && **slot);
        char buffer[32] = {};
        pthread_getname_np((**slot)->thread.native_handle(), buffer, sizeof buffer);
        name = buffer;
    }
    // Linux limits a thread name to 15 characters and a terminating null; this one uses all 15.
    EXPECT_EQ(name, "ostra-system-au");
}

// A sound server that stops answering mid-read must not hold the window that asked to stop: stop
// returns within its bound and says so, a new start runs a fresh capture, and the stalled thread,
// once its read returns, ends without a word and without touching the new capture.
TEST_F(SystemAudio, AStalledReadDoesNotHoldStopOrTheNextStart) {
    capture.script({});
    capture.stall();
    ASSERT_TRUE(start());
    // Stop is called once the read is known to hang, otherwise it could meet a thread that still
    // ends in time.
    ASSERT_TRUE(testing::wait_until([&] { return capture.stalled_reads() == 1; }));
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(error_of(stop_system_audio_capture(state)), "系统音频线程没有及时结束，已让它在后台自行退出。");
    // The extra 5 s are slack for a slow machine on top of the bound that stop keeps.
    EXPECT_LT(std::chrono::steady_clock::now() - started, k_audio_thread_wait + 5s);
    EXPECT_FALSE(state.running.load());

    ASSERT_TRUE(start());
    // Both reads hang now, so release() lets the old thread wake while the new capture is running.
    ASSERT_TRUE(testing::wait_until([&] { return capture.stalled_reads() == 2; }));
    capture.release();
    ASSERT_TRUE(testing::wait_until([&] { return events_named("system-audio-chunk").size() >= 3; }));
    EXPECT_TRUE(state.running.load()) << "the stalled thread left the new capture alone";
    EXPECT_TRUE(events_named("system-audio-error").empty());
    ASSERT_TRUE(stop_system_audio_capture(state));
    // The first thread was only released above; it must have ended before the fixture goes.
    EXPECT_TRUE(testing::wait_until([&] { return capture.streams_open() == 0; }));
}

// Throws instead of returning an error, so the exception leaves open() on the worker thread and
// the normal path to an error event is not taken.
class ThrowingCapture final : public AudioCapture {
public:
    std::expected<std::unique_ptr<AudioStream>, std::string> open(AudioSources) override {
        throw std::runtime_error("boom");
    }
};

TEST_F(SystemAudio, AThreadThatFailsUnexpectedlyIsReportedByStop) {
    ThrowingCapture throwing;
    ASSERT_TRUE(start_system_audio_capture(shell, throwing, state));
    ASSERT_TRUE(testing::wait_until([&] { return !state.running.load(); }));
    EXPECT_EQ(error_of(stop_system_audio_capture(state)), "系统音频线程异常结束。");
    // The first stop takes the failure with it; the second finds nothing to report.
    EXPECT_TRUE(stop_system_audio_capture(state));
}

TEST_F(SystemAudio, WithTheMicrophoneEachChunkNamesItsSource) {
    capture.script_sources(
        {{AudioSource::system, {1, 0}}, {AudioSource::microphone, {2, 0}}, {AudioSource::system, {3, 0}}});
    ASSERT_TRUE(start_system_audio_capture(shell, capture, state, AudioSources{.microphone = true}));
    ASSERT_TRUE(testing::wait_until([&] { return events_named("system-audio-chunk").size() >= 3; }));
    EXPECT_TRUE(capture.last_sources().microphone);
    auto chunks = events_named("system-audio-chunk");
    EXPECT_EQ(chunks[0].at("source"), "system");
    EXPECT_EQ(chunks[1], Json({{"pcmBase64", "AgA="}, {"source", "microphone"}}));
    EXPECT_EQ(chunks[2].at("source"), "system");
    EXPECT_TRUE(events_named("system-audio-error").empty());
}

// No microphone at the start, or one lost on the way: said once, and the system audio goes on.
TEST_F(SystemAudio, AMicrophoneFailureIsToldOnceAndTheCaptureGoesOn) {
    // With 0 the microphone fails at the start, with 2 after two chunks. Each round has its own
    // shell, capture and state, so events of the first cannot count in the second.
    for (std::size_t after : {0, 2}) {
        FakeShell fresh_shell;
        testing::FakeAudioCapture fresh_capture;
        AudioCaptureState fresh_state;
        fresh_capture.fail_microphone("无法录制麦克风，系统音频监听继续：No such entity", after);
        ASSERT_TRUE(
            start_system_audio_capture(fresh_shell, fresh_capture, fresh_state, AudioSources{.microphone = true}));
        auto chunks = [&] {
            std::size_t count = 0;
            for (const auto& [event, payload] : fresh_shell.events())
                count += event == "system-audio-chunk" ? 1 : 0;
            return count;
        };
        // Asks for 5 and then 7 chunks, so at least five must come after the point of failure.
        ASSERT_TRUE(testing::wait_until([&] { return chunks() >= after + 5; }));
        EXPECT_TRUE(fresh_state.running.load()) << "after chunk " << after;
        std::vector<Json> errors;
        for (const auto& [event, payload] : fresh_shell.events()) {
            if (event == "system-audio-error")
                errors.push_back(payload);
        }
        // The source field sets this error apart from the one that ends the capture, which carries
        // a message alone.
        EXPECT_THAT(errors, ::testing::ElementsAre(Json{{"message", "无法录制麦克风，系统音频监听继续：No such entity"},
                                                        {"source", "microphone"}}))
            << "after chunk " << after;
        ASSERT_TRUE(stop_system_audio_capture(fresh_state));
    }
}

}  // namespace
}  // namespace vireo
