#pragma once

// The boundary between the program and its text recognition module (vireo-ocr.so), which links
// Tesseract and its tree of libraries and is opened only when the first screenshot is read. Both
// sides compile against this header; the version changes with any change of these structures.

#include <cstddef>
#include <cstdint>

extern "C" {

inline constexpr std::uint32_t k_ocr_module_version = 2;
inline constexpr char k_ocr_module_entry[] = "vireo_ocr_module";

struct VireoOcrEngine;

// A rectangle in pixels of the picture, right and bottom exclusive.
struct VireoOcrBox {
    int left;
    int top;
    int right;
    int bottom;
};

// One recognised word and the boxes of its characters, in reading order.
struct VireoOcrWord {
    const char* text;   // UTF-8
    int spaces_before;  // blanks the recogniser saw in front of the word: 0 joins it to the one before
    VireoOcrBox box;
    const VireoOcrBox* symbols;
    int symbol_count;
};

struct VireoOcrLine {
    int block;  // lines of one text block share its number
    VireoOcrBox box;
    const VireoOcrWord* words;
    int word_count;
};

struct VireoOcrPage {
    const VireoOcrLine* lines;
    int line_count;
    void* module_data;  // what the module frees with the page
};

// 8-bit grey pixels, row after row from the top. The module reads them enlarged `enlarge` times
// (1 or 2) and gives its boxes in the picture's own pixels.
struct VireoOcrPicture {
    const std::uint8_t* grey;
    int width;
    int height;
    int stride;
    int enlarge;
};

enum VireoOcrStatus : int {
    vireo_ocr_ok = 0,
    vireo_ocr_missing_language = 1,  // `detail` names the languages whose data could not be loaded
    vireo_ocr_timed_out = 2,
    vireo_ocr_failed = 3,  // `detail` says why, in the library's words
};

struct VireoOcrModule {
    std::uint32_t version;
    // Loads the languages ("chi_sim+eng") once; null with `detail` filled on failure.
    VireoOcrEngine* (*open)(const char* languages, VireoOcrStatus* status, char* detail, std::size_t detail_size);
    // Recognises a picture within `time_limit_ms`; on success `*page` is the module's until
    // `free_page`. An engine serves one call at a time.
    VireoOcrStatus (*recognize)(VireoOcrEngine* engine, const VireoOcrPicture* picture, int page_segmentation,
                                std::int64_t time_limit_ms, VireoOcrPage** page, char* detail, std::size_t detail_size);
    void (*free_page)(VireoOcrPage* page);
    void (*close)(VireoOcrEngine* engine);
};

// The module's one exported function.
using VireoOcrModuleEntry = const VireoOcrModule* (*)();
}
