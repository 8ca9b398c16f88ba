#pragma once

#include <chrono>
#include <filesystem>
#include <memory>

#include "platform/text_recognition.h"

namespace vireo {

// Tesseract's page segmentation modes that the recogniser is measured with (bench/ocr_bench).
enum class PageSegmentation { automatic = 3, single_column = 4, single_block = 6, sparse_text = 11 };

// Whether a picture of screen-sized text is read enlarged (bench/ocr_bench measures both).
enum class Enlargement { small_screens, never };

struct TextRecognitionOptions {
    // The module that links Tesseract; empty: $VIREO_OCR_MODULE, else beside the program (a build
    // tree) or in ../lib/vireo-ai/modules/ (an installed one).
    std::filesystem::path module;
    // A recognition past this is stopped and reported as timed out.
    std::chrono::milliseconds time_limit = std::chrono::seconds(20);
    // One column keeps a page's reading order and its code in one piece; the automatic mode cuts
    // code on a panel into blocks, a single block loses tables and light text on dark bars
    // (bench/ocr_bench).
    PageSegmentation page_segmentation = PageSegmentation::single_column;
    Enlargement enlargement = Enlargement::small_screens;
};

// Chinese (Simplified) and English with Tesseract, whose module is opened and whose language data
// is loaded at the first call and kept; calls from several threads take turns on the one engine.
// Runs on the calling thread.
std::unique_ptr<TextRecognition> make_text_recognition(TextRecognitionOptions options = {});

}  // namespace vireo
