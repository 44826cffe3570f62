/*
 * Trims white space from both ends of UTF-8 text without copying: the returned views point into
 * the caller's bytes. The front is scanned forwards one character at a time, then the rest goes to
 * the backward scan. Either scan stops at the first character that is not white space or at bytes
 * it cannot read as a sequence.
 */
#include "support/white_space.h"

namespace support {
namespace {

// The code point of the well-formed sequence of `len` bytes at `p`.
char32_t decode(const unsigned char* p, std::size_t len) {
    if (len == 1) return p[0];
    // The shift leaves only the lead byte's payload bits. For E2 80 83, len 3 gives the mask 0x0f,
    // and 0x2, 0x00 and 0x03 combine to U+2003.
    char32_t cp = p[0] & (0xff >> (len + 1));
    for (std::size_t i = 1; i < len; ++i)
        cp = (cp << 6) | (p[i] & 0x3f);
    return cp;
}

bool well_formed_at(const unsigned char* p, std::size_t len, std::size_t available) {
    if (len > available) return false;
    for (std::size_t i = 1; i < len; ++i) {
        if ((p[i] & 0xc0) != 0x80) return false;
    }
    return true;
}

std::size_t sequence_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead & 0xe0) == 0xc0) return 2;
    if ((lead & 0xf0) == 0xe0) return 3;
    if ((lead & 0xf8) == 0xf0) return 4;
    return 0;
}

}  // namespace

std::string_view trim_white_space_end(std::string_view text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t end = text.size();
    while (end > 0) {
        // Step back to the start of the last character.
        std::size_t start = end - 1;
        // A sequence has at most four bytes, so three steps back are enough.
        while (start > 0 && end - start < 4 && (bytes[start] & 0xc0) == 0x80)
            --start;
        const std::size_t len = sequence_length(bytes[start]);
        // The sequence must end exactly at end; a stray continuation byte after a complete
        // character stops the trimming.
        if (len == 0 || start + len != end || !well_formed_at(bytes + start, len, end - start))
            break;
        if (!is_white_space(decode(bytes + start, len))) break;
        end = start;
    }
    return text.substr(0, end);
}

std::string_view trim_white_space(std::string_view text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t begin = 0;
    while (begin < text.size()) {
        const std::size_t len = sequence_length(bytes[begin]);
        if (len == 0 || !well_formed_at(bytes + begin, len, text.size() - begin)) break;
        if (!is_white_space(decode(bytes + begin, len))) break;
        begin += len;
    }
    return trim_white_space_end(text.substr(begin));
}

}  // namespace support
