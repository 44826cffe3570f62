/*
 * Copies a terminal's line ring into plain strings and numbers during a single hold of the
 * terminal lock, so the result can be read later without it. For each index the stored line and
 * the existing line are both turned into text by the same helper, and the cursor and ring
 * positions go into the status text.
 */
#include "tervix/view/debug/debug_snapshot.h"

#include <algorithm>

#include "tervix/core/diagnostics/profiling_counters.h"
#include "tervix/core/terminal/terminal.h"

namespace tervix {

namespace {

std::string lineText(const BufferLine* line, int cols) {
    if (!line) return "<empty>";
    std::string text;
    // A short line ends at its own count, a long one is cut at the terminal's width.
    const int n = std::min(line->count(), cols);
    for (int col = 0; col < n; ++col) {
        const CharData cell = (*line)[col];
        // A cell with code 0 becomes a space, so the text after it keeps its column.
        text += cell.code == 0 ? std::string(" ") : cell.getText();
    }
    return text;
}

}  // namespace

DebugSnapshot copyDebugSnapshot(Terminal& terminal) {
    ProfilingLockCallers::recordIfMainThread("copyDebugSnapshot()");
    return terminal.terminalLock().withLock([&] {
        Buffer& buffer = terminal.buffer();
        CircularBufferLineList& lines = buffer.lines();
        const int storage = lines.storageLength();
        const int start = lines.startIndex();
        DebugSnapshot snapshot;
        snapshot.rows.reserve(static_cast<std::size_t>(lines.maxLength()));
        for (int i = 0; i < lines.maxLength(); ++i) {
            DebugRow row;
            row.logicalIndex = i;
            // With storage 5 and start 3, index 4 gives (4 + 3) % 5 = 2. An empty storage would
            // make the modulo divide by zero, so the plain sum stands in.
            row.cyclicIndex = storage == 0 ? i + start : (i + start) % storage;
            row.isDisplayRow = i == buffer.yDisp();
            row.isBaseRow = i == buffer.yBase();
            row.physicalText = lineText(lines.storedLine(i), terminal.cols());
            // Read without filling: a debugging aid must not change the ring.
            row.logicalText = lineText(lines.existingLine(i), terminal.cols());
            snapshot.rows.push_back(std::move(row));
        }
        snapshot.status = "x: " + std::to_string(buffer.x()) + " y: " + std::to_string(buffer.y()) +
                          " yDisp: " + std::to_string(buffer.yDisp()) +
                          " yBase: " + std::to_string(buffer.yBase()) +
                          " clc: " + std::to_string(storage) +
                          " startIndex: " + std::to_string(start);
        return snapshot;
    });
}

}  // namespace tervix
