/*
 * Decodes no code points: it finds well-formed UTF-8 sequences by the ranges their bytes may take.
 * utf8_sequence_length judges one sequence at the start of a view, and the other two public
 * functions step through a text with it. Where it returns 0, is_valid_utf8 gives up, while
 * lossy_utf8 asks a helper how many bytes to drop for one U+FFFD and goes on.
 */
#include "support/json/utf8.h"

namespace json {

std::size_t utf8_sequence_length(std::string_view text) {
    if (text.empty()) return 0;
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char b0 = byte(0);
    if (b0 < 0x80) return 1;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // range of the second byte
    // C0 and C1 could only start overlong forms of ASCII, and 80 to BF are continuation bytes, so
    // none of them may lead.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        if (b0 == 0xE0) low = 0xA0;   // overlong
        if (b0 == 0xED) high = 0x9F;  // surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        if (b0 == 0xF0) low = 0x90;   // overlong
        if (b0 == 0xF4) high = 0x8F;  // above U+10FFFF
    } else {
        return 0;
    }
    // Must come before byte(1) is read, since a lead byte may be the last byte of the text.
    if (text.size() < length) return 0;
    if (byte(1) < low || byte(1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
    }
    return length;
}

bool is_valid_utf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        std::size_t n = utf8_sequence_length(text.substr(i));
        if (n == 0) return false;
        i += n;
    }
    return true;
}

namespace {

// How many bytes at the start of `text` (which does not start with a
// well-formed sequence) one U+FFFD replaces: the lead byte and the
// continuation bytes that still fit it.
std::size_t invalid_prefix_length(std::string_view text) {
    const auto b0 = static_cast<unsigned char>(text[0]);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        if (b0 == 0xE0) low = 0xA0;
        if (b0 == 0xED) high = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        if (b0 == 0xF0) low = 0x90;
        if (b0 == 0xF4) high = 0x8F;
    } else {
        return 1;
    }
    // The lead byte always counts, so the caller moves forward by at least one. F0 9F 98 at the
    // end of the text gives 3; ED A0 80 gives 1, as A0 is above 9F.
    std::size_t fits = 1;
    for (std::size_t i = 1; i < length && i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < (i == 1 ? low : 0x80) || b > (i == 1 ? high : 0xBF)) break;
        fits = i + 1;
    }
    return fits;
}

}  // namespace

std::string lossy_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const std::size_t n = utf8_sequence_length(text);
        if (n != 0) {
            out.append(text.substr(0, n));
            text.remove_prefix(n);
            continue;
        }
        out += "\xEF\xBF\xBD";
        text.remove_prefix(invalid_prefix_length(text));
    }
    return out;
}

}  // namespace json
