// One screen cell in one 64-bit word. What does not fit (the attribute, a
// cluster of several scalars) lives in the cell arena and is referred to by
// index.
//
//   bits  0-1   tag: 0 scalar, 1 grapheme cluster, 2 blank on a palette
//               background, 3 blank on an RGB background
//   bits  2-25  content: scalar (tag 0), grapheme id (tag 1), palette index
//               in bits 2-9 (tag 2), red/green/blue in 2-9/10-17/18-25 (tag 3)
//   bits 26-41  attribute index (always 0 for tags 2 and 3)
//   bits 42-43  width state: 0 narrow, 1 wide leading half, 2 trailing half
//   bit  44     protected against selective erase
//   bits 45-60  payload code (TinyAtom)
//   bits 61-63  semantic content code (7 is invalid)
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "tervix/core/unicode/unicode_scalar.h"

namespace tervix {

struct PackedCell {
    enum class WidthState : std::uint8_t { narrow = 0, wideLeading = 1, wideTrailing = 2 };

    static constexpr std::uint8_t tagScalar = 0;
    static constexpr std::uint8_t tagGrapheme = 1;
    static constexpr std::uint8_t tagPaletteBlank = 2;
    static constexpr std::uint8_t tagRgbBlank = 3;

    static constexpr unsigned contentShift = 2;
    static constexpr unsigned attributeShift = 26;
    static constexpr unsigned widthShift = 42;
    static constexpr unsigned protectedShift = 44;
    static constexpr unsigned payloadShift = 45;
    static constexpr unsigned semanticShift = 61;

    static constexpr std::uint64_t tagMask = 0x3;
    static constexpr std::uint64_t contentMask = std::uint64_t{0xFFFFFF} << contentShift;
    static constexpr std::uint64_t attributeMask = std::uint64_t{0xFFFF} << attributeShift;
    static constexpr std::uint64_t widthMask = std::uint64_t{0x3} << widthShift;
    static constexpr std::uint64_t protectedMask = std::uint64_t{1} << protectedShift;
    static constexpr std::uint64_t payloadMask = std::uint64_t{0xFFFF} << payloadShift;
    static constexpr std::uint64_t semanticMask = std::uint64_t{0x7} << semanticShift;

    std::uint64_t rawValue = 0;

    constexpr PackedCell() = default;
    constexpr explicit PackedCell(std::uint64_t raw) : rawValue(raw) {}

    // Builds a word from fields that the caller has already range-checked.
    static constexpr PackedCell make(std::uint8_t tag, std::uint32_t content,
                                     std::uint16_t attributeIndex, std::uint8_t widthState,
                                     bool isProtected, std::uint16_t payloadCode,
                                     std::uint8_t semanticCode) {
        return PackedCell((std::uint64_t{tag} & tagMask) |
                          ((std::uint64_t{content} << contentShift) & contentMask) |
                          (std::uint64_t{attributeIndex} << attributeShift) |
                          ((std::uint64_t{widthState} << widthShift) & widthMask) |
                          (isProtected ? protectedMask : 0) |
                          (std::uint64_t{payloadCode} << payloadShift) |
                          ((std::uint64_t{semanticCode} << semanticShift) & semanticMask));
    }

    constexpr std::uint8_t tag() const { return static_cast<std::uint8_t>(rawValue & tagMask); }
    constexpr std::uint32_t content() const {
        return static_cast<std::uint32_t>((rawValue & contentMask) >> contentShift);
    }
    constexpr std::uint16_t attributeIndex() const {
        return static_cast<std::uint16_t>(rawValue >> attributeShift);
    }
    constexpr std::uint8_t widthStateCode() const {
        return static_cast<std::uint8_t>((rawValue & widthMask) >> widthShift);
    }
    constexpr bool isProtected() const { return (rawValue & protectedMask) != 0; }
    constexpr std::uint16_t payloadCode() const {
        return static_cast<std::uint16_t>(rawValue >> payloadShift);
    }
    constexpr std::uint8_t semanticContentCode() const {
        return static_cast<std::uint8_t>(rawValue >> semanticShift);
    }

    // 1 narrow, 2 wide leading half, 0 trailing half (and the unused state 3).
    constexpr int width() const {
        switch (widthStateCode()) {
            case 0:
                return 1;
            case 1:
                return 2;
            default:
                return 0;
        }
    }
    constexpr bool isWideLeading() const { return widthStateCode() == 1; }
    constexpr bool isWideTrailing() const { return widthStateCode() == 2; }
    constexpr bool hasWidthStateBits() const { return (rawValue & widthMask) != 0; }

    // The cell with tag, content and width state cleared: a narrow NUL that
    // keeps its attribute, protection, payload and semantic code. This is how
    // half of a wide character cut by an edit is blanked.
    constexpr PackedCell withoutContent() const {
        return PackedCell(rawValue & ~(tagMask | contentMask | widthMask));
    }
    constexpr PackedCell withSemanticContentCode(std::uint8_t code) const {
        return PackedCell((rawValue & ~semanticMask) |
                          ((std::uint64_t{code} << semanticShift) & semanticMask));
    }

    constexpr bool hasValidEncoding() const {
        if (semanticContentCode() == 7) return false;
        switch (tag()) {
            case tagScalar:
                return isValidScalar(content());
            case tagGrapheme:
                return content() != 0;
            case tagPaletteBlank:
                return (content() >> 8) == 0;
            default:
                return true;
        }
    }

    friend constexpr bool operator==(PackedCell, PackedCell) = default;
};

static_assert(sizeof(PackedCell) == 8);

}  // namespace tervix

template <>
struct std::hash<tervix::PackedCell> {
    std::size_t operator()(tervix::PackedCell cell) const noexcept {
        return std::hash<std::uint64_t>()(cell.rawValue);
    }
};
