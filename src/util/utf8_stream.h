#pragma once

#include <string>
#include <string_view>

namespace vireo {

// Turns a byte stream that arrives in arbitrary pieces into valid UTF-8 text: a sequence cut at
// the end of a piece is held back until the next piece completes it, and invalid bytes become
// U+FFFD.
class Utf8StreamDecoder {
public:
    std::string feed(std::string_view bytes);
    // What is still held back at the end of the stream, replaced as invalid.
    std::string finish();

private:
    std::string m_pending;
};

}  // namespace vireo
