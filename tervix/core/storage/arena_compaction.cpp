/*
 * Copies the attribute records and grapheme clusters that lines still use from one cell arena into
 * another, and rewrites the cells to the new numbers. begin() sets the pair of arenas, moveLine()
 * is then called per line, and finish() hands over the target. Records are copied when a cell
 * first refers to them, so what no moved line uses stays behind.
 */
#include "tervix/core/storage/arena_compaction.h"

#include <algorithm>

namespace tervix {

ArenaCompaction::ArenaCompaction(const CellArena& source) {
    begin(source,
          std::make_shared<CellArena>(source.attributeCapacity(), source.graphemeCapacity()));
}

// Entries of earlier compactions are left in place; they count as empty because their stamp
// differs from the current one.
void ArenaCompaction::prepare(std::vector<Mapped>& map, std::size_t size, std::uint32_t stamp) {
    if (map.size() < size) map.resize(size);
    // After 2^32 compactions an old stamp could come round again.
    if (stamp == 1) std::fill(map.begin(), map.end(), Mapped{});
}

void ArenaCompaction::begin(const CellArena& source, std::shared_ptr<CellArena> target) {
    // Held without ownership: the source must outlive every translation up to finish().
    source_ = &source;
    target_ = std::move(target);
    if (++stamp_ == 0) stamp_ = 1;
    prepare(attributeMap_, static_cast<std::size_t>(source.attributeCount()), stamp_);
    // Grapheme ids start at 1, so three clusters need four entries, 0 to 3.
    prepare(graphemeMap_, static_cast<std::size_t>(source.graphemeCount()) + 1, stamp_);
}

std::shared_ptr<CellArena> ArenaCompaction::finish() {
    source_ = nullptr;
    return std::move(target_);
}

std::uint16_t ArenaCompaction::translateAttributeIndex(std::uint16_t index) {
    if (index == 0 || index >= source_->attributeCount()) return 0;
    Mapped& mapped = attributeMap_[index];
    if (mapped.stamp != stamp_) {
        // The target holds a subset of the source's records, so it has room,
        // and the source holds each record once.
        mapped = {stamp_, target_->internUnseen(source_->attribute(index)).value_or(0)};
    }
    return static_cast<std::uint16_t>(mapped.value);
}

std::uint32_t ArenaCompaction::translateGraphemeId(std::uint32_t id) {
    if (id == 0 || id > source_->graphemeCount()) return 0;
    Mapped& mapped = graphemeMap_[id];
    if (mapped.stamp != stamp_)
        mapped = {stamp_, target_->internUnseen(source_->graphemeScalars(id)).value_or(0)};
    return mapped.value;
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
            // An id that maps to 0 leaves a scalar cell with content 0; its attributes and
            // remaining bits are kept.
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
    // A second pass would read the target's indices as source indices and scramble the cells.
    if (line.arena() == target_) return;
    // The maps hold only for source_, so a line of another arena is left to adoptArena().
    if (line.arena().get() != source_) {
        line.adoptArena(target_);
        return;
    }
    PackedCell* const cells = line.cells();
    const int count = line.count();
    for (int i = 0; i < count; ++i)
        cells[i] = translate(cells[i]);
    // The tail blank is a packed cell too, and its attribute index needs the same translation.
    line.rebindArena(target_, translate(line.tailBlankCell()));
}

}  // namespace tervix
