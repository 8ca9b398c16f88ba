#include "ai/screenshot_question.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../support/expected_text.h"
#include "../support/fake_ai_service.h"
#include "../support/fake_capture.h"
#include "../support/jpeg_decode.h"
#include "../support/memory_secret_store.h"
#include "ai/request_stop.h"
#include "shell/fake_shell.h"
#include "util/base64.h"

namespace vireo {
namespace {

using ::testing::ElementsAre;
using ::testing::StartsWith;

// `strlen` of this is 23, the offset at which `decode_data_url` finds the base64 text.
constexpr char k_data_url_prefix[] = "data:image/jpeg;base64,";

// The level fills every byte, the fourth of each pixel included, so a level of 1 is already enough
// to pass the all-black check. Rows are packed without gaps, and widening to `size_t` first keeps
// the byte count out of `int` arithmetic.
Image grey_image(int width, int height, std::uint8_t level) {
    return Image{width, height, static_cast<std::size_t>(width) * 4, PixelLayout::bgrx,
                 std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4, level)};
}

// Reverses `screenshot_data_url` so that tests can measure the picture really sent. A wrong prefix
// or malformed base64 gives `nullopt`, and callers assert on that before they dereference the
// result.
std::optional<testing::DecodedJpeg> decode_data_url(const std::string& url) {
    if (!url.starts_with(k_data_url_prefix))
        return std::nullopt;
    auto bytes = base64_decode_strict(std::string_view(url).substr(std::strlen(k_data_url_prefix)));
    if (!bytes)
        return std::nullopt;
    return testing::decode_jpeg(*bytes);
}

// Width 2880 shrinks to 1600, and the same factor takes 1800 to 1000, so the proportions are kept.
TEST(ScreenshotDataUrl, LargeScreensAreScaledToThe1600PixelLimit) {
    auto decoded = decode_data_url(screenshot_data_url(grey_image(2880, 1800, 90)).value());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, 1600);
    EXPECT_EQ(decoded->height, 1000);
    // The red byte of the centre pixel: row 500, column 800, three bytes per pixel. JPEG is lossy,
    // hence the tolerance of 2.
    EXPECT_NEAR(decoded->rgb[500 * 1600 * 3 + 800 * 3], 90, 2);
}

// A width of exactly 1600 sits on the limit and must not be resized.
TEST(ScreenshotDataUrl, SmallScreensAreSentAtFullSize) {
    auto decoded = decode_data_url(screenshot_data_url(grey_image(1600, 900, 200)).value());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, 1600);
    EXPECT_EQ(decoded->height, 900);
}

class CaptureAndStreamTest : public ::testing::Test {
protected:
    // The two windows start in opposite states, so a run that simply showed everything afterwards
    // would be caught. A test that assigns its own `on_capture` replaces this hook, and the two
    // recorded fields then keep their initial values.
    CaptureAndStreamTest() {
        secrets.put("VireoAI", "sk-vision-key");
        shell.add_window("exam", true);
        shell.add_window("main", false);
        capture.on_capture = [this] {
            auto windows = shell.windows();
            visible_during_capture = {windows["exam"].visible, windows["main"].visible};
            requests_before_shown = service.requests().size();
        };
    }

    ApiConfig config() const {
        return {.endpoint = service.endpoint(),
                .model = "text-model",
                .visionModel = "vision-model",
                .sttModel = "stt-model",
                .systemPrompt = "请解题"};
    }
    std::expected<std::string, std::string> run(const ApiConfig& configuration, const std::string& prompt = "") {
        return capture_and_stream({.shell = shell, .secrets = secrets}, {capture, text}, configuration,
                                  {.prompt = prompt});
    }

    testing::FakeAiService service;
    testing::MemorySecretStore secrets;
    testing::FakeScreenCapture capture;
    testing::FakeTextRecognition text;
    FakeShell shell;
    // Holds exam first, then main, as the capture hook wrote them.
    std::vector<bool> visible_during_capture;
    std::size_t requests_before_shown = 0;
};

