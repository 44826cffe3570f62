// The visual order of one terminal row, as the row text builder, hit
// testing and the arrow keys read it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tervix/core/buffer/bidi_presentation_state.h"

namespace tervix::render {

// One visual slot of a row.
struct BidiCell {
    int logicalCol = 0;  // the cell's first column
    int width = 1;
    // Drawn instead of the cell's content when not empty: presentation forms,
    // ligatures, the blank after a ligature, mirrored characters.
    std::u32string display;
    friend bool operator==(const BidiCell&, const BidiCell&) = default;
};

struct BidiRowLayout {
    std::vector<BidiCell> visualCells;      // left to right on screen
    std::vector<int> logicalToVisualCol;    // cols entries
    std::vector<int> visualToLogicalCol;    // cols entries; a wide cell's columns give its first
    BidiDirection baseDirection = BidiDirection::leftToRight;
    std::uint64_t paragraphRevision = 0;
    friend bool operator==(const BidiRowLayout&, const BidiRowLayout&) = default;
};

}  // namespace tervix::render
