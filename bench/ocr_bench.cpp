// On-device text recognition of exam pages: time, character error rate and code indentation, and
// the size of the chat request that carries the recognised text beside the one that carries the
// screenshot.
//
// Pages drawn here with Pango and cairo (WenQuanYi Micro Hei, DejaVu Sans and DejaVu Sans Mono) at
// 1920 × 1080 and, at 150 %, at 2880 × 1800: Chinese prose, a multiple-choice question, code
// and a table. Recognition runs on one core (OpenMP limited to one thread, the process pinned to
// CPU 0); its time is the median of the runs, after a first call that loads the language data.
//
//   build/release/bench/ocr_bench [--runs N] [--modes 3,4,6] [--page NAME] [--no-enlarging] [--show]
//                                 [--save DIR]   (each page as DIR/NAME-WIDTH.pgm, to try other settings on)
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "ai/chat_request.h"
#include "ai/screenshot_question.h"
#include "platform/linux/tesseract_text_recognition.h"
#include "support/text_picture.h"
#include "util/grey_image.h"
#include "util/text.h"

using namespace vireo;
using namespace vireo::testing_support;
using Clock = std::chrono::steady_clock;

namespace {

// Draws exam pages with known text, has them recognised and prints one row of figures for each
// page, size and segmentation mode. The page builders lay their content out in 1920 × 1080
// coordinates times a scale and record the expected text beside it. The main loop renders a page,
// recognises it once outside the timing and then repeatedly, and passes the last text obtained to
// the scoring functions. The same text and picture then go into two chat request bodies, which are
// built for their size. The core limit has to be set before the first recognition.
constexpr double k_goal_ms = 800;
// This goal and the next are fractions: 0.02 is printed as 2 %. Missing a goal shows in the ratios
// and leaves the exit status at 0.
constexpr double k_goal_error_rate = 0.02;
constexpr double k_goal_indentation = 0.95;
// Goes into both request bodies, so their sizes differ by the recognised text on one side and the
// picture on the other.
constexpr char k_prompt[] = "请回答屏幕上的这道题。";

// One exam page: what to draw, in pixels already multiplied by the scale, and what a perfect
// recognition would return.
struct Page {
    std::string name;
    std::vector<TextBlock> blocks;
    std::vector<Rule> rules;
    std::vector<Panel> panels;
    std::string truth;  // the text as drawn, in reading order
    // The code lines that aren't blank, with their indentation. Empty on pages without code, which
    // makes exact_indentation return -1 and the table show a dash.
    std::vector<std::string> code_lines;
};

// The separator goes in only once there is some output, so an inner empty string still yields a
// blank line: "a", "", "b" becomes "a\n\nb". Empty strings at the very start leave no trace.
std::string join(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines)
        out += (out.empty() ? "" : "\n") + line;
    return out;
}

// A window's chrome around the exam: a title bar and a status line, as a browser page shows them.
void add_chrome(Page& page, double scale, std::vector<std::string>& truth) {
    // The bar spans the full width: 1920 wide at scale 1 and 2880 at scale 1.5, matching the
    // picture widths used in main.
    page.panels.push_back({0, 0, 1920 * scale, 56 * scale, 0x1A73E8});
    page.blocks.push_back(TextBlock{.text = "在线考试系统  剩余时间 00:42:17",
                                    .size = 20 * scale,
                                    .x = 40 * scale,
                                    .y = 14 * scale,
                                    .colour = 0xFFFFFF});
    // Inserted at the front because the bar is read first. The last element of the list stays the
    // same, which code() and table() rely on when they read truth.back() afterwards. Callers must
    // join the list after this call, or the title is missing from the expected text.
    truth.insert(truth.begin(), "在线考试系统 剩余时间 00:42:17");
}

// A single block holds the whole passage, so line breaks come from join() and their distance from
// line_spacing. The expected text is the same lines with the title bar's text in front.
Page chinese_prose(double scale) {
    const std::vector<std::string> lines = {
        "阅读下面的材料，回答问题。",
        "操作系统是管理计算机硬件与软件资源的程序，它为应用程序提供公共的服务。",
        "进程是程序在一个数据集合上的一次运行，是系统进行资源分配和调度的单位。",
        "线程是进程中的一个执行单元，同一进程内的多个线程共享进程的地址空间。",
        "引入线程的目的是减少程序在并发执行时所付出的时间和空间开销。",
        "在多核处理器上，同一进程的多个线程可以真正地同时运行在不同的核心上。",
        "请结合上述材料，说明进程与线程在资源拥有和调度方面的区别。",
    };
    Page page{.name = "chinese_prose"};
    std::vector<std::string> truth = lines;
    add_chrome(page, scale, truth);
    page.blocks.push_back(
        TextBlock{.text = join(lines), .size = 20 * scale, .x = 120 * scale, .y = 120 * scale, .line_spacing = 1.8});
    page.truth = join(truth);
    return page;
}

