#pragma once

#include <string>
#include <vector>

namespace vireo {

// The horizontal extent of a recognised character, in pixels, right exclusive.
struct SymbolSpan {
    int left = 0;
    int right = 0;
};

struct RecognisedWord {
    std::string text;       // UTF-8
    int spaces_before = 0;  // blanks the recogniser saw in front of the word
    std::vector<SymbolSpan> symbols;
    SymbolSpan extent;  // of the whole word; empty (0, 0) when unknown
};

// A text line as the recogniser found it: its box and its words left to right. Recognisers drop
// the spaces in front of a line, which in code carry its meaning.
struct RecognisedLine {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    std::vector<RecognisedWord> words;
};

// The lines' text, one line each, words joined by one space (two Chinese words only when the
// recogniser saw a blank between them or they lie far apart, as table cells do). Consecutive lines set on one
// character grid (a monospaced font: every character one cell wide) get as many leading spaces as
// cells lie between them and the leftmost of them; other lines, prose in a proportional font and
// lines holding Chinese above all, get none.
std::string lay_out_recognised_text(const std::vector<RecognisedLine>& lines);

}  // namespace vireo
