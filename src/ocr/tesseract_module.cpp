// The text recognition module: Tesseract behind the small interface of ocr_module.h. Built as a
// shared object of its own so that Tesseract, Leptonica and their libraries load only when the
// first screenshot is read, never at the program's start.
#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "ocr/ocr_module.h"

struct VireoOcrEngine {
    tesseract::TessBaseAPI api;
};

namespace {

void fill(char* detail, std::size_t detail_size, const std::string& text) {
    if (detail && detail_size > 0)
        std::snprintf(detail, detail_size, "%s", text.c_str());
}

// The page and everything its pointers reach, freed together.
struct OwnedPage {
    VireoOcrPage page{};
    std::deque<std::string> texts;
    std::deque<std::vector<VireoOcrBox>> symbols;
    std::deque<std::vector<VireoOcrWord>> words;
    std::vector<VireoOcrLine> lines;
};

// Tesseract's texts are new[]-allocated.
struct TextPointer {
    std::unique_ptr<char[]> text;
    explicit TextPointer(char* owned) : text(owned) {}
};

struct PixDeleter {
    void operator()(Pix* pix) const { pixDestroy(&pix); }
};
using PixPointer = std::unique_ptr<Pix, PixDeleter>;

// The picture as Leptonica's 8-bit image, enlarged with linear interpolation when asked.
PixPointer pix_of(const VireoOcrPicture& picture) {
    PixPointer pix(pixCreate(picture.width, picture.height, 8));
    if (!pix)
        return nullptr;
    const int words_per_line = pixGetWpl(pix.get());
    for (int y = 0; y < picture.height; ++y) {
        l_uint32* line = pixGetData(pix.get()) + static_cast<std::ptrdiff_t>(y) * words_per_line;
        const std::uint8_t* grey = picture.grey + static_cast<std::ptrdiff_t>(y) * picture.stride;
        for (int x = 0; x < picture.width; ++x)
            SET_DATA_BYTE(line, x, grey[x]);
    }
    if (picture.enlarge <= 1)
        return pix;
    const auto factor = static_cast<l_float32>(picture.enlarge);
    return PixPointer(pixScaleGrayLI(pix.get(), factor, factor));
}

VireoOcrBox box_of(const tesseract::PageIterator& iterator, tesseract::PageIteratorLevel level, int enlarge) {
    VireoOcrBox box{};
    iterator.BoundingBox(level, &box.left, &box.top, &box.right, &box.bottom);
    return VireoOcrBox{.left = box.left / enlarge,
                       .top = box.top / enlarge,
                       .right = (box.right + enlarge - 1) / enlarge,
                       .bottom = (box.bottom + enlarge - 1) / enlarge};
}

std::unique_ptr<OwnedPage> collect_page(tesseract::ResultIterator& iterator, int enlarge) {
    auto owned = std::make_unique<OwnedPage>();
    int block = -1;
    // Walked symbol by symbol; a word starts with its first symbol, a line with its first word.
    do {
        if (iterator.Empty(tesseract::RIL_SYMBOL))
            continue;
        if (iterator.IsAtBeginningOf(tesseract::RIL_BLOCK))
            ++block;
        if (iterator.IsAtBeginningOf(tesseract::RIL_TEXTLINE) || owned->lines.empty()) {
            owned->words.emplace_back();
            owned->lines.push_back(
                VireoOcrLine{.block = std::max(block, 0), .box = box_of(iterator, tesseract::RIL_TEXTLINE, enlarge)});
        }
        if (iterator.IsAtBeginningOf(tesseract::RIL_WORD) || owned->words.back().empty()) {
            TextPointer text(iterator.GetUTF8Text(tesseract::RIL_WORD));
            owned->texts.emplace_back(text.text ? text.text.get() : "");
            owned->symbols.emplace_back();
            owned->words.back().push_back(VireoOcrWord{.text = owned->texts.back().c_str(),
                                                       .box = box_of(iterator, tesseract::RIL_WORD, enlarge)});
        }
        owned->symbols.back().push_back(box_of(iterator, tesseract::RIL_SYMBOL, enlarge));
    } while (iterator.Next(tesseract::RIL_SYMBOL));

    // The vectors stopped growing: their addresses can be handed out now.
    auto symbol_list = owned->symbols.begin();
    for (auto& words : owned->words) {
        for (auto& word : words) {
            word.symbols = symbol_list->data();
            word.symbol_count = static_cast<int>(symbol_list->size());
            ++symbol_list;
        }
    }
    auto word_list = owned->words.begin();
    for (auto& line : owned->lines) {
        line.words = word_list->data();
        line.word_count = static_cast<int>(word_list->size());
        ++word_list;
    }
    owned->page.lines = owned->lines.data();
    owned->page.line_count = static_cast<int>(owned->lines.size());
    owned->page.module_data = owned.get();
    return owned;
}

struct Deadline {
    std::chrono::steady_clock::time_point end;
};

// Called between words: a recognition past its time stops there.
bool past_deadline(void* deadline, int /*words*/) {
    return std::chrono::steady_clock::now() >= static_cast<Deadline*>(deadline)->end;
}

VireoOcrEngine* open_engine(const char* languages, VireoOcrStatus* status, char* detail, std::size_t detail_size) {
    auto engine = std::make_unique<VireoOcrEngine>();
    // Tesseract reports on stderr, which is the user's terminal or journal: keep it quiet there.
    engine->api.SetVariable("debug_file", "/dev/null");
    const bool failed = engine->api.Init(nullptr, languages, tesseract::OEM_LSTM_ONLY) != 0;
    std::vector<std::string> loaded;
    if (!failed)
        engine->api.GetLoadedLanguagesAsVector(&loaded);
    std::string missing;
    const std::string wanted = languages;
    for (std::size_t start = 0; start <= wanted.size();) {
        std::size_t end = std::min(wanted.find('+', start), wanted.size());
        std::string language = wanted.substr(start, end - start);
        if (!language.empty() && std::find(loaded.begin(), loaded.end(), language) == loaded.end())
            missing += (missing.empty() ? "" : "+") + language;
        start = end + 1;
    }
    if (failed || !missing.empty()) {
        *status = vireo_ocr_missing_language;
        fill(detail, detail_size, missing.empty() ? wanted : missing);
        return nullptr;
    }
    engine->api.SetVariable("debug_file", "/dev/null");
    *status = vireo_ocr_ok;
    return engine.release();
}

VireoOcrStatus recognize_picture(VireoOcrEngine* engine, const VireoOcrPicture* picture, int page_segmentation,
                                 std::int64_t time_limit_ms, VireoOcrPage** page, char* detail,
                                 std::size_t detail_size) {
    *page = nullptr;
    tesseract::TessBaseAPI& api = engine->api;
    api.SetPageSegMode(static_cast<tesseract::PageSegMode>(page_segmentation));
    const int enlarge = std::clamp(picture->enlarge, 1, 2);
    PixPointer pix = pix_of(VireoOcrPicture{.grey = picture->grey,
                                            .width = picture->width,
                                            .height = picture->height,
                                            .stride = picture->stride,
                                            .enlarge = enlarge});
    if (!pix) {
        fill(detail, detail_size, "out of memory for the picture");
        return vireo_ocr_failed;
    }
    api.SetImage(pix.get());
    // A screen shows about 96 pixels to the inch; without it Tesseract guesses 70 and says so.
    api.SetSourceResolution(96 * enlarge);
    Deadline deadline{std::chrono::steady_clock::now() + std::chrono::milliseconds(time_limit_ms)};
    tesseract::ETEXT_DESC monitor;
    monitor.cancel = past_deadline;
    monitor.cancel_this = &deadline;
    const int result = api.Recognize(&monitor);
    if (past_deadline(&deadline, 0)) {
        api.Clear();
        return vireo_ocr_timed_out;
    }
    if (result != 0) {
        api.Clear();
        fill(detail, detail_size, "Tesseract could not read the picture");
        return vireo_ocr_failed;
    }
    std::unique_ptr<tesseract::ResultIterator> iterator(api.GetIterator());
    std::unique_ptr<OwnedPage> owned = iterator ? collect_page(*iterator, enlarge) : std::make_unique<OwnedPage>();
    api.Clear();
    *page = &owned.release()->page;
    return vireo_ocr_ok;
}

void free_page(VireoOcrPage* page) {
    if (page)
        delete static_cast<OwnedPage*>(page->module_data);
}

void close_engine(VireoOcrEngine* engine) {
    delete engine;
}

constexpr VireoOcrModule k_module{
    .version = k_ocr_module_version,
    .open = open_engine,
    .recognize = recognize_picture,
    .free_page = free_page,
    .close = close_engine,
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const VireoOcrModule* vireo_ocr_module() {
    return &k_module;
}
