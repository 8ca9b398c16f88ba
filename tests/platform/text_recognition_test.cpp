#include "platform/linux/tesseract_text_recognition.h"

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/text_picture.h"

namespace vireo {
namespace {

using testing_support::k_chinese_font;
using testing_support::k_latin_font;
using testing_support::k_monospaced_font;
using testing_support::render_text_picture;
using testing_support::text_lines;
using testing_support::TextBlock;

const std::string k_question =
    "1. 下列关于进程与线程的说法中，正确的是\n"
    "A. 线程是操作系统进行资源分配的基本单位\n"
    "B. 同一进程中的线程共享该进程的内存空间\n"
    "C. 进程之间切换的开销通常小于线程之间的切换\n"
    "D. 一个线程可以同时属于多个进程";

const std::string k_code =
    "def flatten(items, depth=0):\n"
    "    result = []\n"
    "    for item in items:\n"
    "        if isinstance(item, list):\n"
    "            result.extend(flatten(item, depth + 1))\n"
    "        else:\n"
    "            result.append(item)\n"
    "    return result";

const std::string k_prose = "Read the function below and say what it returns.";
const std::string k_chinese_after = "阅读上面的函数，写出调用结果。";

Image question_picture() {
    return render_text_picture(900, 300,
                               {TextBlock{.text = k_question, .font = k_chinese_font, .size = 18, .x = 40, .y = 30}});
}

// Prose in a proportional font above the code and Chinese below it, both further right than the code.
Image code_picture() {
    return render_text_picture(
        820, 420,
        {TextBlock{.text = k_prose, .font = k_latin_font, .size = 16, .x = 90, .y = 24},
         TextBlock{.text = k_code, .font = k_monospaced_font, .size = 16, .x = 40, .y = 70},
         TextBlock{.text = k_chinese_after, .font = k_chinese_font, .size = 16, .x = 120, .y = 350}});
}

std::string without_spaces(std::string text) {
    std::erase_if(text, [](char c) { return c == ' ' || c == '\n'; });
    return text;
}

std::size_t leading_spaces(const std::string& line) {
    return std::min(line.find_first_not_of(' '), line.size());
}

std::unique_ptr<TextRecognition> recogniser(TextRecognitionOptions options = {}) {
    return make_text_recognition(std::move(options));
}

// Every character right, one line per line and no line indented. (Read at its own size, Debian's
// Tesseract 5.3 takes the option letter "C." for "5.": the picture is read enlarged.)
TEST(TextRecognition, ReadsAChineseMultipleChoiceQuestion) {
    const auto text = recogniser()->recognize(question_picture());
    ASSERT_TRUE(text.has_value()) << text.error();
    EXPECT_EQ(without_spaces(*text), without_spaces(k_question)) << *text;
    const std::vector<std::string> lines = text_lines(*text);
    EXPECT_EQ(lines.size(), text_lines(k_question).size()) << *text;
    for (const std::string& line : lines)
        EXPECT_EQ(leading_spaces(line), 0u) << line;
}

TEST(TextRecognition, CodeKeepsItsIndentationAndTheProseAroundItGainsNone) {
    const auto text = recogniser()->recognize(code_picture());
    ASSERT_TRUE(text.has_value()) << text.error();
    std::vector<std::string> expected = text_lines(k_code);
    expected.insert(expected.begin(), k_prose);
    expected.push_back(k_chinese_after);
    const std::vector<std::string> got = text_lines(*text);
    ASSERT_EQ(got.size(), expected.size()) << *text;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(leading_spaces(got[i]), leading_spaces(expected[i])) << "line " << i << ": " << got[i];
        EXPECT_EQ(without_spaces(got[i]), without_spaces(expected[i])) << "line " << i;
    }
}

// An exam page's chrome: a title bar whose two parts stand two spaces apart, a row of buttons and
// a table. Read in one go, the buttons came back as "上一题 “下一题 Re", and the title's two
// parts ran together.
TEST(TextRecognition, ButtonsAndTableCellsStandApartAndReadAsDrawn) {
    const std::vector<std::string> cells = {"冒泡排序", "稳定", "快速排序", "不稳定"};
    std::vector<TextBlock> blocks = {
        TextBlock{.text = "在线考试系统  剩余时间 00:42:17", .size = 20, .x = 40, .y = 14, .colour = 0xFFFFFF},
        TextBlock{.text = "上一题      下一题      交卷", .size = 18, .x = 40, .y = 100},
    };
    std::vector<testing_support::Rule> rules;
    const double left = 40, top = 160, row = 52, widths[] = {220, 180};
    for (int r = 0; r <= 2; ++r)
        rules.push_back({left, top + row * r, left + widths[0] + widths[1], top + row * r});
    for (double x : {left, left + widths[0], left + widths[0] + widths[1]})
        rules.push_back({x, top, x, top + 2 * row});
    for (std::size_t i = 0; i < cells.size(); ++i)
        blocks.push_back(TextBlock{.text = cells[i],
                                   .size = 18,
                                   .x = left + (i % 2 ? widths[0] : 0) + 16,
                                   .y = top + row * static_cast<double>(i / 2) + 14});
    const Image page = render_text_picture(900, 300, blocks, rules,
                                           {{.x = 0, .y = 0, .width = 900, .height = 56, .colour = 0x1A73E8}});
    const auto text = recogniser()->recognize(page);
    ASSERT_TRUE(text.has_value()) << text.error();
    EXPECT_EQ(*text, "在线考试系统 剩余时间 00:42:17\n上一题 下一题 交卷\n冒泡排序 稳定\n快速排序 不稳定");
}

TEST(TextRecognition, APictureWithoutTextGivesNothing) {
    const Image blank =
        render_text_picture(640, 360, {}, {}, {{.x = 100, .y = 80, .width = 300, .height = 120, .colour = 0xE8EAED}});
    const auto text = recogniser()->recognize(blank);
    ASSERT_TRUE(text.has_value()) << text.error();
    EXPECT_EQ(*text, "");
    EXPECT_EQ(recogniser()->recognize(Image{}), std::string());
}

TEST(TextRecognition, AMissingModuleIsNamedWithWhatToInstall) {
    const auto text = recogniser({.module = "/nonexistent/vireo-ocr.so"})->recognize(question_picture());
    ASSERT_FALSE(text.has_value());
    EXPECT_TRUE(text.error().starts_with(k_recognition_unavailable)) << text.error();
    EXPECT_NE(text.error().find("/nonexistent/vireo-ocr.so"), std::string::npos) << text.error();
    EXPECT_TRUE(text.error().ends_with(k_recognition_install_hint)) << text.error();
}

TEST(TextRecognition, AModuleThatIsNotOursIsRefused) {
    // A shared object that exists but lacks the module's entry.
    const auto text = recogniser({.module = "libm.so.6"})->recognize(question_picture());
    ASSERT_FALSE(text.has_value());
    EXPECT_EQ(text.error(), k_recognition_wrong_module);
}

TEST(TextRecognition, ARecognitionPastItsTimeLimitStopsWithTheTimeoutText) {
    const auto recognition = recogniser({.time_limit = std::chrono::milliseconds(0)});
    const auto text = recognition->recognize(code_picture());
    ASSERT_FALSE(text.has_value());
    EXPECT_EQ(text.error(), k_recognition_timed_out);
}

TEST(TextRecognition, CallsFromSeveralThreadsAtOnceEachGetTheirOwnText) {
    const auto recognition = recogniser();
    const Image pictures[] = {question_picture(), code_picture()};
    std::vector<std::string> alone;
    for (const Image& picture : pictures) {
        const auto text = recognition->recognize(picture);
        ASSERT_TRUE(text.has_value()) << text.error();
        alone.push_back(*text);
    }
    constexpr int k_threads = 4;
    std::vector<std::expected<std::string, std::string>> results(k_threads);
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < k_threads; ++t)
            threads.emplace_back([&, t] { results[t] = recognition->recognize(pictures[t % 2]); });
    }
    for (int t = 0; t < k_threads; ++t) {
        ASSERT_TRUE(results[t].has_value()) << results[t].error();
        EXPECT_EQ(*results[t], alone[t % 2]) << "thread " << t;
    }
}

// Run with TESSDATA_PREFIX naming a folder without language data.
TEST(TextRecognitionWithoutData, NamesThePackagesToInstall) {
    const auto text = recogniser()->recognize(question_picture());
    ASSERT_FALSE(text.has_value());
    EXPECT_EQ(text.error(), std::string(k_language_data_missing) + "chi_sim+eng" + k_language_data_hint);
}

}  // namespace
}  // namespace vireo
