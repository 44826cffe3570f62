// The host's last pixel geometry: the grid and the size of one cell.
#pragma once

namespace tervix {

struct TerminalPixelGeometry {
    int rows = 0;
    int columns = 0;
    int cellWidth = 0;   // pixels
    int cellHeight = 0;  // pixels

    friend constexpr bool operator==(const TerminalPixelGeometry&,
                                     const TerminalPixelGeometry&) = default;
};

}  // namespace tervix