// Each answer is a block of its own, indented against the question, so the page tests separate
// short lines and not one paragraph.
Page multiple_choice(double scale) {
    const std::vector<std::string> lines = {
        "3. 下列关于 TCP 协议的说法中，正确的是",
        "A. TCP 是无连接的传输层协议",
        "B. TCP 通过三次握手建立连接",
        "C. TCP 不保证数据按序到达",
        "D. TCP 首部固定长度为 8 字节",
    };
    Page page{.name = "multiple_choice"};
    std::vector<std::string> truth = lines;
    add_chrome(page, scale, truth);
    page.blocks.push_back(TextBlock{.text = lines[0], .size = 22 * scale, .x = 120 * scale, .y = 140 * scale});
    for (std::size_t i = 1; i < lines.size(); ++i)
        page.blocks.push_back(TextBlock{.text = lines[i],
                                        .size = 20 * scale,
                                        .x = 160 * scale,
                                        .y = (200 + 56 * static_cast<double>(i - 1)) * scale});
    page.blocks.push_back(
        TextBlock{.text = "上一题      下一题      交卷", .size = 18 * scale, .x = 120 * scale, .y = 520 * scale});
    // The labels are drawn six spaces apart but expected with one, the form normalised() gives to
    // any run of inner spaces.
    truth.push_back("上一题 下一题 交卷");
    page.truth = join(truth);
    return page;
}

Page code(double scale) {
    const std::vector<std::string> code = {
        "class LRUCache:",
        "    def __init__(self, capacity):",
        "        self.capacity = capacity",
        "        self.items = {}",
        "        self.order = []",
        "",
        "    def get(self, key):",
        "        if key not in self.items:",
        "            return -1",
        "        self.order.remove(key)",
        "        self.order.append(key)",
        "        return self.items[key]",
        "",
        "    def put(self, key, value):",
        "        if key in self.items:",
        "            self.order.remove(key)",
        "        elif len(self.items) >= self.capacity:",
        "            oldest = self.order.pop(0)",
        "            del self.items[oldest]",
        "        self.items[key] = value",
        "        self.order.append(key)",
    };
    Page page{.name = "code"};
    std::vector<std::string> truth = {"5. 阅读下面的代码，指出 put 方法的时间复杂度并给出改进方法。"};
    add_chrome(page, scale, truth);
    // truth.back() is still the question here, as the title went in at the front. Once the code
    // lines are appended below, it no longer would be.
    page.blocks.push_back(TextBlock{.text = truth.back(), .size = 20 * scale, .x = 120 * scale, .y = 100 * scale});
    page.panels.push_back({100 * scale, 150 * scale, 900 * scale, 600 * scale, 0xF6F8FA});
    page.blocks.push_back(TextBlock{.text = join(code),
                                    .font = k_monospaced_font,
                                    .size = 16 * scale,
                                    .x = 130 * scale,
                                    .y = 170 * scale,
                                    .line_spacing = 1.5});
    // Blank lines are drawn, as they set the vertical gaps, but they are left out of both expected
    // lists: normalised() drops them from the text, and they have no indentation to compare.
    for (const std::string& line : code) {
        if (!line.empty()) {
            truth.push_back(line);
            page.code_lines.push_back(line);
        }
    }
    page.truth = join(truth);
    return page;
}

