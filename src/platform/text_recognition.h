#pragma once
#include <expected>
#include <string>
#include "util/image.h"
namespace vireo {
// Reads the text of a screenshot on this machine.
class TextRecognition {
public:
    virtual ~TextRecognition() = default;
    // The screen's text in reading order, one line per text line, code lines with their
    // leading spaces rebuilt; empty when the picture holds no text. Errors are complete user texts.
    virtual std::expected<std::string, std::string> recognize(const Image& screen) = 0;
};
}  // namespace vireo
