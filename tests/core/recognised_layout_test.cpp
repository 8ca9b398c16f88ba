#include "util/recognised_layout.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vireo {
namespace {

constexpr int k_line_height = 22;
constexpr int k_first_top = 100;

// Ink is narrower than its cell, and narrower still for thin characters; brackets and commas sit
// off the cell's centre. `wobble` moves an edge by a pixel, as a recogniser's boxes do.
SymbolSpan ink(double cell_left, double cell_width, char c, int wobble) {
    const bool thin = std::string_view("il.,:;'|!()[]{}").find(c) != std::string_view::npos;
    double left = cell_left + cell_width * (thin ? 0.35 : 0.1);
    double right = cell_left + cell_width * (thin ? 0.65 : 0.9);
    if (c == '(' || c == '[' || c == '{')
        left += cell_width * 0.1, right += cell_width * 0.1;
    if (c == ',' || c == ')' || c == ']' || c == '}')
        left -= cell_width * 0.1, right -= cell_width * 0.1;
    return SymbolSpan{.left = static_cast<int>(std::floor(left)) - (wobble % 2),
                      .right = static_cast<int>(std::ceil(right)) - ((wobble / 2) % 2)};
}

// A line of a monospaced font whose cells are `pitch` pixels wide, `text` with its leading spaces.
RecognisedLine monospaced(const std::string& text, int row, double pitch = 9.6, double margin = 40,
                          int top = k_first_top) {
    RecognisedLine line{.top = top + row * k_line_height, .bottom = top + row * k_line_height + 17};
    RecognisedWord word;
    for (std::size_t column = 0; column <= text.size(); ++column) {
        if (column == text.size() || text[column] == ' ') {
            if (!word.text.empty())
                line.words.push_back(std::move(word));
            word = RecognisedWord{};
            continue;
        }
        word.text += text[column];
        word.symbols.push_back(ink(margin + static_cast<double>(column) * pitch, pitch, text[column],
                                   static_cast<int>(column * 7 + static_cast<std::size_t>(row) * 3) % 4));
    }
    line.left = line.words.empty() ? 0 : line.words.front().symbols.front().left;
    line.right = line.words.empty() ? 0 : line.words.back().symbols.back().right;
    return line;
}

// Advance widths of a proportional sans-serif font at 16 px.
double proportional_width(char c) {
    if (std::string_view("ijlft.,:;!|'").find(c) != std::string_view::npos)
        return 4.6;
    if (c == 'm' || c == 'w' || c == 'M' || c == 'W')
        return 14.2;
    if (c >= 'A' && c <= 'Z')
        return 11.0;
    if (c == ' ')
        return 5.1;
    return 9.4;
}

RecognisedLine proportional(const std::string& text, int row, double left = 40) {
    RecognisedLine line{.top = k_first_top + row * k_line_height, .bottom = k_first_top + row * k_line_height + 17};
    RecognisedWord word;
    double pen = left;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == ' ') {
            if (!word.text.empty())
                line.words.push_back(std::move(word));
            word = RecognisedWord{};
            pen += proportional_width(' ');
            continue;
        }
        const double width = proportional_width(text[i]);
        word.text += text[i];
        word.symbols.push_back(
            SymbolSpan{.left = static_cast<int>(pen + 1), .right = static_cast<int>(pen + width - 1)});
        pen += width;
    }
    line.left = static_cast<int>(left);
    line.right = static_cast<int>(pen);
    return line;
}

// Chinese characters are 16 px squares; the recogniser makes a word of each run between spaces
// and, like Tesseract, boxes them narrower than they are. `gaps` puts blank pixels before words.
RecognisedLine chinese(const std::vector<std::string>& words, int row, double left = 40,
                       const std::vector<double>& gaps = {}) {
    RecognisedLine line{.top = k_first_top + row * k_line_height, .bottom = k_first_top + row * k_line_height + 17};
    double pen = left;
    for (std::size_t w = 0; w < words.size(); ++w) {
        pen += w < gaps.size() ? gaps[w] : 0;
        const std::string& text = words[w];
        RecognisedWord word{.text = text};
        word.extent.left = static_cast<int>(pen + 3);
        for (std::size_t i = 0; i < text.size(); i += 3, pen += 16)  // three UTF-8 bytes each
            word.symbols.push_back(SymbolSpan{.left = static_cast<int>(pen + 3), .right = static_cast<int>(pen + 9)});
        word.extent.right = static_cast<int>(pen - 7);
        line.words.push_back(std::move(word));
    }
    line.left = static_cast<int>(left);
    line.right = static_cast<int>(pen);
    return line;
}

