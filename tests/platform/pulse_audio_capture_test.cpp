#include "platform/linux/pulse_audio_capture.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include "../support/wait.h"
#include "ai/system_audio.h"
#include "shell/fake_shell.h"
#include "util/base64.h"

namespace vireo {
namespace {

using namespace std::chrono_literals;

double level(const std::vector<std::uint8_t>& pcm) {
    double sum = 0;
    std::size_t samples = pcm.size() / 2;
    for (std::size_t i = 0; i < samples; ++i) {
        auto sample = static_cast<std::int16_t>(pcm[2 * i] | (pcm[2 * i + 1] << 8));
        sum += static_cast<double>(sample) * sample;
    }
    return samples ? std::sqrt(sum / samples) : 0;
}

// Speech made on the spot and played into the session's default output.
class Speech {
public:
    Speech() {
        m_file = std::filesystem::temp_directory_path() / ("vireo-speech-" + std::to_string(::getpid()) + ".wav");
        std::string make =
            "espeak-ng -v en -s 160 -w '" + m_file.string() + "' 'Please tell me about a project you are proud of.'";
        m_made = std::system(make.c_str()) == 0;
    }
    ~Speech() { std::filesystem::remove(m_file); }
    bool made() const { return m_made; }
    // Plays in the background; the shell returns at once.
    void play() const { (void)std::system(("paplay '" + m_file.string() + "' &").c_str()); }

private:
    std::filesystem::path m_file;
    bool m_made = false;
};

TEST(PulseAudioCapture, RecordsWhatIsPlayedInChunksOfATenthOfASecond) {
    Speech speech;
    ASSERT_TRUE(speech.made());
    PulseAudioCapture capture;
    auto stream = capture.open();
    ASSERT_TRUE(stream) << stream.error();

    // Speech starts once the stream delivers steadily, after a quiet second to compare with; the
    // recording goes on until the speech has been heard and a second of quiet has followed it, however
    // long the player takes to start on a busy machine.
    constexpr std::size_t k_quiet_chunks = 10;
    std::vector<double> levels;
    double quiet = 0;
    double loudest = 0;
    std::size_t quiet_since_speech = 0;
    auto started = std::chrono::steady_clock::now();
    while (quiet_since_speech < k_quiet_chunks && std::chrono::steady_clock::now() - started < 60s) {
        auto chunk = (*stream)->read_chunk();
        ASSERT_TRUE(chunk) << chunk.error();
        ASSERT_EQ(chunk->size(), 3200u);
        levels.push_back(level(*chunk));
        if (levels.size() <= k_quiet_chunks) {
            quiet = std::max(quiet, levels.back());
            if (levels.size() == k_quiet_chunks)
                speech.play();
            continue;
        }
        loudest = std::max(loudest, levels.back());
        bool heard = loudest > 20 * (quiet + 1);
        quiet_since_speech = heard && levels.back() < loudest / 20 ? quiet_since_speech + 1 : 0;
    }
    EXPECT_GT(loudest, 20 * (quiet + 1)) << "the speech is heard";
    EXPECT_EQ(quiet_since_speech, k_quiet_chunks) << "and ends";
}

TEST(PulseAudioCapture, TheCaptureThreadBroadcastsChunksUntilStopped) {
    FakeShell shell;
    PulseAudioCapture capture;
    AudioCaptureState state;
    ASSERT_TRUE(start_system_audio_capture(shell, capture, state));
    // A fresh monitor stream can take seconds to deliver its first chunk.
    EXPECT_TRUE(testing::wait_until([&] { return shell.events().size() >= 5; }));
    auto stop_started = std::chrono::steady_clock::now();
    ASSERT_TRUE(stop_system_audio_capture(state));
    // One chunk is a tenth of a second: a stop that waits for a burst of reads takes seconds more.
    EXPECT_LT(std::chrono::steady_clock::now() - stop_started, 5s) << "the thread ends promptly";
    EXPECT_FALSE(state.running.load());
    auto events = shell.events();
    ASSERT_GE(events.size(), 5u);
    for (const auto& [name, payload] : events) {
        ASSERT_EQ(name, "system-audio-chunk");
        EXPECT_EQ(base64_decode_strict(payload.at("pcmBase64").get<std::string>()).value().size(), 3200u);
    }
}

// The session's PulseAudio server, which the next test kills and starts again as the session did.
class SessionPulseServer {
public:
    static std::filesystem::path pid_file() {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        return std::filesystem::path(runtime ? runtime : "/nonexistent") / "pulse" / "pid";
    }
    static std::optional<pid_t> pid() {
        std::ifstream file(pid_file());
        pid_t pid = 0;
        if (!(file >> pid) || pid <= 0)
            return std::nullopt;
        return pid;
    }
    static bool kill() {
        auto server = pid();
        if (!server || ::kill(*server, SIGKILL) != 0)
            return false;
        // The dead server stays a zombie until its parent reaps it, and a new server refuses to
        // start while the pid file names a process that still exists.
        std::filesystem::remove(pid_file());
        return true;
    }
    static bool start() {
        int started = std::system(
            "pulseaudio --daemonize=yes --exit-idle-time=-1 -n --realtime=no --high-priority=no "
            "--log-target=stderr --load='module-native-protocol-unix auth-anonymous=1' "
            "--load='module-null-sink sink_name=ci_sink' </dev/null >/dev/null 2>&1");
        if (started != 0)
            return false;
        return testing::wait_until([] { return std::system("pactl info >/dev/null 2>&1") == 0; }) &&
               std::system("pactl set-default-sink ci_sink >/dev/null 2>&1") == 0;
    }
};

// Stops the capture however the test ends, so that no capture thread outlives its state.
struct StopsCapture {
    AudioCaptureState& state;
    ~StopsCapture() { (void)stop_system_audio_capture(state); }
};

std::size_t count_events(const FakeShell& shell, const std::string& name) {
    auto events = shell.events();
    return static_cast<std::size_t>(
        std::count_if(events.begin(), events.end(), [&](const auto& event) { return event.first == name; }));
}

TEST(PulseAudioServerLoss, CaptureReportsTheLossAndStartsAgainOnceTheServerIsBack) {
    FakeShell shell;
    PulseAudioCapture capture;
    AudioCaptureState state;
    StopsCapture stops{state};
    ASSERT_TRUE(start_system_audio_capture(shell, capture, state));
    ASSERT_TRUE(testing::wait_until([&] { return count_events(shell, "system-audio-chunk") >= 3; }));

    ASSERT_TRUE(SessionPulseServer::kill()) << "the session's server is found by its pid file";
    ASSERT_TRUE(testing::wait_until([&] { return !state.running.load(); })) << "the capture ends with the server";
    auto events = shell.events();
    ASSERT_EQ(events.back().first, "system-audio-error");
    EXPECT_THAT(events.back().second.at("message").get<std::string>(), ::testing::StartsWith("系统音频采集已中断："));
    EXPECT_EQ(count_events(shell, "system-audio-error"), 1u);
    EXPECT_TRUE(stop_system_audio_capture(state));

    // Without a server a start is accepted and then reports why nothing can be recorded.
    ASSERT_TRUE(start_system_audio_capture(shell, capture, state));
    ASSERT_TRUE(testing::wait_until([&] { return !state.running.load(); }));
    events = shell.events();
    ASSERT_EQ(events.back().first, "system-audio-error");
    EXPECT_THAT(events.back().second.at("message").get<std::string>(),
                ::testing::StartsWith("无法采集系统播放的声音："));

    // Once the server is back, the next start records again.
    ASSERT_TRUE(SessionPulseServer::start());
    std::size_t before = count_events(shell, "system-audio-chunk");
    ASSERT_TRUE(start_system_audio_capture(shell, capture, state));
    EXPECT_TRUE(testing::wait_until([&] { return count_events(shell, "system-audio-chunk") >= before + 3; }));
    EXPECT_TRUE(state.running.load());
    EXPECT_TRUE(stop_system_audio_capture(state));
    EXPECT_FALSE(state.running.load());
    EXPECT_EQ(count_events(shell, "system-audio-error"), 2u);
}

TEST(PulseAudioCaptureWithoutServer, OpenFailsWithTheReason) {
    PulseAudioCapture capture;
    auto stream = capture.open();
    ASSERT_FALSE(stream);
    EXPECT_THAT(stream.error(), ::testing::StartsWith("无法采集系统播放的声音："));
}

TEST(PulseAudioCaptureWithoutServer, TheThreadReportsAndEnds) {
    FakeShell shell;
    PulseAudioCapture capture;
    AudioCaptureState state;
    ASSERT_TRUE(start_system_audio_capture(shell, capture, state));
    EXPECT_TRUE(testing::wait_until([&] { return !state.running.load(); }));
    auto events = shell.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].first, "system-audio-error");
    EXPECT_THAT(events[0].second.at("message").get<std::string>(), ::testing::StartsWith("无法采集系统播放的声音："));
    EXPECT_TRUE(stop_system_audio_capture(state));
}

}  // namespace
}  // namespace vireo
