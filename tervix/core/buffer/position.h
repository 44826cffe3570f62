// A cell position: a column and a row, both 0-based. What the row counts
// from (viewport, screen or ring) is up to the operation that takes it;
// nothing here clamps or validates either field.
#pragma once

#include <cstdint>
#include <string>

namespace tervix {

struct Position {
    int col = 0;
    int row = 0;

    // Reading order of the grid: row first, then column.
    enum class compareResult : std::uint8_t { before, after, equal };

    static constexpr compareResult compare(const Position& a, const Position& b) {
        if (a.row != b.row) return a.row < b.row ? compareResult::before : compareResult::after;
        if (a.col != b.col) return a.col < b.col ? compareResult::before : compareResult::after;
        return compareResult::equal;
    }

    // "col=3 row=12".
    std::string debugDescription() const {
        return "col=" + std::to_string(col) + " row=" + std::to_string(row);
    }

    friend constexpr bool operator==(const Position&, const Position&) = default;
};

constexpr bool isBefore(const Position& a, const Position& b) {
    return Position::compare(a, b) == Position::compareResult::before;
}

}  // namespace tervix
