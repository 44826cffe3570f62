// Everything the print path and the segmenter ask about one scalar, from a
// single two-level table lookup: the grapheme property byte, the width class
// and the flags that would otherwise take a search of a range table each.
#pragma once

#include <cstdint>

#include "tervix/core/unicode/unicode_tables.h"

namespace tervix {

struct ScalarInfo {
    std::uint16_t bits = 0;

    static constexpr unsigned widthShift = 8;
    // Has a width of its own yet changes or joins what precedes it:
    // variation selectors, ZWJ, regional indicators, Mongolian free
    // variation selectors, skin-tone modifiers. Never part of a batch.
    static constexpr std::uint16_t joinsBefore = 1u << 10;
    static constexpr std::uint16_t emojiModifierBase = 1u << 11;
    static constexpr std::uint16_t emojiVs16Base = 1u << 12;
    static constexpr std::uint16_t extendedPictographic = 1u << 13;
    static constexpr std::uint16_t spacingMark = 1u << 14;  // gc=Mc
    static constexpr std::uint16_t virama = 1u << 15;

    // Printable ASCII: one column, no properties, no flags.
    static constexpr std::uint16_t printableAscii = 2u << widthShift;
    // Two columns, no properties, no flags: the CJK ideographs (all of
    // U+4E00-U+9FFF) and most other wide text.
    static constexpr std::uint16_t plainWide = 3u << widthShift;

    // Nothing (not printable) above U+10FFFF.
    static ScalarInfo of(std::uint32_t scalar) {
        if (scalar > 0x10FFFF) return {};
        return ofScalar(scalar);
    }
    // For a value the caller knows to be at most U+10FFFF.
    static ScalarInfo ofScalar(std::uint32_t scalar) {
        const std::uint8_t page = UnicodeWidthData::scalarInfoPageIndices[scalar >> 8];
        return {UnicodeWidthData::scalarInfoPages[page][scalar & 0xFF]};
    }

    // The grapheme property byte (GraphemeProperty in unicode_width.h).
    std::uint8_t properties() const { return static_cast<std::uint8_t>(bits); }
    // 0 not printable, 1 zero width, 2 one column, 3 two columns.
    std::uint8_t widthClass() const { return (bits >> widthShift) & 3; }
    bool has(std::uint16_t flag) const { return (bits & flag) != 0; }
    // Printable with a width of one or two columns, and joins nothing by
    // value alone: what a batch may hold.
    bool batchable() const {
        return (bits & (joinsBefore | (2u << widthShift))) == 2u << widthShift;
    }
};

}  // namespace tervix
