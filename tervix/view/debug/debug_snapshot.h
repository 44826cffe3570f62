// What the debug view shows: one row per storage slot of the active
// buffer's line ring, up to its maximum length, with the slot's line and
// the logical line of the same number, and a status line of the cursor and
// ring positions.
#pragma once

#include <string>
#include <vector>

namespace tervix {

class Terminal;

struct DebugRow {
    int logicalIndex = 0;
    int cyclicIndex = 0;
    bool isDisplayRow = false;
    bool isBaseRow = false;
    std::string physicalText;
    std::string logicalText;
    friend bool operator==(const DebugRow&, const DebugRow&) = default;
};

struct DebugSnapshot {
    std::string status;
    std::vector<DebugRow> rows;
};

// Takes the terminal lock.
DebugSnapshot copyDebugSnapshot(Terminal& terminal);

}  // namespace tervix
