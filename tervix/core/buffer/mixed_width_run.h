// A run of cells of one or two columns each, for the print path: scalars of
// both widths (and the ASCII between them) and clusters the arena already
// holds, laid out as they go on the row and written at the cursor in one
// call rather than one call per width.
#pragma once

#include <cstdint>
#include <span>

#include "tervix/core/buffer/buffer.h"

namespace tervix::MixedWidthRun {

inline constexpr std::uint64_t cellBits = PackedCell::contentMask | PackedCell::tagMask;
inline constexpr std::uint64_t wideLeadingBits =
    std::uint64_t{static_cast<std::uint8_t>(PackedCell::WidthState::wideLeading)}
    << PackedCell::widthShift;
inline constexpr std::uint64_t wideTrailingBits =
    std::uint64_t{static_cast<std::uint8_t>(PackedCell::WidthState::wideTrailing)}
    << PackedCell::widthShift;
static_assert(PackedCell::contentShift == 2);

// The cells a run is built from: `narrow` is the blank narrow cell of the
// style (content and tag zero), `trailing` the trailing half of its wide
// cells.
struct Style {
    std::uint64_t narrow = 0;
    std::uint64_t trailing = 0;

    static Style of(const Buffer& buffer, std::uint16_t styleID, std::uint16_t payloadCode) {
        const std::uint64_t narrow = PackedCell::make(PackedCell::tagScalar, 0, styleID, 0, false,
                                                      payloadCode, buffer.semanticContent.code())
                                         .rawValue;
        return {narrow, narrow | wideTrailingBits};
    }
    std::uint64_t scalar(std::uint32_t s, bool wide) const {
        return narrow | (std::uint64_t{s} << PackedCell::contentShift) |
               (wide ? wideLeadingBits : 0);
    }
    std::uint64_t grapheme(std::uint32_t id, bool wide) const {
        return narrow | (std::uint64_t{id} << PackedCell::contentShift) | PackedCell::tagGrapheme |
               (wide ? wideLeadingBits : 0);
    }
};

// The columns left on the cursor row for cells that are clusters: a write
// of that many columns or fewer lands on this row as it is, with no wrap,
// margin or image in the way. 0 when clusters may not be written.
int clusterRoom(Buffer& buffer);

// The characters (cells that are not trailing halves) among cells.
int characterCount(std::span<const std::uint64_t> cells);

// Writes the cells (their raw words), of the style the buffer's insertScalarRun would give
// them, at the cursor as it writes scalars (deferred autowrap; with
// autowrap off it stops at the edge) and returns how many of them it wrote,
// never half a wide one. Cluster cells must all lie within the first
// clusterRoom() columns.
int insert(Buffer& buffer, std::span<const std::uint64_t> cells, std::uint16_t styleID,
           std::uint16_t payloadCode);

}  // namespace tervix::MixedWidthRun
