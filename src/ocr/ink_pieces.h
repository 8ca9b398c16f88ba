#pragma once

// Where a recognised text line falls apart into pieces: the stretches of its ink that lie far
// apart (the buttons of a button row, the cells of a table). A recogniser that reads such a line
// in one go fills the blank between pieces with quotes and dashes and misreads short pieces in
// the wrong language; each piece read on its own reads right. Free of any library so that the
// text recognition module and the tests share it.

#include <cstdint>
#include <vector>

namespace vireo {

struct GreyView {
    const std::uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;
};

// Pixels, right and bottom exclusive.
struct PixelBox {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

struct InkPiece {
    PixelBox ink;   // the piece's ink, within the line's rows
    PixelBox crop;  // the ink with the blank around it, at most `margin` wide, that reading it may take
};

// The pieces of `line`, left to right, at least `min_gap` blank columns apart. Ink is what stands
// out from the line's background (its most frequent grey). A table's rule, and ink just outside
// the line, bound the crops but are no piece. A line that does not fall apart is one piece; a line
// without ink, none.
std::vector<InkPiece> ink_pieces(const GreyView& picture, const PixelBox& line, int min_gap, int margin);

}  // namespace vireo