// The grid is worked out in unscaled units and multiplied by the scale only when a rule or a cell
// is stored, so the additions below must stay free of the scale.
Page table(double scale) {
    const std::vector<std::vector<std::string>> rows = {
        {"算法", "平均时间复杂度", "最坏时间复杂度", "稳定性"}, {"冒泡排序", "O(n^2)", "O(n^2)", "稳定"},
        {"快速排序", "O(n log n)", "O(n^2)", "不稳定"},         {"归并排序", "O(n log n)", "O(n log n)", "稳定"},
        {"堆排序", "O(n log n)", "O(n log n)", "不稳定"},
    };
    Page page{.name = "table"};
    std::vector<std::string> truth = {"7. 根据下表，选择适合链表的排序算法并说明理由。"};
    add_chrome(page, scale, truth);
    page.blocks.push_back(TextBlock{.text = truth.back(), .size = 20 * scale, .x = 120 * scale, .y = 100 * scale});
    const double left = 120, top = 160, row_height = 52;
    const std::vector<double> widths = {220, 280, 280, 180};
    double right = left;
    // 120 + 220 + 280 + 280 + 180 puts the right edge at 1080.
    for (double w : widths)
        right += w;
    // One more line than there are rows, to close the table: five rows of 52 give six lines, from
    // y = 160 to y = 420.
    for (std::size_t r = 0; r <= rows.size(); ++r) {
        const double y = top + row_height * static_cast<double>(r);
        page.rules.push_back({left * scale, y * scale, right * scale, y * scale});
    }
    double x = left;
    // Likewise one more line than columns, at x = 120, 340, 620, 900 and 1080. The check inside
    // keeps the last pass from reading a width past the end.
    for (std::size_t c = 0; c <= widths.size(); ++c) {
        page.rules.push_back({x * scale, top * scale, x * scale, (top + row_height * rows.size()) * scale});
        if (c < widths.size())
            x += widths[c];
    }
    for (std::size_t r = 0; r < rows.size(); ++r) {
        std::string line;
        x = left;
        for (std::size_t c = 0; c < rows[r].size(); ++c) {
            // The text sits 16 units right of and 14 below the cell's corner, clear of the rules.
            // The first cell of row 1 lands at x = 136, y = 160 + 52 + 14 = 226.
            page.blocks.push_back(TextBlock{.text = rows[r][c],
                                            .size = 18 * scale,
                                            .x = (x + 16) * scale,
                                            .y = (top + row_height * static_cast<double>(r) + 14) * scale});
            // A table row is expected as one line with a space between cells. A recognition that
            // returns the table column by column therefore scores a high error rate.
            line += (line.empty() ? "" : " ") + rows[r][c];
            x += widths[c];
        }
        truth.push_back(line);
    }
    page.truth = join(truth);
    return page;
}

// Levenshtein distance: the fewest insertions, deletions and replacements that turn a into b. It
// works on code points, so a wrong Chinese character counts once and not once per UTF-8 byte. One
// row of the table is kept, so memory grows with b and time with the product of both lengths. If
// one side is empty, the result is the length of the other.
std::size_t edit_distance(const std::vector<char32_t>& a, const std::vector<char32_t>& b) {
    std::vector<std::size_t> row(b.size() + 1);
    // Turning an empty prefix of a into j characters of b takes j insertions.
    for (std::size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        // The value up and to the left is overwritten as the row is updated in place, so it is
        // carried along separately.
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t up = row[j];
            // Still unwritten, row[j] is the value from the row above (drop a character of a);
            // row[j - 1] is already new (add one of b). For "ab" against "b" the row goes from 0 1
            // to 1 1 and then 2 1, so the distance is 1.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = up;
        }
    }
    return row[b.size()];
}

// Leading spaces kept, runs of inner whitespace made one space, trailing ones and empty lines dropped.
std::string normalised(const std::string& text) {
    // Both the expected and the recognised text pass through here before they are compared. Since
    // leading spaces survive, wrong indentation raises the character error rate too. "  a   b "
    // becomes "  a b".
    std::string out;
    for (const std::string& line : text_lines(text)) {
        const std::size_t first = line.find_first_not_of(' ');
        if (first == std::string::npos)
            continue;
        std::string cleaned(first, ' ');
        bool space = false;
        for (std::size_t i = first; i < line.size(); ++i) {
            if (line[i] == ' ' || line[i] == '\t') {
                space = true;
                continue;
            }
            // A gap is written only when another character follows it, which is how trailing
            // spaces disappear. A tab inside a line counts as a space.
            if (space)
                cleaned += ' ';
            space = false;
            cleaned += line[i];
        }
        out += (out.empty() ? "" : "\n") + cleaned;
    }
    return out;
}

// Takes out the spaces so that lines are matched by their characters alone; otherwise a line with
// lost indentation might not be found and its indentation not be judged.
std::string squeezed(const std::string& line) {
    std::string out;
    for (char c : line)
        if (c != ' ')
            out += c;
    return out;
}

