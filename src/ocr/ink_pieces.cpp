#include "ocr/ink_pieces.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace vireo {
namespace {

// Anti-aliased edges fade into the background; only clearly darker or lighter pixels are ink.
constexpr int k_ink_contrast = 64;

struct Stretch {
    int left;
    int right;
    bool rule;  // a table's or a frame's line
};

class Ink {
public:
    Ink(const GreyView& picture, int background) : m_picture(picture), m_background(background) {}

    bool at(int x, int y) const {
        return std::abs(static_cast<int>(m_picture.pixels[static_cast<std::ptrdiff_t>(y) * m_picture.stride + x]) -
                        m_background) > k_ink_contrast;
    }
    bool in_column(int x, int top, int bottom) const {
        for (int y = top; y < bottom; ++y)
            if (at(x, y))
                return true;
        return false;
    }
    // A line drawn across the text line's rows and beyond them, as a table's rule is; a character's
    // stroke ends within its line's box.
    bool is_rule(int x, int top, int bottom) const {
        if (top == 0 || bottom == m_picture.height)
            return false;
        for (int y = top - 1; y <= bottom; ++y)
            if (!at(x, y))
                return false;
        return true;
    }
    bool in_row(int y, int left, int right) const {
        for (int x = left; x < right; ++x)
            if (at(x, y))
                return true;
        return false;
    }

private:
    const GreyView& m_picture;
    int m_background;
};

int most_frequent_grey(const GreyView& picture, const PixelBox& box) {
    std::array<int, 256> counts{};
    for (int y = box.top; y < box.bottom; ++y)
        for (int x = box.left; x < box.right; ++x)
            ++counts[picture.pixels[static_cast<std::ptrdiff_t>(y) * picture.stride + x]];
    return static_cast<int>(std::max_element(counts.begin(), counts.end()) - counts.begin());
}

}  // namespace

std::vector<InkPiece> ink_pieces(const GreyView& picture, const PixelBox& line, int min_gap, int margin) {
    const PixelBox box{.left = std::max(line.left, 0),
                       .top = std::max(line.top, 0),
                       .right = std::min(line.right, picture.width),
                       .bottom = std::min(line.bottom, picture.height)};
    if (box.left >= box.right || box.top >= box.bottom)
        return {};
    const Ink ink(picture, most_frequent_grey(picture, box));

    // The line's columns and a margin's width beyond, so that a neighbour just outside bounds the crops.
    const int scan_left = std::max(box.left - margin, 0), scan_right = std::min(box.right + margin, picture.width);
    std::vector<Stretch> stretches;
    for (int x = scan_left; x < scan_right; ++x) {
        if (!ink.in_column(x, box.top, box.bottom))
            continue;
        const bool rule = ink.is_rule(x, box.top, box.bottom);
        // Inside the line, text closer than the gap is one piece; a rule, and ink beyond the
        // line, only with what it touches.
        const bool inside = x >= box.left && x < box.right;
        const bool touching = !stretches.empty() && x == stretches.back().right && stretches.back().rule == rule;
        const bool near = !stretches.empty() && inside && !rule && !stretches.back().rule &&
                          stretches.back().right > box.left && x - stretches.back().right < min_gap;
        if (touching || near)
            stretches.back().right = x + 1;
        else
            stretches.push_back({.left = x, .right = x + 1, .rule = rule});
    }

    std::vector<InkPiece> pieces;
    for (std::size_t i = 0; i < stretches.size(); ++i) {
        const Stretch& s = stretches[i];
        if (s.rule || s.right <= box.left || s.left >= box.right)
            continue;
        PixelBox ink_box{.left = s.left, .top = box.bottom, .right = s.right, .bottom = box.top};
        for (int y = box.top; y < box.bottom; ++y) {
            if (ink.in_row(y, s.left, s.right)) {
                ink_box.top = std::min(ink_box.top, y);
                ink_box.bottom = std::max(ink_box.bottom, y + 1);
            }
        }
        // Halfway to the neighbouring ink at most, so that no crop takes a piece of its neighbour.
        const int left_limit = i > 0 ? (stretches[i - 1].right + s.left + 1) / 2 : 0;
        const int right_limit = i + 1 < stretches.size() ? (s.right + stretches[i + 1].left) / 2 : picture.width;
        PixelBox crop{.left = std::max(s.left - margin, left_limit),
                      .top = ink_box.top,
                      .right = std::min(s.right + margin, right_limit),
                      .bottom = ink_box.bottom};
        for (int step = 0; step < margin && crop.top > 0 && !ink.in_row(crop.top - 1, crop.left, crop.right); ++step)
            --crop.top;
        for (int step = 0;
             step < margin && crop.bottom < picture.height && !ink.in_row(crop.bottom, crop.left, crop.right); ++step)
            ++crop.bottom;
        pieces.push_back(InkPiece{.ink = ink_box, .crop = crop});
    }
    return pieces;
}

}  // namespace vireo
