#include "platform/linux/pulse_audio_capture.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "../support/wait.h"
#include "ai/system_audio.h"
#include "shell/fake_shell.h"
#include "util/base64.h"

namespace vireo {

// Found by the test framework next to AudioSource, so that a failure names the source.
static void PrintTo(AudioSource source, std::ostream* out) {
    *out << (source == AudioSource::system ? "system" : "microphone");
}

namespace {

using namespace std::chrono_literals;

double level(const std::vector<std::uint8_t>& pcm) {
    double sum = 0;
    std::size_t samples = pcm.size() / 2;
    for (std::size_t i = 0; i < samples; ++i) {
        auto sample = static_cast<std::int16_t>(pcm[2 * i] | (pcm[2 * i + 1] << 8));
        sum += static_cast<double>(sample) * sample;
    }
    return samples ? std::sqrt(sum / static_cast<double>(samples)) : 0;
}

constexpr char k_no_microphone[] = "没有找到麦克风，本次只识别系统播放的声音。";
constexpr char k_microphone_failed[] = "无法录制麦克风，系统音频监听继续：";

// A player of a sound file, stopped when the test is done with it. It plays with a short buffer,
// as a call does: a null sink renders as far ahead as its players allow, and what it rendered
// before a recording moved onto its monitor never reaches that recording.
class Player {
public:
    Player(const std::filesystem::path& file, const std::string& sink) {
        std::vector<std::string> args{"paplay", "--latency-msec=100"};
        if (!sink.empty())
            args.push_back("--device=" + sink);
        args.push_back(file.string());
        std::vector<char*> argv;
        argv.reserve(args.size() + 1);
        for (auto& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&m_pid, "paplay", nullptr, nullptr, argv.data(), environ) != 0)
            m_pid = 0;
    }
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;
    ~Player() {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
    }
    bool started() const { return m_pid > 0; }

private:
    pid_t m_pid = 0;
};

// Speech made on the spot, played into the session's default output or a given sink.
class Speech {
public:
    explicit Speech(int sentences = 1) {
        m_file = std::filesystem::temp_directory_path() /
                 ("vireo-speech-" + std::to_string(::getpid()) + "-" + std::to_string(sentences) + ".wav");
        std::string text;
        for (int i = 0; i < sentences; ++i)
            text += "Please tell me about a project you are proud of. ";
        std::string make = "espeak-ng -v en -s 160 -w '" + m_file.string() + "' '" + text + "'";
        m_made = std::system(make.c_str()) == 0;
    }
    ~Speech() { std::filesystem::remove(m_file); }
    bool made() const { return m_made; }
    [[nodiscard]] std::unique_ptr<Player> play(const std::string& sink = "") const {
        return std::make_unique<Player>(m_file, sink);
    }

private:
    std::filesystem::path m_file;
    bool m_made = false;
};

bool pactl(const std::string& args) {
    return std::system(("pactl " + args + " >/dev/null 2>&1").c_str()) == 0;
}

// What a shell command prints, without the final line break; nothing when it fails.
std::optional<std::string> output_of(const std::string& command) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen((command + " 2>/dev/null").c_str(), "r"), ::pclose);
    if (!pipe)
        return std::nullopt;
    std::string text;
    std::array<char, 256> buffer{};
    while (std::size_t read = std::fread(buffer.data(), 1, buffer.size(), pipe.get()))
        text.append(buffer.data(), read);
    if (::pclose(pipe.release()) != 0)
        return std::nullopt;
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

// A module of the session's sound server, unloaded when the test ends so that the next test meets
// the session as it was.
class LoadedModule {
public:
    explicit LoadedModule(const std::string& args) : m_index(output_of("pactl load-module " + args)) {}
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;
    ~LoadedModule() { unload(); }
    bool loaded() const { return m_index.has_value(); }
    bool unload() { return m_index && pactl("unload-module " + *std::exchange(m_index, std::nullopt)); }

private:
    std::optional<std::string> m_index;
};

