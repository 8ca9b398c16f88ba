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
#include <optional>
#include <string>
#include <vector>

#include "ocr/ink_pieces.h"
#include "ocr/ocr_module.h"

struct VireoOcrEngine {
    tesseract::TessBaseAPI api;
};

namespace {

using vireo::GreyView;
using vireo::InkPiece;
using vireo::PixelBox;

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

// What the recogniser read, in the enlarged picture's pixels, before it is handed out.
struct ReadWord {
    std::string text;
    int spaces_before = 0;
    float confidence = 0;
    VireoOcrBox box{};
    std::vector<VireoOcrBox> symbols;
};

struct ReadLine {
    int block = 0;
    VireoOcrBox box{};
    std::vector<ReadWord> words;
};

VireoOcrBox box_of(const tesseract::PageIterator& iterator, tesseract::PageIteratorLevel level) {
    VireoOcrBox box{};
    iterator.BoundingBox(level, &box.left, &box.top, &box.right, &box.bottom);
    return box;
}

std::vector<ReadLine> read_lines(tesseract::ResultIterator& iterator) {
    std::vector<ReadLine> lines;
    int block = -1;
    // Walked symbol by symbol; a word starts with its first symbol, a line with its first word.
    do {
        if (iterator.Empty(tesseract::RIL_SYMBOL))
            continue;
        if (iterator.IsAtBeginningOf(tesseract::RIL_BLOCK))
            ++block;
        if (iterator.IsAtBeginningOf(tesseract::RIL_TEXTLINE) || lines.empty())
            lines.push_back(ReadLine{.block = std::max(block, 0), .box = box_of(iterator, tesseract::RIL_TEXTLINE)});
        std::vector<ReadWord>& words = lines.back().words;
        if (iterator.IsAtBeginningOf(tesseract::RIL_WORD) || words.empty()) {
            TextPointer text(iterator.GetUTF8Text(tesseract::RIL_WORD));
            words.push_back(ReadWord{.text = text.text ? text.text.get() : "",
                                     .spaces_before = iterator.BlanksBeforeWord(),
                                     .confidence = iterator.Confidence(tesseract::RIL_WORD),
                                     .box = box_of(iterator, tesseract::RIL_WORD)});
        }
        words.back().symbols.push_back(box_of(iterator, tesseract::RIL_SYMBOL));
    } while (iterator.Next(tesseract::RIL_SYMBOL));
    return lines;
}

struct Deadline {
    std::chrono::steady_clock::time_point end;
};

// Called between words: a recognition past its time stops there.
bool past_deadline(void* deadline, int /*words*/) {
    return std::chrono::steady_clock::now() >= static_cast<Deadline*>(deadline)->end;
}

struct Reading {
    tesseract::TessBaseAPI& api;
    const VireoOcrPicture& picture;  // before enlarging
    int enlarge;
    Deadline deadline;
    tesseract::ETEXT_DESC monitor;
};

// The lines of the image or rectangle set; none past the deadline, nothing when Tesseract failed.
std::optional<std::vector<ReadLine>> recognise(Reading& reading) {
    if (reading.api.Recognize(&reading.monitor) != 0)
        return std::nullopt;
    if (past_deadline(&reading.deadline, 0))
        return std::vector<ReadLine>{};
    std::unique_ptr<tesseract::ResultIterator> iterator(reading.api.GetIterator());
    return iterator ? read_lines(*iterator) : std::vector<ReadLine>{};
}

// A box of the enlarged picture in the picture's own pixels.
VireoOcrBox shrunk(const VireoOcrBox& box, int enlarge) {
    return VireoOcrBox{.left = box.left / enlarge,
                       .top = box.top / enlarge,
                       .right = (box.right + enlarge - 1) / enlarge,
                       .bottom = (box.bottom + enlarge - 1) / enlarge};
}

double mean_confidence(const std::vector<ReadWord>& words) {
    double sum = 0;
    for (const ReadWord& word : words)
        sum += word.confidence;
    return words.empty() ? 0 : sum / static_cast<double>(words.size());
}

// A line whose ink falls apart in pieces far apart (a button row, a table's cells) is read again
// piece by piece, and each piece keeps the more confident of its readings. Words of code one or
// two spaces apart stay one piece: their blank is less than a line's height and a half.
constexpr double k_piece_gap = 1.5;  // line heights

// Boxes are the picture's: Tesseract reports a rectangle's results in the whole image's pixels.
void reread_pieces(Reading& reading, ReadLine& line) {
    const int height = line.box.bottom - line.box.top;
    if (height <= 0 || line.words.size() < 2)
        return;
    // The ink is measured in the picture as it came, the line's box shrunk to it.
    const VireoOcrPicture& picture = reading.picture;
    const int enlarge = reading.enlarge;
    const GreyView grey{
        .pixels = picture.grey, .width = picture.width, .height = picture.height, .stride = picture.stride};
    const VireoOcrBox box = shrunk(line.box, enlarge);
    std::vector<InkPiece> pieces =
        vireo::ink_pieces(grey, PixelBox{.left = box.left, .top = box.top, .right = box.right, .bottom = box.bottom},
                          static_cast<int>(k_piece_gap * height) / enlarge, height / enlarge / 2);
    if (pieces.size() < 2)
        return;
    for (InkPiece& piece : pieces)
        piece.crop = PixelBox{.left = piece.crop.left * enlarge,
                              .top = piece.crop.top * enlarge,
                              .right = piece.crop.right * enlarge,
                              .bottom = piece.crop.bottom * enlarge};
    // Every word goes to the piece whose crop holds its centre; a word outside all of them leaves
    // the line as read.
    std::vector<std::size_t> holders;
    for (const ReadWord& word : line.words) {
        const int centre = (word.box.left + word.box.right) / 2;
        auto holder = std::find_if(pieces.begin(), pieces.end(), [&](const InkPiece& piece) {
            return centre >= piece.crop.left && centre < piece.crop.right;
        });
        if (holder == pieces.end())
            return;
        holders.push_back(static_cast<std::size_t>(holder - pieces.begin()));
    }
    std::vector<std::vector<ReadWord>> taken(pieces.size());
    for (std::size_t w = 0; w < line.words.size(); ++w)
        taken[holders[w]].push_back(std::move(line.words[w]));
    std::vector<ReadWord> words;
    reading.api.SetPageSegMode(tesseract::PSM_SINGLE_LINE);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (taken[i].empty())
            continue;
        const PixelBox& crop = pieces[i].crop;
        reading.api.SetRectangle(crop.left, crop.top, crop.right - crop.left, crop.bottom - crop.top);
        std::vector<ReadWord> again;
        for (ReadLine& read : recognise(reading).value_or(std::vector<ReadLine>{}))
            for (ReadWord& word : read.words)
                again.push_back(std::move(word));
        std::vector<ReadWord>& chosen =
            !again.empty() && mean_confidence(again) > mean_confidence(taken[i]) ? again : taken[i];
        // Pieces stand apart: a blank lies between them whatever the reading says.
        if (!words.empty())
            chosen.front().spaces_before = std::max(chosen.front().spaces_before, 1);
        for (ReadWord& word : chosen)
            words.push_back(std::move(word));
    }
    line.words = std::move(words);
}

