// One packed cell together with the arena that gives it meaning.
#pragma once

#include <cstdint>
#include <vector>

#include "tervix/core/storage/cell_arena.h"
#include "tervix/core/storage/packed_cell.h"

namespace tervix {

struct PackedCellView {
    PackedCell cell;
    const CellArena* arena = nullptr;

    std::vector<std::uint32_t> getScalarValues(std::uint32_t appending) const {
        return arena->scalarValues(cell, appending);
    }
};

}  // namespace tervix