// The default output and input as the test found them, set again when it ends.
class DefaultDevices {
public:
    DefaultDevices() : m_sink(output_of("pactl get-default-sink")), m_source(output_of("pactl get-default-source")) {}
    DefaultDevices(const DefaultDevices&) = delete;
    DefaultDevices& operator=(const DefaultDevices&) = delete;
    ~DefaultDevices() {
        if (m_sink)
            pactl("set-default-sink " + *m_sink);
        if (m_source)
            pactl("set-default-source " + *m_source);
    }

private:
    std::optional<std::string> m_sink;
    std::optional<std::string> m_source;
};

// An output of its own whose sound a remapped source hears: a microphone that the test speaks into
// by playing into `sink`.
class TestMicrophone {
public:
    TestMicrophone(const std::string& sink, const std::string& source)
        : m_sink("module-null-sink sink_name=" + sink),
          m_source("module-remap-source master=" + sink + ".monitor source_name=" + source) {}
    bool loaded() const { return m_sink.loaded() && m_source.loaded(); }
    bool unplug() { return m_source.unload(); }

private:
    LoadedModule m_sink;
    LoadedModule m_source;
};

struct Heard {
    AudioSource source;
    std::size_t bytes;
    double level;
    std::chrono::steady_clock::time_point at;
};

struct MicrophoneFailure {
    std::size_t after_chunks;
    std::string text;
};

// Reads a stream on a thread of its own, as the capture thread does, and keeps how loud each chunk
// was, when it came and what the stream said about the microphone.
class Recorder {
public:
    explicit Recorder(AudioStream& stream) : m_thread([this, &stream] { run(stream); }) {}
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;
    ~Recorder() {
        m_stop.store(true);
        m_thread.join();
    }

    std::vector<Heard> heard() const {
        std::scoped_lock lock(m_mutex);
        return m_heard;
    }
    std::vector<MicrophoneFailure> microphone_failures() const {
        std::scoped_lock lock(m_mutex);
        return m_failures;
    }
    std::optional<std::string> error() const {
        std::scoped_lock lock(m_mutex);
        return m_error;
    }

private:
    void run(AudioStream& stream) {
        note(stream.take_microphone_failure(), 0);
        while (!m_stop.load()) {
            auto chunk = stream.read_chunk();
            auto at = std::chrono::steady_clock::now();
            if (!chunk) {
                std::scoped_lock lock(m_mutex);
                m_error = chunk.error();
                return;
            }
            std::size_t count = 0;
            {
                std::scoped_lock lock(m_mutex);
                m_heard.push_back({chunk->source, chunk->bytes.size(), level(chunk->bytes), at});
                count = m_heard.size();
            }
            note(stream.take_microphone_failure(), count);
        }
    }
    void note(std::optional<std::string> failure, std::size_t after_chunks) {
        if (!failure)
            return;
        std::scoped_lock lock(m_mutex);
        m_failures.push_back({after_chunks, std::move(*failure)});
    }

    mutable std::mutex m_mutex;
    std::vector<Heard> m_heard;
    std::vector<MicrophoneFailure> m_failures;
    std::optional<std::string> m_error;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;  // last: starts once the rest is there
};

std::size_t count_of(const std::vector<Heard>& heard, AudioSource source, std::size_t from = 0,
                     std::size_t to = SIZE_MAX) {
    to = std::min(to, heard.size());
    return from >= to
               ? 0
               : static_cast<std::size_t>(std::count_if(heard.begin() + static_cast<std::ptrdiff_t>(from),
                                                        heard.begin() + static_cast<std::ptrdiff_t>(to),
                                                        [&](const Heard& chunk) { return chunk.source == source; }));
}

// Both recordings deliver steadily: a fresh record stream can take seconds to start.
bool both_sources_deliver(const Recorder& recorder) {
    return testing::wait_until([&] {
        auto heard = recorder.heard();
        return count_of(heard, AudioSource::system) >= 5 && count_of(heard, AudioSource::microphone) >= 5;
    });
}

double loudest(const std::vector<Heard>& heard, AudioSource source, std::size_t from, std::size_t to) {
    double loudest = 0;
    for (std::size_t i = from; i < to && i < heard.size(); ++i) {
        if (heard[i].source == source)
            loudest = std::max(loudest, heard[i].level);
    }
    return loudest;
}

// Far above the digital silence of an idle null sink, far below speech at full volume.
constexpr double k_speech_level = 300;
// A second of silence after the last loud chunk: the sentence is over.
constexpr std::size_t k_quiet_after_speech = 10;

