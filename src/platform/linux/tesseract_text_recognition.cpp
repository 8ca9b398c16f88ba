#include "platform/linux/tesseract_text_recognition.h"

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <utility>

#include "ocr/ocr_module.h"
#include "util/grey_image.h"
#include "util/recognised_layout.h"

namespace vireo {
namespace {

constexpr char k_module_file[] = "vireo-ocr.so";
constexpr char k_languages[] = "chi_sim+eng";

std::filesystem::path module_path(const TextRecognitionOptions& options) {
    if (!options.module.empty())
        return options.module;
    if (const char* chosen = std::getenv("VIREO_OCR_MODULE"); chosen && *chosen)
        return chosen;
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return k_module_file;
    std::filesystem::path beside = program.parent_path() / k_module_file;
    if (std::filesystem::exists(beside, error))
        return beside;
    return program.parent_path().parent_path() / "lib" / "vireo-ai" / "modules" / k_module_file;
}

// Text on a screen of about 96 pixels to the inch is smaller than Tesseract reads best: read at
// twice the size, the 1920 × 1080 pages of bench/ocr_bench lose two thirds of their errors and
// code keeps its indentation, in well under the time goal. A high-density screen (2880 × 1800 at
// 150 %) already has large enough text, and twice that reads worse.
constexpr int k_enlarge_up_to = 2200;  // pixels of the longer side

int enlargement(const Image& screen, const TextRecognitionOptions& options) {
    if (options.enlargement == Enlargement::never)
        return 1;
    return std::max(screen.width, screen.height) <= k_enlarge_up_to ? 2 : 1;
}

struct LibraryHandle {
    void* handle = nullptr;
    LibraryHandle() = default;
    explicit LibraryHandle(void* opened) : handle(opened) {}
    LibraryHandle(LibraryHandle&& other) noexcept : handle(std::exchange(other.handle, nullptr)) {}
    LibraryHandle& operator=(LibraryHandle&& other) noexcept {
        std::swap(handle, other.handle);
        return *this;
    }
    ~LibraryHandle() {
        if (handle)
            dlclose(handle);
    }
};

std::vector<RecognisedLine> lines_of(const VireoOcrPage& page) {
    std::vector<RecognisedLine> lines;
    lines.reserve(static_cast<std::size_t>(page.line_count));
    for (const VireoOcrLine& line : std::span(page.lines, static_cast<std::size_t>(page.line_count))) {
        RecognisedLine& out = lines.emplace_back(RecognisedLine{
            .left = line.box.left, .top = line.box.top, .right = line.box.right, .bottom = line.box.bottom});
        for (const VireoOcrWord& word : std::span(line.words, static_cast<std::size_t>(line.word_count))) {
            RecognisedWord& out_word = out.words.emplace_back(
                RecognisedWord{.text = word.text ? word.text : "",
                               .spaces_before = word.spaces_before,
                               .extent = SymbolSpan{.left = word.box.left, .right = word.box.right}});
            for (const VireoOcrBox& symbol : std::span(word.symbols, static_cast<std::size_t>(word.symbol_count)))
                out_word.symbols.push_back(SymbolSpan{.left = symbol.left, .right = symbol.right});
        }
    }
    return lines;
}

class TesseractTextRecognition final : public TextRecognition {
public:
    explicit TesseractTextRecognition(TextRecognitionOptions options) : m_options(std::move(options)) {}
    TesseractTextRecognition(const TesseractTextRecognition&) = delete;
    TesseractTextRecognition& operator=(const TesseractTextRecognition&) = delete;
    ~TesseractTextRecognition() override {
        if (m_engine)
            m_module->close(m_engine);
    }

    std::expected<std::string, std::string> recognize(const Image& screen) override {
        if (screen.width <= 0 || screen.height <= 0)
            return std::string();
        const std::vector<std::uint8_t> grey = grey_pixels(screen);
        // One engine, one call at a time: Tesseract's state is per engine, and a second engine
        // would double the tens of megabytes of language data.
        std::lock_guard lock(m_mutex);
        if (auto ready = ensure_engine(); !ready)
            return std::unexpected(ready.error());
        const VireoOcrPicture picture{.grey = grey.data(),
                                      .width = screen.width,
                                      .height = screen.height,
                                      .stride = screen.width,
                                      .enlarge = enlargement(screen, m_options)};
        VireoOcrPage* page = nullptr;
        std::array<char, 512> detail{};
        const VireoOcrStatus status =
            m_module->recognize(m_engine, &picture, static_cast<int>(m_options.page_segmentation),
                                m_options.time_limit.count(), &page, detail.data(), detail.size());
        if (status == vireo_ocr_timed_out)
            return std::unexpected(std::string(k_recognition_timed_out));
        if (status != vireo_ocr_ok || !page)
            return std::unexpected(std::string(k_recognition_failed) + detail.data());
        std::unique_ptr<VireoOcrPage, void (*)(VireoOcrPage*)> owned(page, m_module->free_page);
        return lay_out_recognised_text(lines_of(*page));
    }

private:
    // A failure is not kept: the user may install what was missing and try again.
    std::expected<void, std::string> ensure_engine() {
        if (m_engine)
            return {};
        if (!m_module) {
            const std::filesystem::path path = module_path(m_options);
            // Never unloaded: Tesseract's OpenMP threads outlive the last call.
            LibraryHandle library(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE));
            if (!library.handle) {
                const char* why = dlerror();
                return std::unexpected(std::string(k_recognition_unavailable) + (why ? why : path.string()) +
                                       k_recognition_install_hint);
            }
            auto* entry = reinterpret_cast<VireoOcrModuleEntry>(dlsym(library.handle, k_ocr_module_entry));
            const VireoOcrModule* module = entry ? entry() : nullptr;
            if (!module || module->version != k_ocr_module_version)
                return std::unexpected(std::string(k_recognition_wrong_module));
            m_library = std::move(library);
            m_module = module;
        }
        VireoOcrStatus status = vireo_ocr_failed;
        std::array<char, 512> detail{};
        m_engine = m_module->open(k_languages, &status, detail.data(), detail.size());
        if (m_engine)
            return {};
        if (status == vireo_ocr_missing_language)
            return std::unexpected(std::string(k_language_data_missing) + detail.data() + k_language_data_hint);
        return std::unexpected(std::string(k_recognition_failed) + detail.data());
    }

    TextRecognitionOptions m_options;
    std::mutex m_mutex;
    LibraryHandle m_library;
    const VireoOcrModule* m_module = nullptr;
    VireoOcrEngine* m_engine = nullptr;
};

}  // namespace

std::unique_ptr<TextRecognition> make_text_recognition(TextRecognitionOptions options) {
    return std::make_unique<TesseractTextRecognition>(std::move(options));
}

}  // namespace vireo