std::unique_ptr<OwnedPage> own_page(std::vector<ReadLine>& lines, int enlarge) {
    auto owned = std::make_unique<OwnedPage>();
    for (ReadLine& line : lines) {
        std::vector<VireoOcrWord>& words = owned->words.emplace_back();
        for (ReadWord& word : line.words) {
            owned->texts.push_back(std::move(word.text));
            std::vector<VireoOcrBox>& symbols = owned->symbols.emplace_back();
            for (const VireoOcrBox& symbol : word.symbols)
                symbols.push_back(shrunk(symbol, enlarge));
            words.push_back(VireoOcrWord{.text = owned->texts.back().c_str(),
                                         .spaces_before = word.spaces_before,
                                         .box = shrunk(word.box, enlarge),
                                         .symbols = symbols.data(),
                                         .symbol_count = static_cast<int>(symbols.size())});
        }
        owned->lines.push_back(VireoOcrLine{.block = line.block,
                                            .box = shrunk(line.box, enlarge),
                                            .words = words.data(),
                                            .word_count = static_cast<int>(words.size())});
    }
    owned->page.lines = owned->lines.data();
    owned->page.line_count = static_cast<int>(owned->lines.size());
    owned->page.module_data = owned.get();
    return owned;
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
    Reading reading{.api = api,
                    .picture = *picture,
                    .enlarge = enlarge,
                    .deadline = {std::chrono::steady_clock::now() + std::chrono::milliseconds(time_limit_ms)},
                    .monitor = {}};
    reading.monitor.cancel = past_deadline;
    reading.monitor.cancel_this = &reading.deadline;
    std::optional<std::vector<ReadLine>> lines = recognise(reading);
    if (lines)
        for (ReadLine& line : *lines)
            reread_pieces(reading, line);
    api.Clear();
    if (past_deadline(&reading.deadline, 0))
        return vireo_ocr_timed_out;
    if (!lines) {
        fill(detail, detail_size, "Tesseract could not read the picture");
        return vireo_ocr_failed;
    }
    *page = &own_page(*lines, enlarge).release()->page;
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
