/*
 * Decides which window labels and sizes are acceptable, turns a practice label into builder
 * settings, and places a finished window on the primary display. Label, page and size become a
 * WindowSpec, which build_practice_window passes to the shell. The size limits are not tested on
 * that path, so a caller has to ask fits_practice_size first. No state is kept between calls.
 */
#include "windows/window_catalogue.h"

#include <cmath>

namespace vireo {

bool is_practice_label(std::string_view label) {
    return label == k_exam_label || label == k_interview_label;
}

bool is_app_window_label(std::string_view label) {
    return label == k_main_label || is_practice_label(label);
}

bool fits_practice_size(double width, double height) {
    // Written so that NaN, which compares false with everything, fails.
    return width >= k_practice_min_width && width <= k_practice_max_width && height >= k_practice_min_height &&
           height <= k_practice_max_height;
}

std::string window_missing_text(std::string_view label) {
    return "找不到" + std::string(label) + "窗口。";
}

std::expected<WindowSpec, std::string> practice_window_spec(std::string_view label, PracticePage page, double width,
                                                            double height) {
    if (!is_practice_label(label))
        return std::unexpected(std::string(k_practice_label_invalid));
    // The page counts only for the exam label: an interview window opens "index.html#interview"
    // even when asked for PracticePage::appearance.
    bool exam = label == k_exam_label;
    std::string page_path = !exam                              ? "index.html#interview"
                            : page == PracticePage::appearance ? "index.html#appearance-exam"
                                                               : "index.html#exam";
    // lround takes halves away from zero, so 400.5 becomes 401. NaN has no meaningful result here,
    // which is one more reason to check the size beforehand.
    return WindowSpec{
        .label = std::string(label),
        .page = std::move(page_path),
        .title = exam ? "Vireo AI · 笔试练习" : "Vireo AI · 面试练习",
        .width = static_cast<int>(std::lround(width)),
        .height = static_cast<int>(std::lround(height)),
        .min_size = std::pair{static_cast<int>(k_practice_min_width), static_cast<int>(k_practice_min_height)},
        .max_size = std::pair{static_cast<int>(k_practice_max_width), static_cast<int>(k_practice_max_height)},
        .resizable = true,
        .decorations = false,
        .transparent = true,
        .shadow = false,
        .always_on_top = true,
        .centered = false,
        .visible = false,
        // Focus is given on purpose after showing (practice windows) or not at all (the preview).
        .focused = false,
    };
}

std::expected<void, std::string> build_practice_window(Shell& shell, std::string_view label, PracticePage page,
                                                       double width, double height) {
    auto spec = practice_window_spec(label, page, width, height);
    if (!spec)
        return std::unexpected(spec.error());
    if (auto built = shell.build_window(*spec); !built)
        return std::unexpected("无法创建" + std::string(label) + "窗口：" + built.error());
    return {};
}

void place_at_top_right(Shell& shell, const WindowRef& window, int right_margin, int top_margin) {
    auto display = shell.primary_display();
    if (!display)
        return;
    auto size = window.outer_size();
    if (!size)
        return;
    // Adding the display's own x keeps the result on that display when its origin is not 0. With x
    // 0, width 1920, a 400-wide window and a margin of 20, the left edge is 1920 - 400 - 20 =
    // 1500.
    int x = display->x + display->width - size->width - right_margin;
    int y = display->y + top_margin;
    (void)window.move_to(x, y);
}

}  // namespace vireo
