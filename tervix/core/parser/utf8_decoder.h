// UTF-8 by the well-formed byte sequences of the Unicode standard: lead-byte
// lengths and the decoding of one complete sequence.
#pragma once

#include <cstdint>

namespace tervix {

struct Utf8 {
    static constexpr std::uint32_t invalid = 0xFFFFFFFF;

    // 1 for ASCII, 2-4 for a lead byte, 0 for a byte that cannot start a
    // sequence (continuation bytes, 0xC0, 0xC1, 0xF5-0xFF).
    static constexpr int sequenceLength(std::uint8_t lead) {
        if (lead < 0x80) return 1;
        if (lead < 0xC2) return 0;
        if (lead < 0xE0) return 2;
        if (lead < 0xF0) return 3;
        if (lead < 0xF5) return 4;
        return 0;
    }

    static constexpr bool isContinuation(std::uint8_t b) { return (b & 0xC0) == 0x80; }

    // The scalar of a lead byte of length n (2-4) followed by n - 1
    // continuation bytes, or invalid when the value is overlong, a surrogate
    // or above U+10FFFF. The caller has checked the continuation bytes.
    static constexpr std::uint32_t decode(int n, std::uint8_t lead, std::uint8_t b1,
                                          std::uint8_t b2 = 0x80, std::uint8_t b3 = 0x80) {
        std::uint32_t c = 0;
        std::uint32_t minimum = 0;
        switch (n) {
            case 2:
                c = ((lead & 0x1Fu) << 6) | (b1 & 0x3Fu);
                minimum = 0x80;
                break;
            case 3:
                c = ((lead & 0x0Fu) << 12) | ((b1 & 0x3Fu) << 6) | (b2 & 0x3Fu);
                minimum = 0x800;
                break;
            case 4:
                c = ((lead & 0x07u) << 18) | ((b1 & 0x3Fu) << 12) | ((b2 & 0x3Fu) << 6) |
                    (b3 & 0x3Fu);
                minimum = 0x10000;
                break;
            default:
                return invalid;
        }
        if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return invalid;
        return c;
    }
};

}  // namespace tervix
