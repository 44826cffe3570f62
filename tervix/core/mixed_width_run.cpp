#include "tervix/core/mixed_width_run.h"

#include <algorithm>
#include <array>

namespace tervix::MixedWidthRun {

int clusterRoom(Buffer& buffer) {
    if (buffer.insertMode || buffer.marginMode) return 0;
    if (buffer.cursorLine().hasImages()) return 0;
    return std::max(0, buffer.cols() - buffer.x());
}

int insert(Buffer& buffer, std::span<const std::uint32_t> entries, int columns,
           std::uint16_t styleID, std::uint16_t payloadCode) {
    if (buffer.insertMode || entries.empty()) return 0;
    const int total = static_cast<int>(entries.size());
    int written = 0;
    if (clusterRoom(buffer) > 0) {
        // What fits on the cursor row goes straight into its cells.
        BufferLine& line = buffer.cursorLine();
        PackedCell* cells = line.cells();
        const int count = line.count();
        const int cols = buffer.cols();
        const int start = buffer.x();
        const std::uint64_t narrow = PackedCell::make(PackedCell::tagScalar, 0, styleID, 0, false,
                                                      payloadCode, buffer.semanticContent.code())
                                         .rawValue;
        const std::uint64_t trailing = narrow | (std::uint64_t{2} << PackedCell::widthShift);
        // A wide character the write cuts at its left end loses its leading half.
        if (start > 0 && start < count && cells[start].isWideTrailing() &&
            cells[start - 1].isWideLeading()) {
            cells[start - 1] = cells[start - 1].withoutContent();
        }
        int x = start;
        if (columns <= cols - start) {
            // All of it fits: a narrow entry's second store is overwritten by
            // the next entry, so only the last entry needs to know its width.
            PackedCell* out = cells + start;
            for (; written + 1 < total; ++written) {
                const std::uint32_t entry = entries[static_cast<std::size_t>(written)];
                const std::uint64_t wide = entry >> 31;
                out[0].rawValue = narrow | (entry & cellBits) | (wide << PackedCell::widthShift);
                out[1].rawValue = trailing;
                out += 1 + wide;
            }
            x = static_cast<int>(out - cells);
        }
        for (; written < total; ++written) {
            const std::uint32_t entry = entries[static_cast<std::size_t>(written)];
            const std::uint64_t wide = entry >> 31;
            if (x + 1 + static_cast<int>(wide) > cols) break;
            cells[x].rawValue = narrow | (entry & cellBits) | (wide << PackedCell::widthShift);
            if (wide != 0) cells[x + 1].rawValue = trailing;
            x += 1 + static_cast<int>(wide);
        }
        if (x > start) {
            // ...and one it cuts at its right end loses its trailing half.
            if (x < count && cells[x].isWideTrailing()) cells[x] = cells[x].withoutContent();
            line.raiseUsedLength(x);
            line.raiseGeneration();
            buffer.setX(x);
        }
        if (written == total) return written;
    }
    // The rest (a wrap, margins, an image on the row): the scalars in runs of
    // one width, which the buffer wraps and clips.
    std::array<std::uint32_t, 256> scalars;
    while (written < total) {
        const bool wide = isWide(entries[static_cast<std::size_t>(written)]);
        std::size_t n = 0;
        while (written + static_cast<int>(n) < total && n < scalars.size()) {
            const std::uint32_t entry = entries[static_cast<std::size_t>(written) + n];
            if (isWide(entry) != wide || isGrapheme(entry)) break;
            scalars[n++] = content(entry);
        }
        if (n == 0) return written;
        const int done =
            buffer.insertScalarRun({scalars.data(), n}, wide ? 2 : 1, styleID, payloadCode);
        written += done;
        if (done < static_cast<int>(n)) return written;
    }
    return written;
}

}  // namespace tervix::MixedWidthRun