std::vector<RecognisedLine> monospaced_block(const std::vector<std::string>& texts, double pitch = 9.6,
                                             double margin = 40, int first_row = 0) {
    std::vector<RecognisedLine> lines;
    for (std::size_t i = 0; i < texts.size(); ++i)
        lines.push_back(monospaced(texts[i], first_row + static_cast<int>(i), pitch, margin));
    return lines;
}

std::string joined(const std::vector<std::string>& texts) {
    std::string out;
    for (const std::string& text : texts)
        out += (out.empty() ? "" : "\n") + text;
    return out;
}

struct CodeCase {
    const char* name;
    std::vector<std::string> code;
    double pitch;
    double margin;
};

class CodeIndentation : public testing::TestWithParam<CodeCase> {};

TEST_P(CodeIndentation, LeadingSpacesComeBackFromTheGrid) {
    const CodeCase& c = GetParam();
    EXPECT_EQ(lay_out_recognised_text(monospaced_block(c.code, c.pitch, c.margin)), joined(c.code));
}

const std::vector<std::string> k_python = {
    "def flatten(items, depth=0):",
    "    result = []",
    "    for item in items:",
    "        if isinstance(item, list):",
    "            result.extend(flatten(item, depth + 1))",
    "        else:",
    "            result.append(item)",
    "    return result",
};

const std::vector<std::string> k_c_braces = {
    "int sum(const int* values, int count) {",
    "  int total = 0;",
    "  for (int i = 0; i < count; ++i) {",
    "    total += values[i];",
    "  }",
    "  return total;",
    "}",
};

INSTANTIATE_TEST_SUITE_P(
    Cases, CodeIndentation,
    testing::Values(CodeCase{"python_at_96_dpi", k_python, 9.6, 40}, CodeCase{"python_hidpi", k_python, 14.4, 311},
                    CodeCase{"python_small_font", k_python, 7.2, 5},
                    // A closing bracket alone is too short to measure: it takes the grid of its run.
                    CodeCase{"braces_two_spaces", k_c_braces, 8.4, 120},
                    CodeCase{"aligned_assignments", {"x     = 1", "count = 2", "    y = x + count"}, 9.6, 40},
                    // An excerpt of a method body: its least indented line is the margin.
                    CodeCase{"excerpt_indented_throughout",
                             {"if ready:", "    start()", "    if late:", "        warn()"},
                             9.6,
                             40}),
    [](const testing::TestParamInfo<CodeCase>& info) { return info.param.name; });

TEST(RecognisedLayout, ProseInAProportionalFontGainsNoSpaces) {
    // The second line starts further right, as a list item does; it must not look indented code.
    const std::vector<RecognisedLine> lines = {
        proportional("Which of the following statements about threads is correct?", 0),
        proportional("Threads share the memory of their process.", 1, 80),
        proportional("A process may hold many threads, all scheduled alone.", 2, 61),
    };
    EXPECT_EQ(lay_out_recognised_text(lines),
              "Which of the following statements about threads is correct?\n"
              "Threads share the memory of their process.\n"
              "A process may hold many threads, all scheduled alone.");
}

TEST(RecognisedLayout, ChineseLinesGainNoSpacesAndTheirWordsJoinWithout) {
    // Chinese cells are as even as a monospaced font's; the options stand further right.
    const std::vector<RecognisedLine> lines = {
        chinese({"下列", "说法", "正确", "的", "是"}, 0),
        chinese({"进程", "是", "资源", "分配", "的", "单位"}, 1, 72),
        chinese({"线程", "共享", "进程", "的", "内存"}, 2, 104),
    };
    EXPECT_EQ(lay_out_recognised_text(lines), "下列说法正确的是\n进程是资源分配的单位\n线程共享进程的内存");
}

TEST(RecognisedLayout, ChineseWordsFarApartKeepASpaceAsTableCellsDo) {
    const std::vector<RecognisedLine> lines = {
        chinese({"算法", "平均", "复杂度", "稳定性"}, 0, 40, {0, 120, 0, 90}),
        chinese({"冒泡", "排序", "稳定"}, 1, 40, {0, 0, 200}),
    };
    EXPECT_EQ(lay_out_recognised_text(lines), "算法 平均复杂度 稳定性\n冒泡排序 稳定");
}

TEST(RecognisedLayout, ChineseWordsKeepTheBlankTheRecogniserSawBetweenThem) {
    // "在线考试系统  剩余时间": two spaces' width apart, far less than the line is high.
    RecognisedLine title = chinese({"在线", "考试", "系统", "剩余", "时间"}, 0, 40, {0, 0, 0, 9, 0});
    title.words[3].spaces_before = 1;
    RecognisedLine buttons = chinese({"上一题", "下一题", "交卷"}, 1, 40, {0, 20, 20});
    buttons.words[1].spaces_before = buttons.words[2].spaces_before = 1;
    EXPECT_EQ(lay_out_recognised_text({title, buttons}), "在线考试系统 剩余时间\n上一题 下一题 交卷");
}

