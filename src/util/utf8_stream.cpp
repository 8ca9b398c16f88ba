#include "util/utf8_stream.h"

#include <algorithm>

#include "util/text.h"

namespace vireo {
namespace {

// How many bytes at the end of `bytes` start a multi-byte sequence that is still incomplete but
// could become valid; zero when the text ends on a boundary or with bytes that are invalid anyway.
std::size_t incomplete_tail(std::string_view bytes) {
    std::size_t scan = std::min<std::size_t>(3, bytes.size());
    for (std::size_t back = 1; back <= scan; ++back) {
        auto lead = static_cast<unsigned char>(bytes[bytes.size() - back]);
        if ((lead & 0xC0) == 0x80)
            continue;
        std::size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                             : lead >= 0xE0 && lead <= 0xEF ? 3
                             : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                            : 1;
        if (length <= back)
            return 0;
        // The held bytes must be a valid start of that sequence, or they are invalid already.
        if (back == 1)
            return back;
        auto second = static_cast<unsigned char>(bytes[bytes.size() - back + 1]);
        if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) || (lead == 0xF0 && second < 0x90) ||
            (lead == 0xF4 && second > 0x8F))
            return 0;
        return back;
    }
    return 0;
}

}  // namespace

std::string Utf8StreamDecoder::feed(std::string_view bytes) {
    m_pending.append(bytes);
    std::size_t held = incomplete_tail(m_pending);
    std::string out = to_valid_utf8(std::string_view(m_pending).substr(0, m_pending.size() - held));
    m_pending.erase(0, m_pending.size() - held);
    return out;
}

std::string Utf8StreamDecoder::finish() {
    std::string out = to_valid_utf8(m_pending);
    m_pending.clear();
    return out;
}

}  // namespace vireo
