// A cell position: a column and a row, both 0-based. What the row counts
// from (viewport, screen or ring) is up to the operation that takes it.
#pragma once

namespace tervix {

struct Position {
    int col = 0;
    int row = 0;

    friend constexpr bool operator==(const Position&, const Position&) = default;
};

}  // namespace tervix
