/*
 * Paints a white canvas, then panels, rules and text blocks in that order, so that later layers
 * cover earlier ones, and copies the finished bytes into an `Image`. All drawing shares one cairo
 * context whose colour persists between calls, so it is set anew before each kind of element.
 * Splitting text into lines is a separate helper that draws nothing.
 */
#pragma once

// Pictures of text drawn with Pango and cairo in the fonts Debian installs, for the text
// recognition tests and benchmark: the same pixels a screen capture of such a page holds (bgrx).

#include <cairo.h>
#include <pango/pangocairo.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "util/image.h"

namespace vireo::testing_support {

// Pango substitutes another font when a named one is not installed, which changes the pixels
// without an error.
inline constexpr char k_chinese_font[] = "WenQuanYi Micro Hei";
inline constexpr char k_latin_font[] = "DejaVu Sans";
inline constexpr char k_monospaced_font[] = "DejaVu Sans Mono";

struct TextBlock {
    std::string text;  // lines separated by '\n', leading spaces kept
    // Not owned: the string must outlive the block, as these constants do.
    const char* font = k_chinese_font;
    double size = 16;  // pixels
    double x = 0;
    double y = 0;
    double wrap_width = -1;  // pixels; negative: no wrapping
    // A factor on the line height, not a distance in pixels.
    double line_spacing = 1.4;
    // Red, green and blue from the high byte down: 0x202124 is 32, 33, 36.
    std::uint32_t colour = 0x202124;
};

// A line of a table or a panel's edge.
struct Rule {
    double x0, y0, x1, y1;
};

struct Panel {
    double x, y, width, height;
    std::uint32_t colour;
};

// The lines of recognised text, an empty last one included.
inline std::vector<std::string> text_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // "a\nb\n" gives "a" and "b" here, and the push after the loop adds the empty last line. An
    // empty text thus yields one empty line.
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    lines.push_back(text.substr(start));
    return lines;
}

inline void set_colour(cairo_t* cairo, std::uint32_t colour) {
    // cairo takes components from 0 to 1, so 0x9A (154) becomes about 0.604. Bits above the lowest
    // 24 are ignored.
    cairo_set_source_rgb(cairo, ((colour >> 16) & 255) / 255.0, ((colour >> 8) & 255) / 255.0, (colour & 255) / 255.0);
}

inline Image render_text_picture(int width, int height, const std::vector<TextBlock>& blocks,
                                 const std::vector<Rule>& rules = {}, const std::vector<Panel>& panels = {}) {
    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height), cairo_surface_destroy);
    std::unique_ptr<cairo_t, decltype(&cairo_destroy)> cairo(cairo_create(surface.get()), cairo_destroy);
    // A new surface starts zeroed, which would show as black.
    set_colour(cairo.get(), 0xFFFFFF);
    cairo_paint(cairo.get());
    for (const Panel& panel : panels) {
        set_colour(cairo.get(), panel.colour);
        cairo_rectangle(cairo.get(), panel.x, panel.y, panel.width, panel.height);
        cairo_fill(cairo.get());
    }
    set_colour(cairo.get(), 0x9AA0A6);
    cairo_set_line_width(cairo.get(), 1);
    for (const Rule& rule : rules) {
        // A stroke is centred on its path. At y = 10 a one-pixel line would blur over two rows; at
        // 10.5 it fills exactly the row from 10 to 11.
        cairo_move_to(cairo.get(), rule.x0 + 0.5, rule.y0 + 0.5);
        cairo_line_to(cairo.get(), rule.x1 + 0.5, rule.y1 + 0.5);
        cairo_stroke(cairo.get());
    }
    for (const TextBlock& block : blocks) {
        std::unique_ptr<PangoLayout, decltype(&g_object_unref)> layout(pango_cairo_create_layout(cairo.get()),
                                                                       g_object_unref);
        std::unique_ptr<PangoFontDescription, decltype(&pango_font_description_free)> font(
            pango_font_description_from_string(block.font), pango_font_description_free);
        // An absolute size is in device units, so the text does not vary with the font resolution.
        // Pango counts in 1/1024ths: 16 pixels become 16384.
        pango_font_description_set_absolute_size(font.get(), block.size * PANGO_SCALE);
        pango_layout_set_font_description(layout.get(), font.get());
        pango_layout_set_line_spacing(layout.get(), static_cast<float>(block.line_spacing));
        // Zero also leaves the text unwrapped.
        if (block.wrap_width > 0) {
            pango_layout_set_width(layout.get(), static_cast<int>(block.wrap_width * PANGO_SCALE));
            // Breaks between words where possible, and inside a word only when it does not fit on
            // a line by itself.
            pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
        }
        pango_layout_set_text(layout.get(), block.text.c_str(), -1);
        set_colour(cairo.get(), block.colour);
        // The point is the top left corner of the whole layout, not the baseline of its first
        // line.
        cairo_move_to(cairo.get(), block.x, block.y);
        pango_cairo_show_layout(cairo.get(), layout.get());
    }
    // Pending drawing must be finished before the pixel memory is read directly.
    cairo_surface_flush(surface.get());
    Image image{.width = width,
                .height = height,
                .stride = static_cast<std::size_t>(cairo_image_surface_get_stride(surface.get())),
                .layout = PixelLayout::bgrx};
    const std::uint8_t* data = cairo_image_surface_get_data(surface.get());
    // The surface frees its memory on return, so the pixels are copied. Whole rows are taken by
    // stride: 50 rows of 400 bytes make 20000.
    image.pixels.assign(data, data + image.stride * static_cast<std::size_t>(height));
    return image;
}

}  // namespace vireo::testing_support
