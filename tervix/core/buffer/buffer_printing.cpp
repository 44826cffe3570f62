// The buffer's print paths: ASCII runs and same-width scalar runs written as
// whole row segments, and single ready-made cells.
#include <algorithm>
#include <cstdint>

#include "tervix/core/buffer/buffer.h"
#include "tervix/core/storage/packed_cell_runs.h"

namespace tervix {

// Writes printed text into the cursor's row and advances x_. Each print function takes its area
// from printableArea() and a limit for where the cursor stands, calls wrapStep() when autowrap is
// on and the next character does not fit, deals with the cells at the edges of the write, then
// stores the new ones. A filled row leaves x_ one past the limit with wrapPending_ set, and the
// wrap itself waits for the next character. The run functions return 0 in insert mode, which
// insertCharacter() does handle.
Buffer::PrintableArea Buffer::printableArea() const {
    // Margins are stored unchecked; the area never reaches past the row.
    if (marginMode) return {marginLeft_, std::min(marginRight_, cols_ - 1)};
    return {0, cols_ - 1};
}

// The count drops only when removeImages() reports true, so it stays in step with what was really
// removed.
void Buffer::dropImages(BufferLine& line) {
    // Checked here, inline, since nearly every line written has no images.
    if (line.hasImages() && line.removeImages()) --linesWithImagesCount_;
}

// With 24 rows and scrollBottom_ at 19, y_ 10 becomes 11, y_ 19 scrolls the region, y_ 21 becomes
// 22, and y_ 23 stays, so the text that follows overwrites that row from `left`.
void Buffer::wrapStep(int left) {
    x_ = left;
    wrapPending_ = false;
    // Below the scroll region a wrap moves down as a line feed does there,
    // and on the last row stays put: the region is not the cursor's to
    // scroll. A region bottom stored past the screen still scrolls at the
    // last row.
    const bool belowRegion = y_ > scrollBottom_;
    if ((belowRegion || y_ < scrollBottom_) && y_ + 1 < rows_) {
        // Read before y_ changes, because cursorLine() follows the cursor; the wrapped row takes
        // the state of the row it continues.
        const BidiPresentationState bidi = cursorLine().bidiState();
        ++y_;
        BufferLine& line = cursorLine();
        line.setIsWrapped(true);
        line.setBidiState(bidi);
    } else if (belowRegion) {
        return;
    } else if (terminal) {
        terminal->scroll(*this, true);
    } else {
        scroll(true);
    }
}

// Returns the number of bytes written, which falls short when autowrap is off and the row fills.
// With left 0, both limits 79 and x_ 78, five bytes fill columns 78 and 79, leave x_ at 80, wrap,
// and end at x_ 3.
int Buffer::insertAsciiRunSlow(std::span<const std::uint8_t> bytes, std::uint16_t styleID,
                               std::uint16_t payloadCode) {
    if (insertMode || bytes.empty()) return 0;
    const auto [left, areaLimit] = printableArea();
    if (areaLimit < left) return 0;
    int limit = printLimitAtCursor(areaLimit);
    const std::uint64_t word = asciiCellWord(styleID, payloadCode);
    const int total = static_cast<int>(bytes.size());
    const std::uint8_t* input = bytes.data();
    int written = 0;
    for (;;) {
        if (x_ > limit) {
            if (!wraparound) return written;
            wrapStep(left);
            // The first limit depended on where the cursor started; after a wrap it stands at
            // `left`, so the area's own limit applies.
            limit = areaLimit;
        }
        const int n = std::min(total - written, limit - x_ + 1);
        BufferLine& line = cursorLine();
        dropImages(line);
        if (n > 0) {
            const int e = x_ + n;
            PackedCell* cells = line.cells();
            blankSeams(cells, line.count(), x_, e);
            PackedCellRuns::writeAscii(cells + x_, input + written, static_cast<std::size_t>(n),
                                       word);
            line.raiseUsedLength(e);
            line.raiseGeneration();
        }
        x_ += n;
        wrapPending_ = x_ > limit;
        written += n;
        if (written >= total) return written;
    }
}

int Buffer::insertScalarRun(std::span<const std::uint32_t> scalars, int width,
                            std::uint16_t styleID, std::uint16_t payloadCode) {
    if (insertMode || (width != 1 && width != 2)) return 0;
    const auto [left, areaLimit] = printableArea();
    // An area narrower than one character could not take it even after a wrap, so this returns
    // before the cursor moves.
    if (areaLimit - left + 1 < width || scalars.empty()) return 0;
    int limit = printLimitAtCursor(areaLimit);
    const std::uint8_t semantic = semanticCode();
    // Everything except the scalar is constant along the run, so it is packed once with zero
    // content and each scalar is ORed in. The width code is 0 for a narrow cell, 1 for the first
    // half of a wide one and 2 for the second.
    const std::uint64_t leading = PackedCell::make(PackedCell::tagScalar, 0, styleID,
                                                   width == 2 ? 1 : 0, false, payloadCode, semantic)
                                      .rawValue;
    const PackedCell trailing =
        PackedCell::make(PackedCell::tagScalar, 0, styleID, 2, false, payloadCode, semantic);
    const int total = static_cast<int>(scalars.size());
    int written = 0;
    for (;;) {
        // A wide character at the last column wraps and leaves that column as it was.
        if (x_ + width - 1 > limit) {
            if (!wraparound) return written;
            wrapStep(left);
            limit = areaLimit;
        }
        // Counts whole characters only: width 2 at x_ 77 with limit 79 gives 3 / 2 = 1, leaving x_
        // at 79 with no wrap pending. The next one would need columns 79 and 80, so it wraps.
        const int n = std::min(total - written, (limit - x_ + 1) / width);
        if (n < 1) return written;
        BufferLine& line = cursorLine();
        dropImages(line);
        const int e = x_ + n * width;
        PackedCell* cells = line.cells();
        blankSeams(cells, line.count(), x_, e);
        const std::uint32_t* in = scalars.data() + written;
        if (width == 1) {
            for (int i = 0; i < n; ++i) {
                cells[x_ + i].rawValue =
                    leading |
                    ((std::uint64_t{in[i]} << PackedCell::contentShift) & PackedCell::contentMask);
            }
        } else {
            for (int i = 0; i < n; ++i) {
                cells[x_ + 2 * i].rawValue =
                    leading |
                    ((std::uint64_t{in[i]} << PackedCell::contentShift) & PackedCell::contentMask);
                cells[x_ + 2 * i + 1] = trailing;
            }
        }
        line.raiseUsedLength(e);
        line.raiseGeneration();
        x_ = e;
        wrapPending_ = e > limit;
        written += n;
        if (written >= total) return written;
    }
}

void Buffer::insertCharacter(PackedCell cell) {
    const int w = cell.width();
    const auto [left, areaLimit] = printableArea();
    int limit = printLimitAtCursor(areaLimit);
    if (x_ + w - 1 > limit) {
        if (wraparound) {
            wrapStep(left);
            limit = areaLimit;
        } else if (w == 2) {
            return;
        } else {
            // Without autowrap the last column printed is written again,
            // also when that is the screen's edge right of the margins.
            x_ = wrapPending_ ? std::min(x_ - 1, cols_ - 1) : limit;
        }
    }
    BufferLine& line = cursorLine();
    // Comes after any wrap, so the gap opens in the row that receives the character, and before
    // the write, which then fills it.
    if (insertMode) {
        line.insertPackedCells(x_, w, limit, PackedCell(cell.rawValue & PackedCell::attributeMask));
    }
    if (x_ >= cols_) x_ = cols_ - 1;
    dropImages(line);

    const int width = line.count();
    if (width == 0 || x_ < 0) return;
    PackedCell* cells = line.cells();
    if (x_ < width) {
        // Both ends are examined while the old cells are still there; overwriting half of a wide
        // character would otherwise strand its other half.
        const int last = std::min(width - 1, x_ + w - 1);
        if (cells[x_].hasWidthStateBits() || cells[last].hasWidthStateBits())
            line.repairSeamsForWriteSlow(x_, cells[x_], last, cells[last], width);
    }
    const std::uint8_t semantic = semanticCode();
    const int col = std::min(x_, width - 1);
    cells[col] = cell.withSemanticContentCode(semantic);
    line.raiseUsedLength(col + 1);
    line.raiseGeneration();
    ++x_;

    // The second half carries no content of its own but repeats the style and payload, so both
    // columns of the character agree.
    if (w == 2 && x_ < cols_) {
        const int trailingCol = std::min(x_, width - 1);
        cells[trailingCol] = PackedCell::make(PackedCell::tagScalar, 0, cell.attributeIndex(), 2,
                                              false, cell.payloadCode(), semantic);
        line.raiseUsedLength(trailingCol + 1);
        line.raiseGeneration();
        ++x_;
    }
    wrapPending_ = x_ > limit;
}

}  // namespace tervix
