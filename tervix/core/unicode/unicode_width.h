// Column width and grapheme properties of a code point, read from the
// generated two-level tables (two array reads each). Printable ASCII never
// reaches the tables.
#pragma once

#include <cstdint>

#include "tervix/core/unicode/unicode_tables.h"

namespace tervix {

// The grapheme property byte of the tables.
struct GraphemeProperty {
    // Bits 0-2: the Hangul syllable type, or the control class.
    static constexpr std::uint8_t typeMask = 0x07;
    static constexpr std::uint8_t hangulL = 1;
    static constexpr std::uint8_t hangulV = 2;
    static constexpr std::uint8_t hangulT = 3;
    static constexpr std::uint8_t hangulLV = 4;
    static constexpr std::uint8_t hangulLVT = 5;
    static constexpr std::uint8_t control = 6;  // Control, CR and LF
    static constexpr std::uint8_t prepend = 0x08;
    static constexpr std::uint8_t extend = 0x10;  // ZWJ included
    static constexpr std::uint8_t spacingMark = 0x20;
    // Bits 6-7: the Indic conjunct break class.
    static constexpr unsigned conjunctShift = 6;
    static constexpr std::uint8_t conjunctConsonant = 1;
    static constexpr std::uint8_t conjunctLinker = 2;
    static constexpr std::uint8_t conjunctExtend = 3;

    static constexpr std::uint8_t type(std::uint8_t p) { return p & typeMask; }
    static constexpr bool isControl(std::uint8_t p) { return type(p) == control; }
    // 0 when the byte has no Hangul type.
    static constexpr std::uint8_t hangul(std::uint8_t p) {
        return type(p) <= hangulLVT ? type(p) : 0;
    }
    static constexpr std::uint8_t conjunct(std::uint8_t p) { return p >> conjunctShift; }
};

// Code points the print path treats by value.
constexpr std::uint32_t kZeroWidthJoiner = 0x200D;
constexpr std::uint32_t kTextPresentationSelector = 0xFE0E;   // VS15
constexpr std::uint32_t kEmojiPresentationSelector = 0xFE0F;  // VS16

constexpr bool isRegionalIndicator(std::uint32_t s) {
    return s >= 0x1F1E6 && s <= 0x1F1FF;
}
constexpr bool isSkinToneModifier(std::uint32_t s) {
    return s >= 0x1F3FB && s <= 0x1F3FF;
}

// 0 not printable, 1 zero width, 2 one column, 3 two columns.
inline std::uint8_t unicodeWidthClass(std::uint32_t scalar) {
    if (scalar - 0x20 < 0x5F) return 2;
    if (scalar > 0x10FFFF) return 0;
    const std::uint8_t page = UnicodeWidthData::widthPageIndices[scalar >> 8];
    const std::uint8_t packed = UnicodeWidthData::packedWidthPages[page][(scalar & 0xFF) >> 2];
    return (packed >> (2 * (scalar & 3))) & 3;
}

inline std::uint8_t graphemeProperties(std::uint32_t scalar) {
    if (scalar > 0x10FFFF) return 0;
    const std::uint8_t page = UnicodeWidthData::graphemePageIndices[scalar >> 8];
    if (page == 0) return 0;
    return UnicodeWidthData::graphemePropertyPages[page][scalar & 0xFF];
}

}  // namespace tervix
