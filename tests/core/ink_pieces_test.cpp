#include "ocr/ink_pieces.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace vireo {
namespace {

constexpr int k_top = 40, k_bottom = 58;  // the text line's rows: 18 px high
constexpr int k_gap = 18, k_margin = 9;   // as the recogniser asks: a line's height, half of it

struct Canvas {
    int width;
    int height;
    std::uint8_t background;
    std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(static_cast<std::size_t>(width * height), background);

    void fill(int left, int top, int right, int bottom, std::uint8_t grey) {
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x)
                pixels[static_cast<std::size_t>(y * width + x)] = grey;
    }
    // Characters 16 px wide, 2 px apart, each two strokes with blank columns between them as
    // many glyphs have; the first stroke spans the line's full height as 中's does.
    int write(int left, int characters, std::uint8_t ink) {
        for (int c = 0; c < characters; ++c, left += 18) {
            fill(left, k_top, left + 3, k_bottom, ink);
            fill(left + 9, k_top + 3, left + 16, k_bottom - 2, ink);
        }
        return left - 2;
    }
    GreyView view() const {
        return GreyView{.pixels = pixels.data(), .width = width, .height = height, .stride = width};
    }
};

PixelBox line_box(int left, int right) {
    return PixelBox{.left = left, .top = k_top, .right = right, .bottom = k_bottom};
}

struct Colours {
    const char* name;
    std::uint8_t background;
    std::uint8_t ink;
};

class InkPiecesOnBackground : public ::testing::TestWithParam<Colours> {};

TEST_P(InkPiecesOnBackground, ButtonsFarApartAreOnePieceEachWithBlankAroundThem) {
    Canvas canvas{.width = 400, .height = 100, .background = GetParam().background};
    const std::uint8_t ink = GetParam().ink;
    const int first_end = canvas.write(20, 3, ink);               // 上一题
    const int second_end = canvas.write(first_end + 60, 3, ink);  // 下一题
    const int third_end = canvas.write(second_end + 60, 2, ink);  // 交卷
    const std::vector<InkPiece> pieces = ink_pieces(canvas.view(), line_box(20, third_end), k_gap, k_margin);
    ASSERT_EQ(pieces.size(), 3u);
    const int ends[] = {first_end, second_end, third_end};
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const InkPiece& piece = pieces[i];
        EXPECT_EQ(piece.ink.right, ends[i]) << i;
        EXPECT_EQ(piece.ink.top, k_top) << i;
        EXPECT_EQ(piece.ink.bottom, k_bottom) << i;
        EXPECT_EQ(piece.crop.left, piece.ink.left - k_margin) << i;
        EXPECT_EQ(piece.crop.right, piece.ink.right + k_margin) << i;
        EXPECT_EQ(piece.crop.top, k_top - k_margin) << i;
        EXPECT_EQ(piece.crop.bottom, k_bottom + k_margin) << i;
    }
    EXPECT_EQ(pieces[0].ink.left, 20);
    EXPECT_EQ(pieces[1].ink.left, first_end + 60);
}

INSTANTIATE_TEST_SUITE_P(Colours, InkPiecesOnBackground,
                         ::testing::Values(Colours{"dark_on_white", 255, 32}, Colours{"white_on_blue", 110, 255},
                                           Colours{"grey_on_panel", 246, 120}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(InkPieces, WordsCloserThanTheGapAreOnePiece) {
    Canvas canvas{.width = 400, .height = 100, .background = 255};
    int end = canvas.write(20, 4, 0);
    end = canvas.write(end + 8, 2, 0);  // a space's width
    end = canvas.write(end + 17, 5, 0);
    const std::vector<InkPiece> pieces = ink_pieces(canvas.view(), line_box(20, end), k_gap, k_margin);
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(pieces[0].ink.left, 20);
    EXPECT_EQ(pieces[0].ink.right, end);
}

// A table: rules across and beyond the row, its cells' text 8 px from them (closer than the gap).
TEST(InkPieces, TableRulesSeparateTheCellsAndStayOutOfTheirCrops) {
    Canvas canvas{.width = 400, .height = 100, .background = 255};
    for (int x : {20, 200, 380})
        canvas.fill(x, 20, x + 1, 80, 90);
    for (int y : {20, 79})
        canvas.fill(20, y, 381, y + 1, 90);
    const int first_end = canvas.write(29, 4, 0);
    canvas.write(209, 2, 0);
    const std::vector<InkPiece> pieces = ink_pieces(canvas.view(), line_box(29, 380), k_gap, k_margin);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0].ink.left, 29);
    EXPECT_EQ(pieces[0].ink.right, first_end);
    EXPECT_EQ(pieces[1].ink.left, 209);
    for (const InkPiece& piece : pieces) {
        EXPECT_GT(piece.crop.left, 21 + (piece.ink.left > 200 ? 180 : 0)) << piece.ink.left;
        EXPECT_LE(piece.crop.right, piece.ink.left > 200 ? 380 : 200) << piece.ink.left;
        EXPECT_EQ(piece.crop.top, k_top - k_margin);
        EXPECT_EQ(piece.crop.bottom, k_bottom + k_margin);
    }
    // A rule close above the text stops the crop short of it.
    canvas.fill(20, 35, 381, 36, 90);
    const std::vector<InkPiece> below_rule = ink_pieces(canvas.view(), line_box(29, 380), k_gap, k_margin);
    ASSERT_EQ(below_rule.size(), 2u);
    EXPECT_EQ(below_rule[0].crop.top, 36);
}

TEST(InkPieces, ABlankLineOrOneOutsideThePictureHasNone) {
    Canvas canvas{.width = 200, .height = 100, .background = 255};
    EXPECT_TRUE(ink_pieces(canvas.view(), line_box(10, 190), k_gap, k_margin).empty());
    EXPECT_TRUE(ink_pieces(canvas.view(), PixelBox{.left = 250, .top = 10, .right = 300, .bottom = 30}, k_gap, k_margin)
                    .empty());
    // A line reaching past the picture's edges is read within them.
    const int end = canvas.write(4, 3, 0);
    const std::vector<InkPiece> pieces =
        ink_pieces(canvas.view(), PixelBox{.left = -20, .top = k_top, .right = 400, .bottom = k_bottom}, k_gap, 30);
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(pieces[0].crop.left, 0);
    EXPECT_EQ(pieces[0].ink.right, end);
    EXPECT_EQ(pieces[0].crop.right, end + 30);
}

}  // namespace
}  // namespace vireo
