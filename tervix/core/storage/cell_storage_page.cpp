#include "tervix/core/storage/cell_storage_page.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace tervix {
namespace {

// Re-encodes one cell for another arena. Every cell an arena produced packs
// again; should one not, the destination gets a NUL rather than garbage.
PackedCell reencode(const CellArena& from, CellArena& to, PackedCell cell) {
    return to.pack(from.unpack(cell)).value_or(PackedCell());
}

}  // namespace

CellStoragePage::CellStoragePage(int count, PackedCell repeating, std::shared_ptr<CellArena> arena)
    : cells_(static_cast<std::size_t>(std::max(count, 0)), repeating), arena_(std::move(arena)) {}

CellStoragePage CellStoragePage::copyingPacked(const CellStoragePage& page,
                                               std::shared_ptr<CellArena> arena) {
    CellStoragePage copy(page);
    if (arena != page.arena_ && !arena->preservesEncoding(*page.arena_)) {
        for (auto& cell : copy.cells_)
            cell = reencode(*page.arena_, *arena, cell);
    }
    copy.arena_ = std::move(arena);
    return copy;
}

CellStoragePage CellStoragePage::resized(int newCount, PackedCell fill) const {
    CellStoragePage page(newCount, fill, arena_);
    const int kept = std::min(page.count(), count());
    std::copy_n(cells_.begin(), kept, page.cells_.begin());
    return page;
}

void CellStoragePage::copyCells(const CellStoragePage& source, int sourceStart,
                                int destinationStart, int count) {
    if (count <= 0) return;
    if (source.arena_ != arena_) {
        for (int i = 0; i < count; ++i) {
            cells_[destinationStart + i] =
                reencode(*source.arena_, *arena_, source.cells_[sourceStart + i]);
        }
        return;
    }
    // One overlap-safe word move, for one page as well as for two.
    std::memmove(cells_.data() + destinationStart, source.cells_.data() + sourceStart,
                 static_cast<std::size_t>(count) * sizeof(PackedCell));
}

}  // namespace tervix