// Where speech was heard in `source` from chunk `from` on: [first loud chunk, the chunk that
// ended a second of quiet after it).
struct Span {
    std::size_t begin = 0;
    std::size_t end = 0;
};

std::optional<Span> speech_in(const std::vector<Heard>& heard, AudioSource source, std::size_t from) {
    std::optional<std::size_t> first;
    std::size_t quiet = 0;
    for (std::size_t i = from; i < heard.size(); ++i) {
        if (heard[i].source != source)
            continue;
        if (heard[i].level > k_speech_level) {
            first = first.value_or(i);
            quiet = 0;
        } else if (first && ++quiet == k_quiet_after_speech) {
            return Span{*first, i + 1};
        }
    }
    return std::nullopt;
}

// Plays the speech into `sink` and waits until `source` has heard all of it; the other source must
// stay quiet meanwhile. Where the speech was heard goes to `heard_in`.
void expect_heard_only_in(const Recorder& recorder, const Speech& speech, const std::string& sink, AudioSource source,
                          Span* heard_in = nullptr) {
    auto other = source == AudioSource::system ? AudioSource::microphone : AudioSource::system;
    std::size_t from = recorder.heard().size();
    auto player = speech.play(sink);
    ASSERT_TRUE(player->started());
    std::optional<Span> span;
    ASSERT_TRUE(testing::wait_until([&] { return (span = speech_in(recorder.heard(), source, from)).has_value(); }))
        << "the speech played into " << sink << " is heard";
    EXPECT_LT(loudest(recorder.heard(), other, from, span->end), k_speech_level) << "and only there";
    if (heard_in)
        *heard_in = *span;
}