TEST(RecognisedLayout, ChineseRightBelowCodeTakesNoIndentationNorShiftsTheCode) {
    std::vector<RecognisedLine> lines = monospaced_block({"def f(x):", "    return x * 2"});
    lines.push_back(chinese({"上面", "函数", "的", "返回值", "是", "什么"}, 2, 20));
    lines.push_back(chinese({"请", "说明", "理由"}, 3, 140));
    EXPECT_EQ(lay_out_recognised_text(lines), "def f(x):\n    return x * 2\n上面函数的返回值是什么\n请说明理由");
}

TEST(RecognisedLayout, ProseRightAfterCodeEndsTheCode) {
    std::vector<RecognisedLine> lines = monospaced_block({"while True:", "    step()"}, 9.6, 200);
    lines.push_back(proportional("What does this loop print when it meets an error?", 2, 40));
    lines.push_back(proportional("Explain briefly.", 3, 300));
    EXPECT_EQ(lay_out_recognised_text(lines),
              "while True:\n    step()\nWhat does this loop print when it meets an error?\nExplain briefly.");
}

TEST(RecognisedLayout, AChineseCommentAmongCodeKeepsItsIndentation) {
    std::vector<RecognisedLine> lines = monospaced_block({"def total(xs):", "    s = 0"});
    // "    # 求和" with the comment's Chinese in double-width cells.
    RecognisedLine comment = monospaced("    #", 2);
    comment.words.push_back(
        RecognisedWord{.text = "求和", .symbols = {{.left = 98, .right = 115}, {.left = 117, .right = 134}}});
    lines.push_back(comment);
    lines.push_back(monospaced("    return s", 3));
    EXPECT_EQ(lay_out_recognised_text(lines), "def total(xs):\n    s = 0\n    # 求和\n    return s");
}

// Boxes of a rendering the recogniser read badly wander off their cells; the line is still code
// among code and keeps its indentation.
TEST(RecognisedLayout, ALineWhoseBoxesMissTheGridKeepsItsIndentationAmongCode) {
    std::vector<RecognisedLine> lines = monospaced_block({"def largest(values):", "    best = values[0]"});
    RecognisedLine smudged = monospaced("    for value in values:", 2);
    int index = 0;
    for (RecognisedWord& word : smudged.words)
        for (SymbolSpan& symbol : word.symbols) {
            const int shift = (index++ % 3 == 1) ? 4 : 0;
            symbol.left += shift;
            symbol.right += shift;
        }
    lines.push_back(smudged);
    lines.push_back(monospaced("        if value > best:", 3));
    lines.push_back(monospaced("            best = value", 4));
    const std::string text = lay_out_recognised_text(lines);
    std::vector<std::size_t> indents;
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string line = text.substr(start, end - start);
        indents.push_back(line.find_first_not_of(' '));
        start = end + 1;
    }
    EXPECT_EQ(indents, (std::vector<std::size_t>{0, 4, 4, 8, 12})) << text;
}

TEST(RecognisedLayout, TwoPiecesOfCodeFarApartEachKeepTheirOwnMargin) {
    std::vector<RecognisedLine> lines = monospaced_block({"a = 1", "if a:", "    b = 2"}, 9.6, 40);
    const std::vector<RecognisedLine> second = monospaced_block({"for k in d:", "    print(k)"}, 9.6, 400, 8);
    lines.insert(lines.end(), second.begin(), second.end());
    EXPECT_EQ(lay_out_recognised_text(lines), "a = 1\nif a:\n    b = 2\nfor k in d:\n    print(k)");
}

TEST(RecognisedLayout, ABlankLineInsideCodeKeepsItOnePiece) {
    std::vector<RecognisedLine> lines = monospaced_block({"class Stack:", "    def __init__(self):"});
    const std::vector<RecognisedLine> after = monospaced_block({"        self.items = []"}, 9.6, 40, 3);
    lines.insert(lines.end(), after.begin(), after.end());
    EXPECT_EQ(lay_out_recognised_text(lines), "class Stack:\n    def __init__(self):\n        self.items = []");
}

TEST(RecognisedLayout, NoLinesOrEmptyWordsGiveNoText) {
    EXPECT_EQ(lay_out_recognised_text({}), "");
    RecognisedLine empty{.top = 10, .bottom = 20, .words = {RecognisedWord{}}};
    EXPECT_EQ(lay_out_recognised_text({empty, empty}), "");
}

}  // namespace
}  // namespace vireo
