#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "shell/shell.h"

namespace vireo {

inline constexpr char k_main_label[] = "main";
inline constexpr char k_exam_label[] = "exam";
inline constexpr char k_interview_label[] = "interview";
// No part of the program creates it; opening the appearance preview removes one if it exists.
inline constexpr char k_style_preview_label[] = "style-preview";

inline constexpr char k_practice_label_invalid[] = "练习窗口类型无效。";
inline constexpr char k_window_label_invalid[] = "窗口类型无效。";

// Practice-window size limits in logical pixels, both ends included.
inline constexpr double k_practice_min_width = 220;
inline constexpr double k_practice_max_width = 720;
inline constexpr double k_practice_min_height = 160;
inline constexpr double k_practice_max_height = 820;

// Which page an "exam" window shows: the practice page or the appearance preview.
enum class PracticePage { practice, appearance };

bool is_practice_label(std::string_view label);
bool is_app_window_label(std::string_view label);  // "main", "exam" or "interview"

// NaN never fits.
bool fits_practice_size(double width, double height);

// "找不到" + label + "窗口。"
std::string window_missing_text(std::string_view label);

// The builder settings shared by the practice windows and the appearance preview: hidden until
// placed and protected, transparent, frameless, always on top, resizable within the limits.
std::expected<WindowSpec, std::string> practice_window_spec(std::string_view label, PracticePage page, double width,
                                                            double height);

// Builds the hidden window, or fails with "无法创建" + label + "窗口：" + the shell's text.
std::expected<void, std::string> build_practice_window(Shell& shell, std::string_view label, PracticePage page,
                                                       double width, double height);

// Moves the window near the top-right corner of the primary display, in physical pixels. Does
// nothing when the display or the window's size cannot be read; a refused move is ignored.
void place_at_top_right(Shell& shell, const WindowRef& window, int right_margin, int top_margin);

}  // namespace vireo