TEST_F(CaptureAndStreamTest, SendsTheScreenWithoutTheAppsWindowsToTheVisionModel) {
    capture.next = grey_image(3024, 1964, 128);
    service.reply_sse({"data: {\"choices\":[{\"delta\":{\"content\":\"答案是 B\"}}]}\n\n"});
    auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(run(config()), "答案是 B");
    EXPECT_GE(std::chrono::steady_clock::now() - started, k_hide_pause);

    EXPECT_THAT(visible_during_capture, ElementsAre(false, false));
    EXPECT_TRUE(shell.windows()["exam"].visible);
    EXPECT_FALSE(shell.windows()["main"].visible) << "a window hidden before stays hidden";
    EXPECT_THAT(shell.calls(), ::testing::Contains("hide exam"));
    EXPECT_THAT(shell.calls(), ::testing::Not(::testing::Contains("show main")));

    auto body = nlohmann::json::parse(service.requests().at(0).body);
    EXPECT_EQ(body["model"], "vision-model");
    // Image only, with the prompt as its text and no system message.
    ASSERT_EQ(body["messages"].size(), 1u);
    EXPECT_EQ(body["messages"][0]["content"][0]["text"], "请解题");
    auto image = body["messages"][0]["content"][1]["image_url"];
    EXPECT_EQ(image["detail"], "high");
    auto decoded = decode_data_url(image["url"]);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, 1600);
    EXPECT_EQ(decoded->height, 1039);
    auto events = shell.events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].first, "screenshot-monitor");
    EXPECT_EQ(events[0].second, (Json{{"monitor", "FAKE-1"}, {"notice", ""}}));
    EXPECT_EQ(events[1].first, "ai-answer-delta");
}

TEST_F(CaptureAndStreamTest, AFailedCaptureStillShowsTheWindowsAgain) {
    // The capture's own error must come back word for word, and it ends the run before a request
    // or an unlock prompt.
    capture.next = std::unexpected(std::string("Mac 屏幕截图失败：no image。请在系统设置中允许本应用录屏。"));
    EXPECT_EQ(error_of(run(config())), "Mac 屏幕截图失败：no image。请在系统设置中允许本应用录屏。");
    EXPECT_THAT(visible_during_capture, ElementsAre(false, false));
    EXPECT_TRUE(shell.windows()["exam"].visible);
    EXPECT_TRUE(service.requests().empty());
    EXPECT_EQ(secrets.unlock_prompts(), 0);
}

