// The contiguous packed cells of one line, bound to the arena whose tables
// give them meaning.
#pragma once

#include <memory>
#include <span>
#include <vector>

#include "tervix/core/storage/cell_arena.h"
#include "tervix/core/storage/packed_cell.h"

namespace tervix {

class CellStoragePage {
  public:
    CellStoragePage(int count, PackedCell repeating, std::shared_ptr<CellArena> arena);
    // A copy of the cells on the same arena.
    CellStoragePage(const CellStoragePage& copying) = default;
    CellStoragePage(CellStoragePage&&) noexcept = default;
    CellStoragePage& operator=(const CellStoragePage&) = default;
    CellStoragePage& operator=(CellStoragePage&&) noexcept = default;

    // The cells bound to another arena. Words are copied as they are when that
    // arena preserves the encoding of the page's arena (the render snapshot
    // keeps it so); otherwise each cell is re-encoded.
    static CellStoragePage copyingPacked(const CellStoragePage& page,
                                         std::shared_ptr<CellArena> arena);

    // A page of newCount cells: this page's first cells, then the fill.
    CellStoragePage resized(int newCount, PackedCell fill) const;

    // Copies count cells from source into this page; overlapping ranges of
    // one page move correctly. Cells are re-encoded when the arenas differ.
    // The caller keeps both ranges inside their pages.
    void copyCells(const CellStoragePage& source, int sourceStart, int destinationStart, int count);

    int count() const { return static_cast<int>(cells_.size()); }
    PackedCell* data() { return cells_.data(); }
    const PackedCell* data() const { return cells_.data(); }
    std::span<PackedCell> cells() { return cells_; }
    std::span<const PackedCell> cells() const { return cells_; }
    PackedCell& operator[](int index) { return cells_[index]; }
    PackedCell operator[](int index) const { return cells_[index]; }

    const std::shared_ptr<CellArena>& arena() const { return arena_; }
    // Binds the cells, as they are, to another arena: for a caller that has
    // rewritten them for it.
    void rebind(std::shared_ptr<CellArena> arena) { arena_ = std::move(arena); }

  private:
    std::vector<PackedCell> cells_;
    std::shared_ptr<CellArena> arena_;
};

}  // namespace tervix
