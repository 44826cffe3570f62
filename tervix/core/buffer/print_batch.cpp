/*
 * Scans a stretch of a written row for wide characters missing one of their halves, and on the
 * first one logs its column and aborts; checkWrittenRow reaches it only in builds without NDEBUG.
 */
#include "tervix/core/buffer/print_batch.h"

#include <algorithm>
#include <cstdlib>

#include "tervix/core/diagnostics/diagnostic_log.h"

namespace tervix {

void PrintBatch::checkRow(const BufferLine& line, int from, int to) {
    const int end = std::min(to, line.count());
    const PackedCell* cells = line.cells();
    for (int x = std::max(from, 0); x < end; ++x) {
        const bool leading = cells[x].isWideLeading();
        // Neighbours are looked up in the whole line, so a pair straddling `from` or `to` still
        // counts as whole.
        const bool followedByTrailing = x + 1 < line.count() && cells[x + 1].isWideTrailing();
        const bool trailing = cells[x].isWideTrailing();
        const bool precededByLeading = x > 0 && cells[x - 1].isWideLeading();
        if ((leading && !followedByTrailing) || (trailing && !precededByLeading)) {
            logLine("Tervix",
                    "print batch wrote a split wide character at column " + std::to_string(x));
            std::abort();
        }
    }
}

}  // namespace tervix
