// A run of cells of one or two columns each, for the print path: scalars of
// both widths (and the ASCII between them) and clusters the arena already
// holds, written at the cursor in one call rather than one call per width.
#pragma once

#include <cstdint>
#include <span>

#include "tervix/core/buffer.h"

namespace tervix::MixedWidthRun {

// An entry: the low bits of the cell word (a scalar, or a cluster id of
// the arena with the grapheme tag) and `wideBit` when it takes two columns.
inline constexpr std::uint32_t wideBit = 1u << 31;
inline constexpr std::uint32_t cellBits =
    static_cast<std::uint32_t>(PackedCell::contentMask | PackedCell::tagMask);
static_assert(PackedCell::contentShift == 2 && (cellBits & wideBit) == 0);

constexpr std::uint32_t scalarEntry(std::uint32_t scalar, bool wide) {
    return (scalar << PackedCell::contentShift) | (wide ? wideBit : 0);
}
constexpr std::uint32_t graphemeEntry(std::uint32_t id, bool wide) {
    return (id << PackedCell::contentShift) | PackedCell::tagGrapheme | (wide ? wideBit : 0);
}
constexpr bool isWide(std::uint32_t entry) {
    return (entry & wideBit) != 0;
}
constexpr bool isGrapheme(std::uint32_t entry) {
    return (entry & PackedCell::tagMask) == PackedCell::tagGrapheme;
}
constexpr std::uint32_t content(std::uint32_t entry) {
    return (entry & cellBits) >> PackedCell::contentShift;
}

// The columns left on the cursor row for entries that are clusters: a
// write of that many columns or fewer lands on this row as it is, with no
// wrap, margin or image in the way. 0 when clusters may not be written.
int clusterRoom(Buffer& buffer);

// Writes the entries, which take `columns` columns, at the cursor as
// Buffer::insertScalarRun writes scalars (deferred autowrap; with autowrap
// off it stops at the edge) and returns how many it wrote. Cluster entries
// must all lie within the first clusterRoom() columns of the run.
int insert(Buffer& buffer, std::span<const std::uint32_t> entries, int columns,
           std::uint16_t styleID, std::uint16_t payloadCode);

}  // namespace tervix::MixedWidthRun
