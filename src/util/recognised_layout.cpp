#include "util/recognised_layout.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

namespace vireo {
namespace {

// A line on a grid has its characters' centres close to the centres of its cells; a proportional
// font soon drifts off any grid.
constexpr std::size_t k_min_grid_symbols = 4;
constexpr double k_max_mean_offset = 0.15;  // of a cell
constexpr double k_max_offset = 0.4;
// Lines of one piece of code share their cell width and follow each other closely; a blank line
// of code between them is allowed.
constexpr double k_max_pitch_difference = 0.08;
constexpr double k_max_gap_in_line_heights = 2.5;

// East Asian wide characters (CJK ideographs, kana, hangul, full-width forms): a line holding
// them is not code on a grid of Latin cells.
bool is_wide(char32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
           (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

// The code points of UTF-8 text; the recogniser's output is valid UTF-8.
std::vector<char32_t> characters(std::string_view text) {
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t c = length == 1 ? lead : lead & (0x3F >> (length - 1));
        for (std::size_t k = 1; k < length && i + k < text.size(); ++k)
            c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        out.push_back(c);
        i += length;
    }
    return out;
}

bool holds_wide_characters(std::string_view text) {
    const std::vector<char32_t> all = characters(text);
    return std::any_of(all.begin(), all.end(), is_wide);
}

double centre(const SymbolSpan& symbol) {
    return (symbol.left + symbol.right) / 2.0;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Fit {
    double origin = 0;  // centre of cell 0
    double pitch = 0;   // cell width
};

// Least squares of x = origin + pitch × cell.
std::optional<Fit> fit_line(const std::vector<double>& cells, const std::vector<double>& xs) {
    double n = 0, sum_cell = 0, sum_x = 0, sum_cell2 = 0, sum_cell_x = 0;
    for (std::size_t i = 0; i < xs.size(); ++i)
        n += 1, sum_cell += cells[i], sum_x += xs[i], sum_cell2 += cells[i] * cells[i], sum_cell_x += cells[i] * xs[i];
    const double spread = n * sum_cell2 - sum_cell * sum_cell;
    if (spread <= 0)
        return std::nullopt;
    const double pitch = (n * sum_cell_x - sum_cell * sum_x) / spread;
    if (pitch <= 0)
        return std::nullopt;
    return Fit{.origin = (sum_x - pitch * sum_cell) / n, .pitch = pitch};
}

enum class LineKind { on_grid, unmeasured, wide, proportional };

struct LineShape {
    LineKind kind = LineKind::unmeasured;
    double pitch = 0;
    std::vector<double> centres;  // of every symbol, in order
    std::vector<long> cells;      // of every symbol, from the first one's (on a grid only)
};

// On a grid the characters of a word stand one cell apart, so the cell width follows from the
// words alone (a slope shared by all of them); the spaces between words are whole cells.
std::optional<double> pitch_inside_words(const RecognisedLine& line) {
    double sum_kk = 0, sum_kx = 0;
    for (const RecognisedWord& word : line.words) {
        const std::size_t n = word.symbols.size();
        if (n < 2)
            continue;
        double mean_x = 0;
        for (const SymbolSpan& symbol : word.symbols)
            mean_x += centre(symbol);
        mean_x /= static_cast<double>(n);
        const double mean_k = static_cast<double>(n - 1) / 2;
        for (std::size_t k = 0; k < n; ++k) {
            const double dk = static_cast<double>(k) - mean_k;
            sum_kk += dk * dk;
            sum_kx += dk * (centre(word.symbols[k]) - mean_x);
        }
    }
    if (sum_kk <= 0 || sum_kx <= 0)
        return std::nullopt;
    return sum_kx / sum_kk;
}

LineShape shape_of(const RecognisedLine& line) {
    LineShape shape;
    bool wide = false;
    for (const RecognisedWord& word : line.words) {
        wide = wide || holds_wide_characters(word.text);
        for (const SymbolSpan& symbol : word.symbols)
            shape.centres.push_back(centre(symbol));
    }
    if (wide) {
        shape.kind = LineKind::wide;
        return shape;
    }
    if (shape.centres.size() < k_min_grid_symbols)
        return shape;
    const std::optional<double> first_pitch = pitch_inside_words(line);
    if (!first_pitch) {
        shape.kind = LineKind::proportional;
        return shape;
    }
    std::vector<double> cells;
    for (const RecognisedWord& word : line.words) {
        for (const SymbolSpan& symbol : word.symbols) {
            double cell = 0;
            if (!cells.empty()) {
                const bool word_start = &symbol == &word.symbols.front();
                const double step = (centre(symbol) - shape.centres[cells.size() - 1]) / *first_pitch;
                cell = cells.back() + (word_start ? std::max(1.0, std::round(step)) : 1.0);
            }
            cells.push_back(cell);
        }
    }
    const std::optional<Fit> fit = fit_line(cells, shape.centres);
    if (!fit) {
        shape.kind = LineKind::proportional;
        return shape;
    }
    double sum_offsets = 0, largest_offset = 0;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const double offset = std::abs((shape.centres[i] - fit->origin) / fit->pitch - cells[i]);
        sum_offsets += offset;
        largest_offset = std::max(largest_offset, offset);
    }
    const bool on_grid =
        sum_offsets / static_cast<double>(cells.size()) <= k_max_mean_offset && largest_offset <= k_max_offset;
    shape.kind = on_grid ? LineKind::on_grid : LineKind::proportional;
    shape.pitch = fit->pitch;
    for (double cell : cells)
        shape.cells.push_back(std::lround(cell));
    return shape;
}

char32_t first_character(std::string_view text) {
    const std::vector<char32_t> all = characters(text.substr(0, 4));
    return all.empty() ? 0 : all.front();
}

char32_t last_character(std::string_view text) {
    std::size_t start = text.size();
    while (start > 0 && (static_cast<unsigned char>(text[start - 1]) & 0xC0) == 0x80)
        --start;
    const std::vector<char32_t> all = characters(text.substr(start > 0 ? start - 1 : 0));
    return all.empty() ? 0 : all.back();
}

// Chinese is written without spaces; a recogniser splits it into words all the same.
std::string joined_words(const RecognisedLine& line) {
    std::string text;
    for (const RecognisedWord& word : line.words) {
        if (word.text.empty())
            continue;
        if (!text.empty() && !(is_wide(last_character(text)) && is_wide(first_character(word.text))))
            text += ' ';
        text += word.text;
    }
    return text;
}

// The words of a line on a grid with the spaces between them that the grid shows.
std::string gridded_words(const RecognisedLine& line, const LineShape& shape) {
    std::string text;
    std::size_t symbol = 0;
    for (const RecognisedWord& word : line.words) {
        if (!word.text.empty() && !word.symbols.empty()) {
            if (symbol > 0) {
                const long gap = shape.cells[symbol] - shape.cells[symbol - 1] - 1;
                text.append(static_cast<std::size_t>(std::clamp(gap, 1L, 16L)), ' ');
            }
            text += word.text;
        }
        symbol += word.symbols.size();
    }
    return text;
}

// Consecutive lines of one piece of code: grid lines of one cell width, and the short lines among
// or right after them that are too short to measure (a closing bracket, `else:`).
struct CodeRun {
    std::vector<std::size_t> lines;
    std::vector<std::size_t> grid_lines;
};

bool follows_closely(const RecognisedLine& earlier, const RecognisedLine& later) {
    const int height = std::max({earlier.bottom - earlier.top, later.bottom - later.top, 1});
    return later.top > earlier.top + height / 2 &&
           later.top - earlier.bottom <= static_cast<int>(k_max_gap_in_line_heights * height);
}

std::vector<CodeRun> find_code_runs(const std::vector<RecognisedLine>& lines, const std::vector<LineShape>& shapes) {
    std::vector<CodeRun> runs;
    CodeRun run;
    std::vector<std::size_t> pending;  // lines after the run's last grid line, not yet taken
    std::vector<std::size_t> loose;    // short Latin lines since the last run, right after each other
    double run_pitch = 0;
    auto close_run = [&] {
        // Short Latin lines right after the run end it (a closing bracket); a wide one does not.
        for (std::size_t i : pending) {
            if (shapes[i].kind != LineKind::unmeasured)
                break;
            run.lines.push_back(i);
        }
        if (!run.grid_lines.empty())
            runs.push_back(std::move(run));
        run = CodeRun{};
        pending.clear();
    };
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const LineShape& shape = shapes[i];
        const std::size_t previous = pending.empty() ? (run.lines.empty() ? i : run.lines.back()) : pending.back();
        const bool close = !run.lines.empty() && follows_closely(lines[previous], lines[i]);
        if (shape.kind == LineKind::on_grid) {
            if (close && std::abs(shape.pitch - run_pitch) <= k_max_pitch_difference * run_pitch) {
                run.lines.insert(run.lines.end(), pending.begin(), pending.end());
                pending.clear();
            } else {
                close_run();
                // Short lines right before the code's first measured line belong to it (`x = 1`).
                if (!loose.empty() && follows_closely(lines[loose.back()], lines[i]))
                    run.lines = loose;
            }
            loose.clear();
            run.lines.push_back(i);
            run.grid_lines.push_back(i);
            std::vector<double> pitches;
            for (std::size_t g : run.grid_lines)
                pitches.push_back(shapes[g].pitch);
            run_pitch = median(pitches);
        } else if ((shape.kind == LineKind::unmeasured || shape.kind == LineKind::wide) && close &&
                   !shape.centres.empty()) {
            pending.push_back(i);
        } else {
            close_run();
            const bool chained = loose.empty() || follows_closely(lines[loose.back()], lines[i]);
            if (shape.kind != LineKind::unmeasured || shape.centres.empty() || !chained)
                loose.clear();
            if (shape.kind == LineKind::unmeasured && !shape.centres.empty())
                loose.push_back(i);
        }
    }
    close_run();
    return runs;
}

// The grid of a run and the cell each of its lines starts at, fitted to all of the run's characters: the
// grid lines' characters at their own cells, the others' first character alone.
struct RunGrid {
    Fit grid;
    std::vector<long> starts;  // per line of the run
};

RunGrid fit_run(const CodeRun& run, const std::vector<LineShape>& shapes) {
    std::vector<double> pitches;
    for (std::size_t g : run.grid_lines)
        pitches.push_back(shapes[g].pitch);
    Fit grid{.origin = shapes[run.grid_lines.front()].centres.front(), .pitch = median(pitches)};
    std::vector<long> starts(run.lines.size());
    for (int round = 0; round < 3; ++round) {
        std::vector<double> cells, xs;
        for (std::size_t r = 0; r < run.lines.size(); ++r) {
            const LineShape& shape = shapes[run.lines[r]];
            const std::size_t used = shape.kind == LineKind::on_grid ? shape.centres.size() : 1;
            double sum = 0;
            for (std::size_t s = 0; s < used; ++s)
                sum += (shape.centres[s] - grid.origin) / grid.pitch -
                       (used > 1 ? static_cast<double>(shape.cells[s]) : 0);
            starts[r] = std::lround(sum / static_cast<double>(used));
            for (std::size_t s = 0; s < used; ++s) {
                cells.push_back(static_cast<double>(starts[r] + (used > 1 ? shape.cells[s] : 0)));
                xs.push_back(shape.centres[s]);
            }
        }
        if (const std::optional<Fit> fit = fit_line(cells, xs))
            grid = *fit;
    }
    return RunGrid{.grid = grid, .starts = std::move(starts)};
}

}  // namespace

std::string lay_out_recognised_text(const std::vector<RecognisedLine>& lines) {
    std::vector<LineShape> shapes;
    shapes.reserve(lines.size());
    for (const RecognisedLine& line : lines)
        shapes.push_back(shape_of(line));

    std::vector<std::string> texts;
    texts.reserve(lines.size());
    for (const RecognisedLine& line : lines)
        texts.push_back(joined_words(line));

    for (const CodeRun& run : find_code_runs(lines, shapes)) {
        const RunGrid fitted = fit_run(run, shapes);
        // The measured lines set the margin: a short line left of them (a label) cannot shift the code.
        long margin = std::numeric_limits<long>::max();
        for (std::size_t r = 0; r < run.lines.size(); ++r)
            if (shapes[run.lines[r]].kind == LineKind::on_grid)
                margin = std::min(margin, fitted.starts[r]);
        for (std::size_t r = 0; r < run.lines.size(); ++r) {
            const std::size_t i = run.lines[r];
            LineShape& shape = shapes[i];
            // A line too short to measure on its own takes the run's grid for its spaces.
            if (shape.kind == LineKind::unmeasured) {
                shape.cells.clear();
                for (double x : shape.centres)
                    shape.cells.push_back(std::lround((x - fitted.grid.origin) / fitted.grid.pitch) - fitted.starts[r]);
            }
            const std::string words = shape.kind == LineKind::wide ? texts[i] : gridded_words(lines[i], shape);
            texts[i] =
                std::string(static_cast<std::size_t>(std::clamp(fitted.starts[r] - margin, 0L, 200L)), ' ') + words;
        }
    }

    std::string text;
    for (const std::string& line : texts) {
        if (line.find_first_not_of(' ') == std::string::npos)
            continue;
        text += line;
        text += '\n';
    }
    if (!text.empty())
        text.pop_back();
    return text;
}

}  // namespace vireo
