#pragma once

#include <expected>
#include <string>

#include "util/image.h"

namespace vireo {

// The failure texts of every platform's recogniser.
inline constexpr char k_recognition_timed_out[] = "文字识别超时。";
inline constexpr char k_recognition_unavailable[] = "无法加载文字识别组件：";
inline constexpr char k_recognition_install_hint[] =
    "。请安装 libtesseract5、tesseract-ocr-chi-sim 和 tesseract-ocr-eng。";
inline constexpr char k_recognition_wrong_module[] = "文字识别组件与本程序的版本不符，请重新安装本应用。";
inline constexpr char k_language_data_missing[] = "缺少文字识别的语言数据：";
inline constexpr char k_language_data_hint[] = "。请安装 tesseract-ocr-chi-sim 和 tesseract-ocr-eng。";
inline constexpr char k_recognition_failed[] = "文字识别失败：";

// Reads the text of a screenshot on this machine.
class TextRecognition {
public:
    virtual ~TextRecognition() = default;
    // The screen's text in reading order, one line per text line, code lines with their
    // leading spaces rebuilt; empty when the picture holds no text. Errors are complete user texts.
    virtual std::expected<std::string, std::string> recognize(const Image& screen) = 0;
};

}  // namespace vireo