// Code lines whose recognised line (the closest of the next few, in order) starts with exactly as
// many spaces.
double exact_indentation(const std::vector<std::string>& code, const std::string& recognised) {
    if (code.empty())
        return -1;
    const std::vector<std::string> lines = text_lines(recognised);
    // The position after the last matched line. It only moves forward, so a recognised line is
    // used at most once and the order of the code is kept.
    std::size_t next = 0, exact = 0;
    for (const std::string& truth : code) {
        const std::vector<char32_t> wanted = code_points(squeezed(truth));
        // lines.size() stands for no match. The starting distance accepts up to a third of the
        // characters being wrong: "return -1" has 8 without the space, 8 / 3 + 1 = 3, so a
        // distance of 2 still matches and 3 does not.
        std::size_t best = lines.size(), best_distance = wanted.size() / 3 + 1;
        // Looks at four lines at most, which lets it step over stray lines such as the title and
        // the question before the code. The strict comparison below keeps the earlier line on a
        // tie.
        for (std::size_t j = next; j < std::min(lines.size(), next + 4); ++j) {
            const std::size_t distance = edit_distance(wanted, code_points(squeezed(lines[j])));
            if (distance < best_distance)
                best = j, best_distance = distance;
        }
        // A line that isn't found counts as a miss, because the divisor is the number of code
        // lines. The search position stays put, so the next code line gets the same window.
        if (best == lines.size())
            continue;
        next = best + 1;
        exact += truth.find_first_not_of(' ') == lines[best].find_first_not_of(' ');
    }
    return static_cast<double>(exact) / static_cast<double>(code.size());
}

// Takes a copy, as it sorts. With an even count it averages the middle two: for the default ten
// runs, the fifth and sixth fastest. It needs at least one value, which main ensures by raising
// --runs to 1.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.size() % 2 ? values[values.size() / 2]
                             : (values[values.size() / 2 - 1] + values[values.size() / 2]) / 2;
}

void save_grey(const Image& picture, const std::string& path) {
    const std::vector<std::uint8_t> grey = grey_pixels(picture);
    std::ofstream out(path, std::ios::binary);
    // A binary PGM: this text header, with 255 as the largest value, then one byte per pixel in
    // rows from the top.
    out << "P5\n" << picture.width << ' ' << picture.height << "\n255\n";
    out.write(reinterpret_cast<const char*>(grey.data()), static_cast<std::streamsize>(grey.size()));
}

// Looks for the library's name in the list of files mapped into this process. Asked before and
// after the first recognition, it shows whether the library is loaded on demand.
bool tesseract_mapped() {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find("libtesseract") != std::string::npos)
            return true;
    return false;
}