// Nothing could be asked: the windows stay and no picture is taken.
TEST_F(CaptureAndStreamTest, TheConfigurationIsCheckedBeforeTheScreenshot) {
    capture.next = grey_image(64, 64, 1);
    ApiConfig broken = config();
    broken.endpoint = "ftp://example.com";
    EXPECT_EQ(error_of(run(broken)), "API Base URL 必须以 http:// 或 https:// 开头。");
    broken = config();
    broken.visionModel = " ";
    EXPECT_EQ(error_of(run(broken)), "视觉模型不能为空。");
    EXPECT_EQ(capture.captures, 0);
    EXPECT_TRUE(shell.windows()["exam"].visible);
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(CaptureAndStreamTest, WindowsAreBackBeforeTheRequestGoesOut) {
    capture.next = grey_image(32, 32, 1);
    service.reply_sse({"data: {\"delta\":\"ok\"}\n"});
    std::vector<std::string> calls_at_request;
    ASSERT_EQ(run(config(), "这道题"), "ok");
    EXPECT_EQ(requests_before_shown, 0u);
    auto calls = shell.calls();
    // `find` returns `end()` when the call is absent, so a window that was never shown again fails
    // the comparison too.
    auto shown = std::find(calls.begin(), calls.end(), "show exam");
    auto emitted = std::find_if(calls.begin(), calls.end(), [](const auto& c) { return c.starts_with("emit"); });
    EXPECT_LT(shown, emitted);
    // A prompt of its own changes the shape: the system prompt becomes the first message and the
    // prompt the text of the second.
    auto body = nlohmann::json::parse(service.requests().at(0).body);
    EXPECT_EQ(body["messages"][0]["content"], "请解题");
    EXPECT_EQ(body["messages"][1]["content"][0]["text"], "这道题");
}

// The key is read while the windows are off the screen, so the request does not wait for the
// keyring afterwards; once, and never through an unlock prompt, which would stand in the picture.
TEST_F(CaptureAndStreamTest, TheKeyIsReadDuringThePauseWithoutAPrompt) {
    capture.next = grey_image(32, 32, 1);
    service.reply_sse({"data: {\"delta\":\"ok\"}\n"});
    // No real count is -1, so a hook that never ran fails the test.
    int reads_at_capture = -1;
    capture.on_capture = [&] { reads_at_capture = secrets.reads(); };
    ASSERT_EQ(run(config()), "ok");
    EXPECT_EQ(reads_at_capture, 1);
    // Still 1 after the whole run: the request uses the key read during the pause and does not go
    // back to the store.
    EXPECT_EQ(secrets.reads(), 1);
    EXPECT_EQ(service.requests().at(0).authorization, "Bearer sk-vision-key");
}

TEST_F(CaptureAndStreamTest, ALockedKeyringIsAskedOnlyOnceTheWindowsAreBack) {
    secrets.lock_until(UnlockOutcome::unlocked);
    capture.next = grey_image(32, 32, 1);
    service.reply_sse({"data: {\"delta\":\"ok\"}\n"});
    int prompts_at_capture = -1;
    capture.on_capture = [&] { prompts_at_capture = secrets.unlock_prompts(); };
    ASSERT_EQ(run(config()), "ok");
    // An unlock dialog during the capture would be part of the picture, so the one prompt has to
    // come later.
    EXPECT_EQ(prompts_at_capture, 0);
    EXPECT_EQ(secrets.unlock_prompts(), 1);
    EXPECT_TRUE(shell.windows()["exam"].visible);
}

// A picture is refused only when no pixel has any colour; the fourth byte (padding or alpha) does
// not count, and one lit pixel anywhere, even the very last, is enough to send it.
struct BlacknessCase {
    const char* name;
    PixelLayout layout;
    // Written to each pixel's fourth byte, to show that neither 0 nor 255 there affects the
    // verdict.
    std::uint8_t fourth_byte;
    bool lit_last_pixel;
    bool refused;
};

class BlackCaptureTest : public CaptureAndStreamTest, public ::testing::WithParamInterface<BlacknessCase> {};

TEST_P(BlackCaptureTest, AnAllBlackCaptureIsAFailureAndNothingIsSent) {
    const auto& param = GetParam();
    constexpr int k_width = 640;
    constexpr int k_height = 400;
    Image image{k_width, k_height, k_width * 4, param.layout,
                std::vector<std::uint8_t>(static_cast<std::size_t>(k_width) * k_height * 4, 0)};
    // Offsets 3, 7, 11 and so on: the padding or alpha byte of each pixel.
    for (std::size_t i = 3; i < image.pixels.size(); i += 4)
        image.pixels[i] = param.fourth_byte;
    // `size() - 4` is the first byte of the last pixel, blue in bgrx and red in rgba. The value 1
    // is the faintest colour possible, so a check that sampled pixels or used a threshold would
    // miss it.
    if (param.lit_last_pixel)
        image.pixels[image.pixels.size() - 4] = 1;
    capture.next = std::move(image);
    // Queued for the refused cases as well, so an empty request list there means that nothing was
    // sent, not that no reply was ready.
    service.reply_sse({"data: {\"delta\":\"ok\"}\n"});

    auto outcome = run(config());
    EXPECT_TRUE(shell.windows()["exam"].visible) << "shown again in every outcome";
    if (param.refused) {
        EXPECT_EQ(error_of(outcome), "截图结果是全黑画面，已停止发送。当前桌面可能不允许本应用读取屏幕。");
        EXPECT_TRUE(service.requests().empty());
        EXPECT_EQ(secrets.unlock_prompts(), 0);
    } else {
        EXPECT_EQ(outcome, "ok");
        EXPECT_EQ(service.requests().size(), 1u);
    }
}

// Both pixel layouts appear once fully black and once with a lit pixel, so the layout alone cannot
// decide the outcome.
INSTANTIATE_TEST_SUITE_P(Cases, BlackCaptureTest,
                         ::testing::Values(BlacknessCase{"XWaylandRoot", PixelLayout::bgrx, 0, false, true},
                                           BlacknessCase{"OpaqueBlack", PixelLayout::rgba, 255, false, true},
                                           BlacknessCase{"OneLitPixelAtTheEnd", PixelLayout::bgrx, 0, true, false},
                                           BlacknessCase{"OneLitRgbaPixel", PixelLayout::rgba, 255, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Hiding is best effort: the failure is not returned, and the run goes on to its answer.
TEST_F(CaptureAndStreamTest, AWindowThatCannotBeHiddenDoesNotStopTheQuestion) {
    shell.fail("exam", WindowOp::hide, "gone");
    capture.next = grey_image(8, 8, 1);
    service.reply_sse({"data: {\"delta\":\"ok\"}\n"});
    EXPECT_EQ(run(config()), "ok");
}

// "续截": one screen, taken as "查题" takes it, and nothing asked.
TEST_F(CaptureAndStreamTest, OneScreenIsCapturedWithoutTheWindowsAndNothingIsAsked) {
    capture.next = grey_image(64, 48, 77);
    auto url = capture_screenshot(shell, capture, {});
    ASSERT_TRUE(url) << url.error();
    auto decoded = decode_data_url(*url);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, 64);
    EXPECT_THAT(visible_during_capture, ElementsAre(false, false));
    EXPECT_TRUE(shell.windows()["exam"].visible);
    EXPECT_TRUE(service.requests().empty());

    capture.next = grey_image(64, 48, 0);
    EXPECT_EQ(error_of(capture_screenshot(shell, capture, {})), k_black_screenshot);
    EXPECT_TRUE(shell.windows()["exam"].visible);
}

TEST_F(CaptureAndStreamTest, EarlierScreensGoFirstInTheOneRequest) {
    std::vector<std::string> earlier;
    for (std::uint8_t level : {40, 120}) {
        capture.next = grey_image(32, 32, level);
        earlier.push_back(capture_screenshot(shell, capture, {}).value());
    }
    capture.next = grey_image(32, 32, 200);
    service.reply_sse({"data: {\"delta\":\"ok\"}\n"});
    ASSERT_EQ(capture_and_stream({.shell = shell, .secrets = secrets}, {capture, text}, config(),
                                 {.earlier_screens = earlier}),
              "ok");
    ASSERT_EQ(service.requests().size(), 1u);
    auto content = nlohmann::json::parse(service.requests()[0].body)["messages"].at(0)["content"];
    ASSERT_EQ(content.size(), 4u);
    std::vector<int> levels;
    for (std::size_t i = 1; i < content.size(); ++i)
        levels.push_back(decode_data_url(content[i]["image_url"]["url"].get<std::string>()).value().rgb[0]);
    EXPECT_NEAR(levels[0], 40, 2);
    EXPECT_NEAR(levels[1], 120, 2);
    EXPECT_NEAR(levels[2], 200, 2);
}

TEST_F(CaptureAndStreamTest, EarlierScreensThatCannotBeSentAreRefusedBeforeTheCapture) {
    capture.next = grey_image(32, 32, 90);
    std::string jpeg = capture_screenshot(shell, capture, {}).value();
    int captures = capture.captures;
    // A JPEG's first bytes, one byte past the bound.
    std::vector<std::uint8_t> past_bound(k_max_screen_bytes + 1, 0xFF);
    past_bound[1] = 0xD8;
    std::string huge = k_data_url_prefix + base64_encode(past_bound);
    struct Case {
        std::vector<std::string> images;
        const char* error;
    };
    for (const Case& c : {
             Case{{jpeg, jpeg, jpeg, jpeg}, "一个问题最多附带 3 张之前的截图。"},
             Case{{"data:image/png;base64,iVBORw0KGgo="}, "之前的截图不是有效的 JPEG 图片。"},
             Case{{"data:image/jpeg;base64,iVBORw0KGgo="}, "之前的截图不是有效的 JPEG 图片。"},
             Case{{"data:image/jpeg;base64,not base64!"}, "之前的截图不是有效的 JPEG 图片。"},
             Case{{jpeg, huge}, "之前的截图超过 4 MB。"},
         }) {
        EXPECT_EQ(error_of(capture_and_stream({.shell = shell, .secrets = secrets}, {capture, text}, config(),
                                              {.earlier_screens = c.images})),
                  c.error);
    }
    EXPECT_EQ(capture.captures, captures);
    EXPECT_TRUE(service.requests().empty());
    EXPECT_TRUE(check_earlier_screens(std::vector<std::string>{jpeg, jpeg, jpeg}));
}

const std::vector<DisplayMonitor> k_two_monitors = {
    {.name = "LEFT-1", .x = 0, .y = 0, .width = 1280, .height = 720, .primary = true},
    {.name = "RIGHT-1", .x = 1280, .y = 0, .width = 1920, .height = 1080},
};

TEST_F(CaptureAndStreamTest, TheMonitorHoldingTheAskingWindowIsPhotographed) {
    capture.monitor_list = k_two_monitors;
    capture.next = grey_image(32, 32, 50);
    ASSERT_TRUE(shell.window("exam")->move_to(2600, 40));
    ASSERT_TRUE(capture_screenshot(shell, capture, {.caller = "exam"}));
    ASSERT_TRUE(
        capture_screenshot(shell, capture, {.monitor = {.kind = MonitorChoiceKind::primary}, .caller = "exam"}));
    ASSERT_TRUE(capture_screenshot(shell, capture, {.monitor = {.kind = MonitorChoiceKind::named, .name = "RIGHT-1"}}));
    // A window that is not there (the command came from elsewhere) follows nothing: the primary.
    ASSERT_TRUE(capture_screenshot(shell, capture, {.caller = "interview"}));
    ASSERT_EQ(capture.captured.size(), 4u);
    EXPECT_EQ(capture.captured[0].name, "RIGHT-1");
    EXPECT_EQ(capture.captured[1].name, "LEFT-1");
    EXPECT_EQ(capture.captured[2].name, "RIGHT-1");
    EXPECT_EQ(capture.captured[3].name, "LEFT-1");
}

TEST_F(CaptureAndStreamTest, AnUnknownMonitorFallsBackToThePrimaryAndSaysSo) {
    capture.monitor_list = k_two_monitors;
    capture.next = grey_image(32, 32, 50);
    service.reply_sse({"data: {\"delta\":\"ok\"}\n"});
    ASSERT_EQ(capture_and_stream({.shell = shell, .secrets = secrets}, {capture, text}, config(),
                                 {.choice = {.monitor = {.kind = MonitorChoiceKind::named, .name = "DP-7"}}}),
              "ok");
    EXPECT_EQ(capture.captured.at(0).name, "LEFT-1");
    EXPECT_EQ(shell.events().at(0).second,
              (Json{{"monitor", "LEFT-1"}, {"notice", "没有找到显示器“DP-7”，已截取主显示器。"}}));
}

TEST_F(CaptureAndStreamTest, AMonitorListThatCannotBeReadStopsBeforeTheWindowsLeave) {
    capture.monitor_list = std::unexpected(std::string("无法读取 Mac 屏幕列表：cannot connect"));
    EXPECT_EQ(error_of(run(config())), "无法读取 Mac 屏幕列表：cannot connect");
    EXPECT_EQ(capture.captures, 0);
    EXPECT_THAT(shell.calls(), ::testing::Not(::testing::Contains("hide exam")));
}

class ScreenTextTest : public CaptureAndStreamTest {
protected:
    ApiConfig text_config(std::string mode = "ocr") const {
        ApiConfig configuration = config();
        configuration.screenshotMode = std::move(mode);
        return configuration;
    }
    nlohmann::json asked() const { return nlohmann::json::parse(service.requests().back().body); }
};

TEST_F(ScreenTextTest, TheRecognisedTextGoesToTheTextModelWithoutAPicture) {
    secrets.put("VireoAI", "sk-text-key");
    capture.next = grey_image(1920, 1080, 200);
    text.texts = {std::string("  1. 下列哪个是质数？\n  A. 4  B. 7\ndef f(x):\n    return x\n  ")};
    service.reply_sse({"data: {\"delta\":\"B\"}\n"});
    ASSERT_EQ(run(text_config(), "资料：林知夏"), "B");

    EXPECT_THAT(text.screens, ElementsAre(std::pair{1920, 1080})) << "read at the capture's own size";
    auto body = asked();
    EXPECT_EQ(body["model"], "text-model");
    ASSERT_EQ(body["messages"].size(), 2u);
    EXPECT_EQ(body["messages"][0]["role"], "system");
    EXPECT_EQ(body["messages"][0]["content"], "请解题");
    EXPECT_EQ(body["messages"][1]["content"],
              "资料：林知夏\n\n【截图文字】\n1. 下列哪个是质数？\n  A. 4  B. 7\ndef f(x):\n    return x");
    EXPECT_EQ(service.requests()[0].body.find("image_url"), std::string::npos);
    EXPECT_EQ(service.requests()[0].authorization, "Bearer sk-text-key");
    EXPECT_TRUE(shell.windows()["exam"].visible);
}

TEST_F(ScreenTextTest, EveryScreenIsReadOldestFirst) {
    std::vector<std::string> earlier;
    for (int width : {640, 800}) {
        capture.next = grey_image(width, 400, 90);
        earlier.push_back(capture_screenshot(shell, capture, {}).value());
    }
    capture.next = grey_image(1024, 400, 90);
    text.texts = {std::string("第一屏"), std::string(""), std::string("第三屏")};
    service.reply_sse({"data: {\"delta\":\"ok\"}\n"});
    ASSERT_EQ(capture_and_stream({.shell = shell, .secrets = secrets}, {capture, text}, text_config(),
                                 {.earlier_screens = earlier}),
              "ok");
    EXPECT_THAT(text.screens, ElementsAre(std::pair{640, 400}, std::pair{800, 400}, std::pair{1024, 400}));
    // A screen without text adds nothing, not even a blank line.
    EXPECT_EQ(asked()["messages"][1]["content"], "【截图文字】\n第一屏\n\n第三屏");
}

TEST_F(ScreenTextTest, NoTextOnAnyScreenIsToldAndNothingIsSent) {
    capture.next = grey_image(64, 64, 90);
    text.texts = {std::string(" \n\t")};
    EXPECT_EQ(error_of(run(text_config())), "截图中没有识别到文字，请确认题目在所选屏幕上。");
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(ScreenTextTest, ARecognitionFailureIsTheAnswer) {
    capture.next = grey_image(64, 64, 90);
    text.texts = {std::unexpected(std::string("文字识别超时。"))};
    EXPECT_EQ(error_of(run(text_config())), "文字识别超时。");
    EXPECT_TRUE(service.requests().empty());
    EXPECT_TRUE(shell.windows()["exam"].visible);
}

// Text recognition needs a text model only: a missing vision model does not stop it.
TEST_F(ScreenTextTest, TheModeDecidesWhichModelIsAsked) {
    struct Case {
        const char* mode;
        const char* vision_model;
        const char* model;
        bool with_picture;
    };
    for (const Case& c :
         {Case{"vision", "vision-model", "vision-model", true}, Case{"auto", "vision-model", "vision-model", true},
          Case{"auto", " ", "text-model", false}, Case{"ocr", "", "text-model", false}}) {
        SCOPED_TRACE(std::string(c.mode) + " with vision model '" + c.vision_model + "'");
        capture.next = grey_image(64, 64, 90);
        text.texts = {std::string("题目")};
        service.reply_sse({"data: {\"delta\":\"ok\"}\n"});
        ApiConfig configuration = text_config(c.mode);
        configuration.visionModel = c.vision_model;
        ASSERT_EQ(run(configuration), "ok");
        auto body = asked();
        EXPECT_EQ(body["model"], c.model);
        EXPECT_EQ(service.requests().back().body.find("image_url") != std::string::npos, c.with_picture);
    }
}

TEST_F(ScreenTextTest, AStopDuringRecognitionAsksNothing) {
    auto stop = std::make_shared<StopFlag>();
    capture.next = grey_image(64, 64, 90);
    text.texts = {std::string("题目")};
    capture.on_capture = [&] { stop->stop(); };
    EXPECT_EQ(error_of(capture_and_stream({.shell = shell, .secrets = secrets, .stop = stop}, {capture, text},
                                          text_config(), {})),
              "已停止回答。");
    EXPECT_TRUE(service.requests().empty());
}

}  // namespace
}  // namespace vireo