TEST(PulseAudioCapture, RecordsWhatIsPlayedInChunksOfATenthOfASecond) {
    Speech speech;
    ASSERT_TRUE(speech.made());
    PulseAudioCapture capture;
    auto stream = capture.open({});
    ASSERT_TRUE(stream) << stream.error();

    // Speech starts once the stream delivers steadily, after a quiet second to compare with; the
    // recording goes on until the speech has been heard and a second of quiet has followed it, however
    // long the player takes to start on a busy machine.
    constexpr std::size_t k_quiet_chunks = 10;
    std::vector<double> levels;
    double quiet = 0;
    double loudest = 0;
    std::size_t quiet_since_speech = 0;
    std::unique_ptr<Player> player;
    auto started = std::chrono::steady_clock::now();
    while (quiet_since_speech < k_quiet_chunks && std::chrono::steady_clock::now() - started < 60s) {
        auto chunk = (*stream)->read_chunk();
        ASSERT_TRUE(chunk) << chunk.error();
        ASSERT_EQ(chunk->source, AudioSource::system);
        ASSERT_EQ(chunk->bytes.size(), 3200u);
        levels.push_back(level(chunk->bytes));
        if (levels.size() <= k_quiet_chunks) {
            quiet = std::max(quiet, levels.back());
            if (levels.size() == k_quiet_chunks)
                player = speech.play();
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
        EXPECT_EQ(payload.at("source"), "system");
        EXPECT_EQ(base64_decode_strict(payload.at("pcmBase64").get<std::string>()).value().size(), 3200u);
    }
}

TEST(PulseAudioCapture, TheMicrophoneIsASecondSourceBesideThePlayback) {
    DefaultDevices defaults;
    TestMicrophone microphone("candidate_sink", "candidate_mic");
    ASSERT_TRUE(microphone.loaded());
    ASSERT_TRUE(pactl("set-default-source candidate_mic"));
    Speech speech;
    ASSERT_TRUE(speech.made());

    PulseAudioCapture capture;
    auto stream = capture.open({.microphone = true});
    ASSERT_TRUE(stream) << stream.error();
    Recorder recorder(**stream);
    ASSERT_TRUE(both_sources_deliver(recorder));

    Span in_microphone;
    Span in_system;
    expect_heard_only_in(recorder, speech, "candidate_sink", AudioSource::microphone, &in_microphone);
    expect_heard_only_in(recorder, speech, "ci_sink", AudioSource::system, &in_system);
    // Both recordings run in real time from the start: while one delivered the sentence, the other
    // delivered about as much.
    auto heard = recorder.heard();
    EXPECT_GE(count_of(heard, AudioSource::system, in_microphone.begin, in_microphone.end),
              count_of(heard, AudioSource::microphone, in_microphone.begin, in_microphone.end) / 2);
    EXPECT_GE(count_of(heard, AudioSource::microphone, in_system.begin, in_system.end),
              count_of(heard, AudioSource::system, in_system.begin, in_system.end) / 2);
    for (const auto& chunk : heard)
        ASSERT_EQ(chunk.bytes, 3200u);
    EXPECT_EQ(recorder.error(), std::nullopt);
    EXPECT_TRUE(recorder.microphone_failures().empty());
}

TEST(PulseAudioCapture, WithoutAMicrophoneThePlaybackAloneIsRecordedAndTheLackToldOnce) {
    // The session has no input device: the server offers the default output's monitor instead.
    auto default_source = output_of("pactl get-default-source");
    ASSERT_TRUE(default_source);
    ASSERT_THAT(*default_source, ::testing::EndsWith(".monitor"));

    PulseAudioCapture capture;
    auto stream = capture.open({.microphone = true});
    ASSERT_TRUE(stream) << stream.error();
    EXPECT_EQ((*stream)->take_microphone_failure(), std::optional<std::string>(k_no_microphone));
    for (int i = 0; i < 10; ++i) {
        auto chunk = (*stream)->read_chunk();
        ASSERT_TRUE(chunk) << chunk.error();
        EXPECT_EQ(chunk->source, AudioSource::system);
        EXPECT_EQ((*stream)->take_microphone_failure(), std::nullopt);
    }
}

TEST(PulseAudioCapture, ThePlaybackFollowsTheDefaultOutput) {
    DefaultDevices defaults;
    LoadedModule headphones("module-null-sink sink_name=headphones_sink");
    ASSERT_TRUE(headphones.loaded());
    Speech speech(6);
    ASSERT_TRUE(speech.made());

    PulseAudioCapture capture;
    auto stream = capture.open({});
    ASSERT_TRUE(stream) << stream.error();
    Recorder recorder(**stream);
    ASSERT_TRUE(testing::wait_until([&] { return recorder.heard().size() >= 5; }));

    // Playing into an output that is not the default is not heard.
    auto player = speech.play("headphones_sink");
    ASSERT_TRUE(player->started());
    ASSERT_TRUE(testing::wait_until([] { return std::system("pactl list short sink-inputs | grep -q .") == 0; }))
        << "the player has started";
    std::size_t playing_since = recorder.heard().size();
    ASSERT_TRUE(testing::wait_until([&] { return recorder.heard().size() >= playing_since + 10; }));
    EXPECT_LT(loudest(recorder.heard(), AudioSource::system, playing_since, SIZE_MAX), k_speech_level);

    // Until it becomes the default, like headphones plugged in.
    std::size_t before_switch = recorder.heard().size();
    auto switched = std::chrono::steady_clock::now();
    ASSERT_TRUE(pactl("set-default-sink headphones_sink"));
    std::optional<std::chrono::steady_clock::time_point> heard_at;
    ASSERT_TRUE(testing::wait_until([&] {
        auto heard = recorder.heard();
        for (std::size_t i = before_switch; i < heard.size() && !heard_at; ++i) {
            if (heard[i].level > k_speech_level)
                heard_at = heard[i].at;
        }
        return heard_at.has_value();
    })) << "the new default output is heard";
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(*heard_at - switched);
    std::cout << "[ measured ] the playback followed the new default output in " << took.count() << " ms\n";
    RecordProperty("follow_default_output_ms", static_cast<int>(took.count()));
    EXPECT_EQ(recorder.error(), std::nullopt);
}

TEST(PulseAudioCapture, TheMicrophoneFollowsTheDefaultInput) {
    DefaultDevices defaults;
    TestMicrophone first("candidate_sink", "candidate_mic");
    TestMicrophone headset("headset_sink", "headset_mic");
    ASSERT_TRUE(first.loaded() && headset.loaded());
    ASSERT_TRUE(pactl("set-default-source candidate_mic"));
    Speech speech;
    ASSERT_TRUE(speech.made());

    PulseAudioCapture capture;
    auto stream = capture.open({.microphone = true});
    ASSERT_TRUE(stream) << stream.error();
    Recorder recorder(**stream);
    ASSERT_TRUE(testing::wait_until([&] { return count_of(recorder.heard(), AudioSource::microphone) >= 5; }));

    ASSERT_TRUE(pactl("set-default-source headset_mic"));
    expect_heard_only_in(recorder, speech, "headset_sink", AudioSource::microphone);
    EXPECT_EQ(recorder.error(), std::nullopt);
    EXPECT_TRUE(recorder.microphone_failures().empty());
}

// The server's index of one of this program's recordings, by its name.
std::optional<std::string> recording_index(const std::string& name) {
    return output_of(
        "pactl list source-outputs | awk '/^Source Output #/ { id = substr($3, 2) } "
        "/media.name = \"" +
        name + "\"/ { print id }' | grep .");
}

// Ways the recording of the playback ends up on a microphone.
struct MoveOntoMicrophone {
    const char* name;
    bool (*move)();
};

void PrintTo(const MoveOntoMicrophone& move, std::ostream* out) {
    *out << move.name;
}

class PulseAudioPlaybackStaysPlayback : public ::testing::TestWithParam<MoveOntoMicrophone> {};

TEST_P(PulseAudioPlaybackStaysPlayback, WhenItsRecordingIsMovedOntoAMicrophone) {
    DefaultDevices defaults;
    LoadedModule candidate_sink("module-null-sink sink_name=candidate_sink");
    ASSERT_TRUE(candidate_sink.loaded());
    Speech talking(6);
    Speech speech;
    ASSERT_TRUE(talking.made() && speech.made());

    PulseAudioCapture capture;
    auto stream = capture.open({});
    ASSERT_TRUE(stream) << stream.error();
    Recorder recorder(**stream);
    ASSERT_TRUE(testing::wait_until([&] { return recorder.heard().size() >= 5; }));

    // The candidate is already talking when the microphone comes.
    auto player = talking.play("candidate_sink");
    ASSERT_TRUE(player->started());
    ASSERT_TRUE(testing::wait_until([] { return std::system("pactl list short sink-inputs | grep -q .") == 0; }));
    std::size_t moved_at = recorder.heard().size();
    LoadedModule microphone("module-remap-source master=candidate_sink.monitor source_name=candidate_mic");
    ASSERT_TRUE(microphone.loaded());
    ASSERT_TRUE(GetParam().move());
    ASSERT_TRUE(testing::wait_until([&] { return recorder.heard().size() >= moved_at + 20; }));
    EXPECT_LT(loudest(recorder.heard(), AudioSource::system, moved_at, SIZE_MAX), k_speech_level);
    player.reset();

    expect_heard_only_in(recorder, speech, "ci_sink", AudioSource::system);
    EXPECT_EQ(recorder.error(), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, PulseAudioPlaybackStaysPlayback,
    ::testing::Values(
        // A microphone that appears becomes the default input (by itself in a session without a
        // default of its own, or told so, as a desktop does), and the server moves the recordings
        // of the old default input, the monitor the playback is taken from, onto it.
        MoveOntoMicrophone{"PluggedInAsTheDefaultInput", [] { return pactl("set-default-source candidate_mic"); }},
        // By the user in a mixer, without a change of defaults that would be announced.
        MoveOntoMicrophone{"MovedInAMixer",
                           [] {
                               auto index = recording_index("system audio for interview practice");
                               return index && pactl("move-source-output " + *index + " candidate_mic");
                           }}),
    [](const ::testing::TestParamInfo<MoveOntoMicrophone>& info) { return std::string(info.param.name); });

// A removed output's monitor stream is moved by the server to the default input, here a
// microphone: what the microphone hears must not come out as the system's playback.
TEST(PulseAudioCapture, ARemovedOutputLeavesNoMicrophoneInThePlayback) {
    DefaultDevices defaults;
    TestMicrophone microphone("candidate_sink", "candidate_mic");
    LoadedModule headphones("module-null-sink sink_name=headphones_sink");
    ASSERT_TRUE(microphone.loaded() && headphones.loaded());
    ASSERT_TRUE(pactl("set-default-source candidate_mic"));
    ASSERT_TRUE(pactl("set-default-sink headphones_sink"));
    Speech speech;
    ASSERT_TRUE(speech.made());

    PulseAudioCapture capture;
    auto stream = capture.open({.microphone = true});
    ASSERT_TRUE(stream) << stream.error();
    Recorder recorder(**stream);
    ASSERT_TRUE(both_sources_deliver(recorder));

    ASSERT_TRUE(headphones.unload());
    expect_heard_only_in(recorder, speech, "candidate_sink", AudioSource::microphone);
    // The default output is the session's own again, and the playback is taken from it.
    expect_heard_only_in(recorder, speech, "ci_sink", AudioSource::system);
    EXPECT_EQ(recorder.error(), std::nullopt);
    EXPECT_TRUE(recorder.microphone_failures().empty());
}

// Ways to lose the microphone during a capture, and the text each one gives.
struct MicrophoneLoss {
    const char* name;
    // Takes the microphone away.
    bool (*lose)(TestMicrophone& microphone);
    const char* text_starts_with;
    // Needs PulseAudio's own command line, which PipeWire's pulse server lacks.
    bool pulseaudio_only = false;
};

void PrintTo(const MicrophoneLoss& loss, std::ostream* out) {
    *out << loss.name;
}

class PulseAudioMicrophoneLoss : public ::testing::TestWithParam<MicrophoneLoss> {};

TEST_P(PulseAudioMicrophoneLoss, IsToldOnceAndThePlaybackGoesOn) {
    if (GetParam().pulseaudio_only && std::system("pactl info | grep -qx 'Server Name: pulseaudio'") != 0)
        GTEST_SKIP() << "the session's sound server is not PulseAudio";
    DefaultDevices defaults;
    TestMicrophone microphone("candidate_sink", "candidate_mic");
    ASSERT_TRUE(microphone.loaded());
    ASSERT_TRUE(pactl("set-default-source candidate_mic"));
    PulseAudioCapture capture;
    auto stream = capture.open({.microphone = true});
    ASSERT_TRUE(stream) << stream.error();
    Recorder recorder(**stream);
    ASSERT_TRUE(testing::wait_until([&] { return count_of(recorder.heard(), AudioSource::microphone) >= 5; }));

    ASSERT_TRUE(GetParam().lose(microphone));
    ASSERT_TRUE(testing::wait_until([&] { return !recorder.microphone_failures().empty(); }));
    auto failure = recorder.microphone_failures().front();
    EXPECT_THAT(failure.text, ::testing::StartsWith(GetParam().text_starts_with));
    ASSERT_TRUE(testing::wait_until([&] {
        return count_of(recorder.heard(), AudioSource::system, failure.after_chunks) >= 10;
    })) << "the playback goes on";
    EXPECT_EQ(count_of(recorder.heard(), AudioSource::microphone, failure.after_chunks), 0u);
    EXPECT_EQ(recorder.microphone_failures().size(), 1u);
    EXPECT_EQ(recorder.error(), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, PulseAudioMicrophoneLoss,
    ::testing::Values(
        MicrophoneLoss{"DefaultInputBecomesAMonitor",
                       [](TestMicrophone&) { return pactl("set-default-source ci_sink.monitor"); }, k_no_microphone},
        // The server moves the stream to the default input, now a monitor again.
        MicrophoneLoss{"Unplugged", [](TestMicrophone& microphone) { return microphone.unplug(); }, k_no_microphone},
        // What a server does when it cannot move a stream elsewhere.
        MicrophoneLoss{"StreamEndedByTheServer",
                       [](TestMicrophone&) {
                           auto index = recording_index("microphone for interview practice");
                           LoadedModule command_line("module-cli-protocol-unix");
                           return index && command_line.loaded() &&
                                  std::system(("pacmd kill-source-output " + *index + " >/dev/null").c_str()) == 0;
                       },
                       k_microphone_failed, true}),
    [](const ::testing::TestParamInfo<MicrophoneLoss>& info) { return std::string(info.param.name); });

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
    auto stream = capture.open({.microphone = true});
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