// atoi stops at the comma, and the inner loop then skips to the next entry. "3,4,6" gives 3, 4 and
// 6; an entry that isn't a number gives 0; an empty text gives no modes, so nothing is measured.
std::vector<int> parse_modes(const char* text) {
    std::vector<int> modes;
    for (const char* p = text; *p;) {
        modes.push_back(std::atoi(p));
        while (*p && *p != ',')
            ++p;
        if (*p == ',')
            ++p;
    }
    return modes;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 10;
    std::vector<int> modes = {3, 4, 6};
    bool show = false;
    std::string only, save;
    Enlargement enlargement = Enlargement::small_screens;
    // An option that needs a value but comes last matches none of the branches and is ignored, as
    // are unknown words.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--modes") == 0 && i + 1 < argc)
            modes = parse_modes(argv[++i]);
        else if (std::strcmp(argv[i], "--show") == 0)
            show = true;
        else if (std::strcmp(argv[i], "--page") == 0 && i + 1 < argc)
            only = argv[++i];
        else if (std::strcmp(argv[i], "--save") == 0 && i + 1 < argc)
            save = argv[++i];
        else if (std::strcmp(argv[i], "--no-enlarging") == 0)
            enlargement = Enlargement::never;
    }
    // One core: Tesseract's OpenMP reads its limit when the module loads, after this.
    setenv("OMP_THREAD_LIMIT", "1", 1);
    // Threads started later inherit this mask. If pinning fails, the run goes on with a message,
    // and its times may then include work on other cores.
    cpu_set_t one_core;
    CPU_ZERO(&one_core);
    CPU_SET(0, &one_core);
    if (sched_setaffinity(0, sizeof one_core, &one_core) != 0)
        std::perror("sched_setaffinity");

    // These two serve to build request bodies whose length is measured. Nothing is sent to the
    // address.
    ApiConfig config{.provider = "openai", .endpoint = "https://api.example.com/v1", .model = "gpt-4o-mini"};
    ServiceTarget service{.base_url = "https://api.example.com/v1", .model = "gpt-4o-mini", .provider = "openai"};

    std::printf("goals: <= %.0f ms per 1920x1080 page, CER <= %.0f %%, exact indentation >= %.0f %% of code lines\n",
                k_goal_ms, k_goal_error_rate * 100, k_goal_indentation * 100);
    std::printf("libtesseract mapped before the first recognition: %s\n", tesseract_mapped() ? "yes" : "no");
    for (int mode : modes) {
        // One recogniser per mode, shared by the pages of both sizes, so loading falls into its
        // first call.
        auto recognition =
            make_text_recognition(TextRecognitionOptions{.module = VIREO_OCR_MODULE_PATH,
                                                         .page_segmentation = static_cast<PageSegmentation>(mode),
                                                         .enlargement = enlargement});
        std::printf("\npage segmentation mode %d\n", mode);
        std::printf("%-16s %-9s %9s %8s %9s %9s %9s %11s %11s %7s\n", "page", "size", "median_ms", "time/goal", "CER_%",
                    "CER/goal", "indent_%", "text_bytes", "image_bytes", "ratio");
        for (double scale : {1.0, 1.5}) {
            for (const Page& page : {chinese_prose(scale), multiple_choice(scale), code(scale), table(scale)}) {
                if (!only.empty() && page.name != only)
                    continue;
                // A 2880 × 1800 laptop screen shows the page at 150 %.
                const int width = scale > 1 ? 2880 : 1920, height = scale > 1 ? 1800 : 1080;
                // At 150 % the layout fills 2880 × 1620, and the remaining 180 rows at the bottom
                // stay without content.
                const Image picture = render_text_picture(width, height, page.blocks, page.rules, page.panels);
                if (!save.empty())
                    save_grey(picture, save + "/" + page.name + "-" + std::to_string(width) + ".pgm");
                const auto first_start = Clock::now();
                // Called once per page outside the median, so loading never enters the reported
                // time. A failure here ends the whole run.
                auto first = recognition->recognize(picture);
                const double first_ms = std::chrono::duration<double, std::milli>(Clock::now() - first_start).count();
                if (!first) {
                    std::fprintf(stderr, "%s: %s\n", page.name.c_str(), first.error().c_str());
                    return 1;
                }
                // Static, so the loading time is printed for the first page of the first mode and
                // not again.
                static bool announced = false;
                if (!announced) {
                    std::printf("(first call, module and language data loaded: %.0f ms; libtesseract mapped now: %s)\n",
                                first_ms, tesseract_mapped() ? "yes" : "no");
                    announced = true;
                }
                std::vector<double> times;
                std::string text = *first;
                for (int run = 0; run < runs; ++run) {
                    const auto start = Clock::now();
                    auto again = recognition->recognize(picture);
                    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
                    // A repeat that fails leaves the text of the last successful call in place.
                    if (again)
                        text = *again;
                }
                const std::vector<char32_t> truth = code_points(normalised(page.truth));
                // Errors per expected character, line breaks and indentation included. Superfluous
                // text counts as well, so the rate can exceed 100 %.
                const double error_rate = static_cast<double>(edit_distance(truth, code_points(normalised(text)))) /
                                          static_cast<double>(truth.size());
                const double indentation = exact_indentation(page.code_lines, text);

                const std::string question = std::string(k_prompt) + "\n\n" + text;
                // The text request carries no images and has the page's text after the prompt.
                // Measuring the serialised JSON includes its escaping.
                const std::size_t text_bytes = stream_request_body(config, service, {}, question).dump().size();
                auto image_url = screenshot_data_url(picture);
                const std::vector<std::string> images = {image_url ? *image_url : std::string()};
                const std::size_t image_bytes = stream_request_body(config, service, images, k_prompt).dump().size();

                const double time = median(times);
                char size[16];
                std::snprintf(size, sizeof size, "%dx%d", width, height);
                char indent[16] = "-";
                if (indentation >= 0)
                    std::snprintf(indent, sizeof indent, "%.1f", indentation * 100);
                // Both ratios divide by the goal: 400 ms shows as 0.50x, and an error rate of 1 %
                // also as 0.50x.
                std::printf("%-16s %-9s %9.0f %8.2fx %9.2f %8.2fx %9s %11zu %11zu %6.1f%%\n", page.name.c_str(), size,
                            time, time / k_goal_ms, error_rate * 100, error_rate / k_goal_error_rate, indent,
                            text_bytes, image_bytes, 100.0 * static_cast<double>(text_bytes) / image_bytes);
                if (show)
                    std::printf("---\n%s\n---\n", text.c_str());
            }
        }
    }
    std::printf(
        "\ntime/goal and CER/goal: at most 1.00x meets the goal (time applies to 1920x1080); indent_%%: "
        "code lines with exactly the drawn leading spaces (goal %.0f %%); ratio: text request / image request\n",
        k_goal_indentation * 100);
    return 0;
}
