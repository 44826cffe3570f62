#include "tervix/core/buffer/mixed_width_run.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <type_traits>

namespace tervix::MixedWidthRun {

static_assert(std::is_trivially_copyable_v<PackedCell> && sizeof(PackedCell) == 8);

int clusterRoom(Buffer& buffer) {
    if (buffer.insertMode || buffer.marginMode) return 0;
    if (buffer.cursorLine().hasImages()) return 0;
    return std::max(0, buffer.cols() - buffer.x());
}

int characterCount(std::span<const std::uint64_t> cells) {
    return static_cast<int>(std::count_if(cells.begin(), cells.end(), [](std::uint64_t c) {
        return !PackedCell(c).isWideTrailing();
    }));
}

int insert(Buffer& buffer, std::span<const std::uint64_t> cells, std::uint16_t styleID,
           std::uint16_t payloadCode) {
    if (buffer.insertMode || cells.empty()) return 0;
    const int total = static_cast<int>(cells.size());
    int written = 0;
    if (clusterRoom(buffer) > 0) {
        // What fits on the cursor row is copied into its cells as it is.
        BufferLine& line = buffer.cursorLine();
        PackedCell* row = line.cells();
        const int count = line.count();
        const int start = buffer.x();
        written = std::min(total, buffer.cols() - start);
        // A wide cell the edge would cut is left for the rest.
        if (written < total &&
            PackedCell(cells[static_cast<std::size_t>(written)]).isWideTrailing())
            --written;
        if (written > 0) {
            // A wide character the write cuts at its left end loses its
            // leading half...
            if (start > 0 && start < count && row[start].isWideTrailing() &&
                row[start - 1].isWideLeading()) {
                row[start - 1] = row[start - 1].withoutContent();
            }
            std::memcpy(static_cast<void*>(row + start), cells.data(),
                        static_cast<std::size_t>(written) * sizeof(std::uint64_t));
            const int x = start + written;
            // ...and one it cuts at its right end loses its trailing half.
            if (x < count && row[x].isWideTrailing()) row[x] = row[x].withoutContent();
            line.raiseUsedLength(x);
            line.raiseGeneration();
            buffer.setX(x);
            if (x >= buffer.cols()) buffer.markWrapPending();
        }
        if (written == total) return written;
    }
    // The rest (a wrap, margins, an image on the row): the scalars in runs of
    // one width, which the buffer wraps and clips.
    std::array<std::uint32_t, 256> scalars;
    while (written < total) {
        const bool wide = PackedCell(cells[static_cast<std::size_t>(written)]).isWideLeading();
        const int step = wide ? 2 : 1;
        std::size_t n = 0;
        for (int at = written; at < total && n < scalars.size(); at += step) {
            const PackedCell cell(cells[static_cast<std::size_t>(at)]);
            if (cell.isWideLeading() != wide || cell.tag() != PackedCell::tagScalar) break;
            scalars[n++] = cell.content();
        }
        if (n == 0) return written;
        const int done = buffer.insertScalarRun({scalars.data(), n}, step, styleID, payloadCode);
        written += done * step;
        if (done < static_cast<int>(n)) return written;
    }
    return written;
}

}  // namespace tervix::MixedWidthRun
