#include "util/recognised_layout.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

#include "util/text.h"

namespace vireo {
namespace {

// A line on a grid has its characters' centres close to the centres of its cells; a proportional
// font soon drifts off any grid.
constexpr std::size_t k_min_grid_symbols = 4;
constexpr double k_max_offset = 0.3;    // of a cell, for a character to sit on its cell
constexpr double k_min_on_cell = 0.85;  // of a line's characters
constexpr double k_max_mean_offset = 0.1;
// Lines of one piece of code share their cell width and follow each other closely; a blank line
// of code between them is allowed.
constexpr double k_max_pitch_difference = 0.08;
constexpr double k_max_gap_in_line_heights = 3.5;

// East Asian wide characters (CJK ideographs, kana, hangul, full-width forms): a line holding
// them is not code on a grid of Latin cells.
bool is_wide(char32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
           (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

bool holds_wide_characters(std::string_view text) {
    const std::vector<char32_t> all = code_points(text);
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
    std::vector<long> cells;      // of every symbol, the first one's 0 (on a grid only)
    std::vector<bool> fits;       // whether the symbol sits on its cell (on a grid only)
};

// A recogniser's box of a character is now and then wrong: wider than a cell where it swallowed
// a neighbour it did not read, or behind the box before it. Such boxes say nothing of the grid.
std::vector<bool> trustworthy_boxes(const RecognisedLine& line, double rough_pitch) {
    std::vector<bool> trusted;
    std::optional<double> last;
    for (const RecognisedWord& word : line.words) {
        for (const SymbolSpan& symbol : word.symbols) {
            const bool ok = symbol.right - symbol.left <= 1.25 * rough_pitch &&
                            (!last || centre(symbol) >= *last + 0.5 * rough_pitch);
            trusted.push_back(ok);
            if (ok)
                last = centre(symbol);
        }
    }
    return trusted;
}

// On a grid the characters of a word stand one cell apart, so the cell width follows from the
// words alone: a slope shared by every stretch of trusted boxes inside a word.
std::optional<double> pitch_inside_words(const RecognisedLine& line, const std::vector<bool>& trusted) {
    double sum_kk = 0, sum_kx = 0;
    std::size_t index = 0;
    for (const RecognisedWord& word : line.words) {
        std::vector<double> stretch;
        auto take = [&] {
            if (stretch.size() >= 2) {
                double mean_x = 0;
                for (double x : stretch)
                    mean_x += x;
                mean_x /= static_cast<double>(stretch.size());
                const double mean_k = static_cast<double>(stretch.size() - 1) / 2;
                for (std::size_t k = 0; k < stretch.size(); ++k) {
                    const double dk = static_cast<double>(k) - mean_k;
                    sum_kk += dk * dk;
                    sum_kx += dk * (stretch[k] - mean_x);
                }
            }
            stretch.clear();
        };
        for (const SymbolSpan& symbol : word.symbols) {
            if (trusted[index++])
                stretch.push_back(centre(symbol));
            else
                take();
        }
        take();
    }
    if (sum_kk <= 0 || sum_kx <= 0)
        return std::nullopt;
    return sum_kx / sum_kk;
}

double offset_from_cell(double x, const Fit& fit, long cell) {
    return std::abs((x - fit.origin) / fit.pitch - static_cast<double>(cell));
}

LineShape shape_of(const RecognisedLine& line) {
    LineShape shape;
    bool wide = false;
    std::vector<double> steps;  // between neighbours inside a word: a first, rough cell width
    for (const RecognisedWord& word : line.words) {
        wide = wide || holds_wide_characters(word.text);
        for (std::size_t i = 0; i < word.symbols.size(); ++i) {
            shape.centres.push_back(centre(word.symbols[i]));
            if (i > 0 && centre(word.symbols[i]) > centre(word.symbols[i - 1]))
                steps.push_back(centre(word.symbols[i]) - centre(word.symbols[i - 1]));
        }
    }
    if (wide) {
        shape.kind = LineKind::wide;
        return shape;
    }
    if (shape.centres.size() < k_min_grid_symbols || steps.empty())
        return shape;
    const std::vector<bool> trusted = trustworthy_boxes(line, median(steps));
    const std::optional<double> pitch = pitch_inside_words(line, trusted);
    if (!pitch) {
        shape.kind = LineKind::proportional;
        return shape;
    }
    // Left to right, each character takes the cell nearest to it on the grid fitted so far; the
    // ones that sit on their cell refine the grid. Spaces between words are whole cells.
    Fit fit{.origin = shape.centres.front(), .pitch = *pitch};
    std::vector<double> fitted_cells, fitted_xs;
    shape.cells.assign(shape.centres.size(), 0);
    shape.fits.assign(shape.centres.size(), false);
    for (std::size_t i = 0; i < shape.centres.size(); ++i) {
        const double x = shape.centres[i];
        shape.cells[i] = std::lround((x - fit.origin) / fit.pitch);
        if (!trusted[i] || offset_from_cell(x, fit, shape.cells[i]) > k_max_offset)
            continue;
        fitted_cells.push_back(static_cast<double>(shape.cells[i]));
        fitted_xs.push_back(x);
        // A short span says little of the cell width: the words' slope holds until the span is long.
        if (fitted_cells.back() - fitted_cells.front() >= 8) {
            if (const std::optional<Fit> better = fit_line(fitted_cells, fitted_xs))
                fit = *better;
        } else {
            double sum = 0;
            for (std::size_t k = 0; k < fitted_xs.size(); ++k)
                sum += fitted_xs[k] - fit.pitch * fitted_cells[k];
            fit.origin = sum / static_cast<double>(fitted_xs.size());
        }
    }
    if (const std::optional<Fit> final_fit = fit_line(fitted_cells, fitted_xs))
        fit = *final_fit;
    std::size_t on_cell = 0;
    double sum_offsets = 0;
    for (std::size_t i = 0; i < shape.centres.size(); ++i) {
        const double offset = offset_from_cell(shape.centres[i], fit, shape.cells[i]);
        shape.fits[i] = trusted[i] && offset <= k_max_offset;
        if (shape.fits[i])
            ++on_cell, sum_offsets += offset;
    }
    const auto count = static_cast<double>(shape.centres.size());
    const bool on_grid = on_cell >= k_min_grid_symbols && static_cast<double>(on_cell) >= k_min_on_cell * count &&
                         sum_offsets / static_cast<double>(std::max<std::size_t>(on_cell, 1)) <= k_max_mean_offset;
    shape.kind = on_grid ? LineKind::on_grid : LineKind::proportional;
    shape.pitch = fit.pitch;
    const long first = shape.cells.front();
    for (long& cell : shape.cells)
        cell -= first;
    return shape;
}

char32_t first_character(std::string_view text) {
    const std::vector<char32_t> all = code_points(text.substr(0, 4));
    return all.empty() ? 0 : all.front();
}

char32_t last_character(std::string_view text) {
    std::size_t start = text.size();
    while (start > 0 && (static_cast<unsigned char>(text[start - 1]) & 0xC0) == 0x80)
        --start;
    const std::vector<char32_t> all = code_points(text.substr(start > 0 ? start - 1 : 0));
    return all.empty() ? 0 : all.back();
}

// Chinese is written without spaces; a recogniser splits it into words all the same, and says
// where it saw a blank between them. Its boxes of Chinese characters and words are often much
// narrower than the characters, so they alone show only a gap wider than the line is high (the
// cells of a table).
std::string joined_words(const RecognisedLine& line) {
    const int height = std::max(line.bottom - line.top, 1);
    std::string text;
    const RecognisedWord* previous = nullptr;
    for (const RecognisedWord& word : line.words) {
        if (word.text.empty())
            continue;
        if (previous) {
            const bool chinese_both_sides = is_wide(last_character(text)) && is_wide(first_character(word.text));
            const bool known = previous->extent.right > previous->extent.left && word.extent.right > word.extent.left;
            const bool far_apart = known && 2 * (word.extent.left - previous->extent.right) >= 3 * height;
            if (!chinese_both_sides || word.spaces_before > 0 || far_apart)
                text += ' ';
        }
        text += word.text;
        previous = &word;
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
                // Words the recogniser split although the grid shows them touching join again
                // (`self.order. remove(key)`); that needs both boxes on their cells.
                const long gap = shape.cells[symbol] - shape.cells[symbol - 1] - 1;
                const bool sure = shape.fits[symbol] && shape.fits[symbol - 1];
                text.append(static_cast<std::size_t>(std::clamp(gap, sure ? 0L : 1L, 16L)), ' ');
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

// The median cell width of the run's grid lines.
double pitch_of(const CodeRun& run, const std::vector<LineShape>& shapes) {
    std::vector<double> pitches;
    pitches.reserve(run.grid_lines.size());
    for (std::size_t g : run.grid_lines)
        pitches.push_back(shapes[g].pitch);
    return median(pitches);
}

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
        // Short Latin lines right after the run belong to it (a closing bracket); from the first
        // Chinese line on, none does.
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
            run_pitch = pitch_of(run, shapes);
        } else if (shape.kind != LineKind::on_grid && close && !shape.centres.empty()) {
            // A line of the piece whose boxes missed the grid (a smudged or jagged rendering of the
            // same font) still belongs to it if code follows; prose after the code does not.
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
    Fit grid{.origin = shapes[run.grid_lines.front()].centres.front(), .pitch = pitch_of(run, shapes)};
    std::vector<long> starts(run.lines.size());
    for (int round = 0; round < 3; ++round) {
        std::vector<double> cells, xs;
        for (std::size_t r = 0; r < run.lines.size(); ++r) {
            const LineShape& shape = shapes[run.lines[r]];
            std::vector<std::size_t> used;
            if (shape.kind == LineKind::on_grid) {
                for (std::size_t s = 0; s < shape.centres.size(); ++s)
                    if (shape.fits[s])
                        used.push_back(s);
            } else {
                used.push_back(0);
            }
            auto cell_in_line = [&](std::size_t s) {
                return shape.kind == LineKind::on_grid ? static_cast<double>(shape.cells[s]) : 0.0;
            };
            double sum = 0;
            for (std::size_t s : used)
                sum += (shape.centres[s] - grid.origin) / grid.pitch - cell_in_line(s);
            starts[r] = std::lround(sum / static_cast<double>(used.size()));
            for (std::size_t s : used) {
                cells.push_back(static_cast<double>(starts[r]) + cell_in_line(s));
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
            // A line too short to measure on its own, or whose boxes missed the grid, takes the
            // run's grid for its spaces.
            if (shape.kind == LineKind::unmeasured || shape.kind == LineKind::proportional) {
                shape.cells.clear();
                shape.fits.clear();
                for (double x : shape.centres) {
                    const long cell = std::lround((x - fitted.grid.origin) / fitted.grid.pitch);
                    shape.cells.push_back(cell - fitted.starts[r]);
                    shape.fits.push_back(offset_from_cell(x, fitted.grid, cell) <= k_max_offset);
                }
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
