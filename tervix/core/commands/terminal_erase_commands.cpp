// Erasing, inserting and deleting characters, lines and columns, and REP.
// Erased cells take the current erase attribute (background colour erase).
#include <algorithm>
#include <array>

#include "tervix/core/terminal/terminal.h"

namespace tervix {
namespace {

// DCH, IL and DL act only on a cursor column (the one last printed while a
// wrap is pending) inside the left and right margins. Outside them they
// change nothing, and a pending wrap stays pending, as in xterm.
bool cursorInsideMargins(const Buffer& b, bool marginMode) {
    const int x = b.cursorColumn();
    return !marginMode || (x >= b.marginLeft() && x <= b.marginRight());
}

}  // namespace

void Terminal::eraseCells(BufferLine& line, int start, int end) {
    end = std::min(end, line.count());
    if (start >= end) return;
    // Erasing to the end of the row (EL, ED) is what full-screen programs
    // do on every row they redraw.
    if (end == line.count() && start >= 0) {
        line.blankToEnd(start, currentEraseBlankCell_);
    } else {
        line.replacePackedCells(start, end, currentEraseBlankCell_);
    }
}

void Terminal::cmdInsertChars(const CsiParameters& p) {
    Buffer& b = *buffer_;
    b.endPendingWrap();
    if (modes_.marginMode() && (b.x() < b.marginLeft() || b.x() > b.marginRight())) return;
    b.cursorLine().insertPackedCells(b.x(), p.atLeastOne(), rightEdge(), currentEraseBlankCell_);
    updateRange(b.y());
}

void Terminal::cmdDeleteChars(const CsiParameters& p) {
    Buffer& b = *buffer_;
    if (!cursorInsideMargins(b, modes_.marginMode())) return;
    b.endPendingWrap();
    int n = p.atLeastOne();
    if (modes_.marginMode() && b.x() + n > b.marginRight() + 1) n = b.marginRight() - b.x() + 1;
    if (b.x() == b.cols()) return;
    b.cursorLine().deletePackedCells(b.x(), n, rightEdge(), currentEraseBlankCell_);
    updateRange(b.y());
}

void Terminal::cmdEraseChars(const CsiParameters& p) {
    Buffer& b = *buffer_;
    b.endPendingWrap();
    const int n = p.atLeastOne();
    BufferLine& line = b.cursorLine();
    line.repairWideSeam(b.x());
    line.repairWideSeam(b.x() + n);
    eraseCells(line, b.x(), b.x() + n);
}

void Terminal::cmdEraseInLine(const CsiParameters& p) {
    Buffer& b = *buffer_;
    b.endPendingWrap();
    BufferLine& line = b.cursorLine();
    bool erasedEnd = false;
    switch (p[0]) {
        case 0:
            line.repairWideSeam(b.x());
            line.repairWideSeam(cols_);
            eraseCells(line, b.x(), cols_);
            erasedEnd = true;
            break;
        case 1:
            line.repairWideSeam(b.x() + 1);
            eraseCells(line, 0, b.x() + 1);
            erasedEnd = b.x() + 1 >= cols_;
            break;
        case 2:
            line.repairWideSeam(cols_);
            eraseCells(line, 0, cols_);
            erasedEnd = true;
            break;
        default:
            break;
    }
    // The text that ran on from this row's end into the next row is gone, so
    // the next row no longer continues it. Line editors rely on this: when a
    // command line fills the row exactly, readline erases and rewrites its
    // last character before the line end, which must not leave the output
    // below reading as part of the command line.
    if (erasedEnd && b.y() + 1 < rows_) b.lines()[b.yBase() + b.y() + 1].setIsWrapped(false);
    updateRange(b.y());
}

void Terminal::cmdEraseInDisplay(const CsiParameters& p) {
    Buffer& b = *buffer_;
    b.endPendingWrap();
    switch (p[0]) {
        case 0: {
            updateRange(b.y());
            BufferLine& line = b.cursorLine();
            line.repairWideSeam(b.x());
            line.repairWideSeam(cols_);
            eraseCells(line, b.x(), cols_);
            if (b.x() == 0) line.setIsWrapped(false);
            int last = b.y();
            for (int r = b.y() + 1; r < rows_; ++r) {
                resetBufferLine(r, false, currentBidiState_);
                last = r;
            }
            updateRange(last);
            break;
        }
        case 1: {
            updateRange(b.y());
            BufferLine& line = b.cursorLine();
            line.repairWideSeam(b.x() + 1);
            eraseCells(line, 0, b.x() + 1);
            line.setIsWrapped(false);
            if (b.x() + 1 >= cols_ && b.y() + 1 < rows_)
                b.lines()[b.yBase() + b.y() + 1].setIsWrapped(false);
            for (int r = b.y() - 1; r >= 0; --r)
                resetBufferLine(r, false, currentBidiState_);
            updateRange(0);
            break;
        }
        case 2:
            updateRange(rows_ - 1);
            // Erasing the whole display takes sixel and raster slices with it,
            // as `clear` users expect; partial erases leave them.
            for (int r = rows_ - 1; r >= 0; --r)
                resetBufferLine(r, true, currentBidiState_);
            clearAllKittyImages();
            updateRange(0);
            break;
        case 3: {
            CircularBufferLineList& lines = b.lines();
            const int d = lines.count() - rows_;
            if (d > 0) {
                lines.trimStart(d);
                if (hasKittyPlacements_) trimKittyPlacementRows(d);
                b.setLinesTop(0);
                b.setYBase(std::max(b.yBase() - d, 0));
                b.setYDisp(std::max(b.yDisp() - d, 0));
                // A view scrolled back now shows other lines: redraw it and
                // let the host move its scroller.
                updateRange(0);
                updateRange(rows_ - 1);
                noteScrollPositionChange();
            }
            break;
        }
        default:
            break;
    }
}

void Terminal::cmdInsertLines(const CsiParameters& p) {
    Buffer& b = *buffer_;
    if (b.y() < b.scrollTop() || b.y() > b.scrollBottom()) return;
    const bool acts = cursorInsideMargins(b, modes_.marginMode());
    if (acts) b.endPendingWrap();
    CircularBufferLineList& lines = b.lines();
    const int n = std::min(p.atLeastOne(), 2 * lines.maxLength());
    const int row = b.yBase() + b.y();
    const int bottomRow = b.yBase() + b.scrollBottom();
    const int span = b.scrollBottom() - b.y();
    // Past span + 1 lines the region below the cursor is all blank; more
    // passes would change nothing.
    const int passes = std::min(n, span + 1);
    if (modes_.marginMode()) {
        if (acts) {
            const int left = b.marginLeft();
            const int w = b.marginRight() - left + 1;
            b.repairWideSeamsAtMargins(row, row + span);
            for (int pass = 0; pass < passes; ++pass) {
                for (int k = span; k >= 1; --k)
                    lines[row + k].copyFrom(lines[row + k - 1], left, left, w);
                lines[row].fill(currentEraseBlankCell_, left, w);
            }
            selectionsInvalidateForColumnRestrictedScroll(row, row + span, left, b.marginRight());
        }
    } else {
        for (int pass = 0; pass < passes; ++pass) {
            // The line leaving the region's bottom comes back blank at the cursor.
            Buffer::LinePtr reused = lines.line(bottomRow);
            lines.splice(bottomRow, 1, {});
            if (reused->recycle(currentEraseBlankCell_, false, b.defaultBidiState) && lines.isLive)
                b.adjustLinesWithImagesCount(-1);
            const std::array<Buffer::LinePtr, 1> items{reused};
            lines.splice(row, 0, items);
        }
        selectionsFollowInPlaceScroll(row, bottomRow, -n);
        // No bidi paragraph continues across the edges of the change.
        hardenBidiLineShiftBoundaries(
            row, row + n <= bottomRow ? std::optional<int>(row + n) : std::nullopt, bottomRow);
    }
    updateRange(b.y());
    updateRange(b.scrollBottom());
    if (b.scrollTop() != 0 || b.scrollBottom() != rows_ - 1) updateRange(b.scrollTop());
}

void Terminal::cmdDeleteLines(const CsiParameters& p) {
    Buffer& b = *buffer_;
    // The cursor is clamped into the screen, but a pending wrap ends only
    // when the command acts.
    restrictCursor(false);
    const bool inRegion = b.y() >= b.scrollTop() && b.y() <= b.scrollBottom();
    const bool acts = inRegion && cursorInsideMargins(b, modes_.marginMode());
    if (acts) b.endPendingWrap();
    if (!b.wrapPending()) restrictCursor(true);
    CircularBufferLineList& lines = b.lines();
    const int n = std::min(p.atLeastOne(), b.rows() + 1);
    const int row = b.yBase() + b.y();
    const int bottomRow = b.yBase() + b.scrollBottom();
    const int span = b.scrollBottom() - b.y();
    const int passes = std::min(n, span + 1);
    if (modes_.marginMode() && acts) {
        const int left = b.marginLeft();
        const int w = b.marginRight() - left + 1;
        b.repairWideSeamsAtMargins(row, row + span);
        for (int pass = 0; pass < passes; ++pass) {
            for (int k = 0; k < span; ++k)
                lines[row + k].copyFrom(lines[row + k + 1], left, left, w);
            BufferLine& last = lines[row + span];
            last.fill(currentEraseBlankCell_, left, w);
            last.raiseUsedLength(std::min(left + w, last.count()));
            last.raiseGeneration();
        }
        selectionsInvalidateForColumnRestrictedScroll(row, row + span, left, b.marginRight());
    } else if (acts) {
        for (int pass = 0; pass < passes; ++pass) {
            Buffer::LinePtr reused = lines.line(row);
            lines.splice(row, 1, {});
            if (reused->recycle(currentEraseBlankCell_, false, b.defaultBidiState) && lines.isLive)
                b.adjustLinesWithImagesCount(-1);
            const std::array<Buffer::LinePtr, 1> items{reused};
            lines.splice(bottomRow, 0, items);
        }
        selectionsFollowInPlaceScroll(row, bottomRow, n);
        hardenBidiLineShiftBoundaries(row, std::nullopt, bottomRow);
    }
    updateRange(b.y());
    updateRange(b.scrollBottom());
    if (b.scrollTop() != 0 || b.scrollBottom() != rows_ - 1) updateRange(b.scrollTop());
}

void Terminal::cmdDeleteColumns(const CsiParameters& p) {
    Buffer& b = *buffer_;
    // A pending wrap stays pending, as in xterm.
    const int x = b.cursorColumn();
    if (b.y() < b.scrollTop() || b.y() > b.scrollBottom() || x == cols_) return;
    if (modes_.marginMode() && (x < b.marginLeft() || x > b.marginRight())) return;
    const int n = p.atLeastOne();
    const int right = rightEdge();
    const PackedCell space = eraseSpaceCell();
    for (int r = b.scrollTop(); r <= b.scrollBottom(); ++r) {
        BufferLine& line = b.lines()[b.yBase() + r];
        line.repairWideSeam(x);
        line.repairWideSeam(x + n);
        line.repairWideSeam(right + 1);
        if (n < right + 1 - x) {
            line.copyFrom(line, x + n, x, right + 1 - x - n);
            line.fill(space, right + 1 - n, n);
        } else {
            line.fill(space, x, right + 1 - x);
        }
        line.marksShift(x, -n, right);
        line.raiseGeneration();
        line.raiseUsedLength(line.count());
        line.setIsWrapped(false);
    }
    updateRange(b.scrollTop());
    updateRange(b.scrollBottom());
}

void Terminal::cmdRepeatPrecedingCharacter(const CsiParameters& p) {
    Buffer& b = *buffer_;
    const int count = std::min(p.atLeastOne(), 2 * cols_ * rows_);
    BufferLine& line = b.cursorLine();
    PackedCell cell;
    if (b.x() > 0) cell = line.cells()[std::min(b.x() - 1, line.count() - 1)];
    const int y0 = b.y();
    for (int i = 0; i < count; ++i)
        b.insertCharacter(cell);
    updateRange(y0);
    updateRange(b.y());
}

}  // namespace tervix
