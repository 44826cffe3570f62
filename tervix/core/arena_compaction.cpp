/*
 * Moves lines onto a fresh arena of the same capacity, interning an attribute or grapheme record
 * there only when a moved cell first refers to it. Records that no moved cell uses are left
 * behind. The two index maps last as long as the object, so lines moved one after another share
 * the records already carried over.
 */
#include "tervix/core/arena_compaction.h"

namespace tervix {

ArenaCompaction::ArenaCompaction(const CellArena& source)
    : source_(source),
      target_(std::make_shared<CellArena>(source.attributeCapacity(), source.graphemeCapacity())),
      attributeMap_(static_cast<std::size_t>(source.attributeCount()), 0),
      graphemeMap_(static_cast<std::size_t>(source.graphemeCount()) + 1, 0) {}

std::uint16_t ArenaCompaction::translateAttributeIndex(std::uint16_t index) {
    if (index == 0 || index >= attributeMap_.size()) return 0;
    // The map stores the new index plus one, so that 0 can mean "not translated yet": new index 5
    // is kept as 6 and returned as 5.
    std::uint32_t& mapped = attributeMap_[index];
    if (mapped == 0) {
        // The target holds a subset of the source's records, so it has room.
        mapped = std::uint32_t{target_->intern(source_.attribute(index)).value_or(0)} + 1;
    }
    return static_cast<std::uint16_t>(mapped - 1);
}

std::uint32_t ArenaCompaction::translateGraphemeId(std::uint32_t id) {
    // Id 0 means no grapheme, and an id beyond the source's records is treated the same way.
    if (id == 0 || id >= graphemeMap_.size()) return 0;
    std::uint32_t& mapped = graphemeMap_[id];
    if (mapped == 0) mapped = target_->intern(source_.graphemeScalars(id)).value_or(0) + 1;
    return mapped - 1;
}

PackedCell ArenaCompaction::translate(PackedCell cell) {
    constexpr std::uint64_t indexBits = PackedCell::attributeMask;
    switch (cell.tag()) {
        case PackedCell::tagScalar:
            return PackedCell((cell.rawValue & ~indexBits) |
                              (std::uint64_t{translateAttributeIndex(cell.attributeIndex())}
                               << PackedCell::attributeShift));
        case PackedCell::tagGrapheme: {
            const std::uint64_t kept =
                cell.rawValue & ~(indexBits | PackedCell::contentMask | PackedCell::tagMask);
            const std::uint64_t index = translateAttributeIndex(cell.attributeIndex());
            const std::uint32_t id = translateGraphemeId(cell.content());
            // Without a grapheme in the target the cell becomes a scalar with content 0, since a
            // grapheme tag must not go with id 0.
            const std::uint8_t tag = id == 0 ? PackedCell::tagScalar : PackedCell::tagGrapheme;
            return PackedCell(kept | tag | (std::uint64_t{id} << PackedCell::contentShift) |
                              (index << PackedCell::attributeShift));
        }
        default:
            // Background-only blanks carry their colour in the word.
            return cell;
    }
}

void ArenaCompaction::moveLine(BufferLine& line) {
    // A line that is already on the target is skipped, because its indices no longer refer to the
    // source and must not be translated twice.
    if (line.arena() == target_) return;
    // The maps describe source_ only, so a line on some other arena has to move by its own means.
    if (line.arena().get() != &source_) {
        line.adoptArena(target_);
        return;
    }
    const int count = line.count();
    scratch_.resize(static_cast<std::size_t>(count));
    const PackedCell* cells = line.cells();
    for (int i = 0; i < count; ++i)
        scratch_[static_cast<std::size_t>(i)] = translate(cells[i]);
    // The translated cells, the tail blank and the arena are handed over in one call, because the
    // indices mean something only together with their arena.
    line.rebindArena(target_, scratch_, translate(line.tailBlankCell()));
}

}  // namespace tervix
