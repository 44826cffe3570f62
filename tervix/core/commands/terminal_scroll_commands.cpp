// Moving whole lines: the one-line scroll with its three paths (ring
// recycle, in-place region, general), index, reverse index, scroll up, and
// the column scroll behind DECBI and DECFI. Scroll down is with the bidi
// commands, whose boundaries it hardens.
#include <algorithm>
#include <array>
#include <string>

#include "tervix/core/terminal/terminal.h"

namespace tervix {
namespace {

std::string boolText(bool b) {
    return b ? "true" : "false";
}

}  // namespace

// Margins that span the full width count as none, so whole lines can be moved instead of cells
// copied. With 80 columns, margins 0 to 79 give false, while 1 to 79 or 0 to 78 give true.
bool Terminal::hasRealHorizontalMargins(const Buffer& b) const {
    return modes_.marginMode() && !(b.marginLeft() < 1 && b.marginRight() >= cols_ - 1);
}

// The last column an edit may reach, 0-based and inclusive. It reads the active buffer, so it does
// not suit a buffer handed in as an argument.
int Terminal::rightEdge() const {
    return modes_.marginMode() ? buffer_->marginRight() : cols_ - 1;
}

// bottomRow is an index into the line list, not a screen row. Call this before the lines move,
// since it reads the line that stands at the bottom now.
BidiPresentationState Terminal::newBottomLineBidi(Buffer& b, bool isWrapped, int bottomRow) {
    // A wrapped paragraph keeps one bidi state across its rows.
    if (isWrapped && bottomRow >= 0 && bottomRow < b.lines().count())
        return b.lines()[bottomRow].bidiState();
    return currentBidiState_;
}

// Picks the cheapest path that still keeps all dependent state right. topRow and bottomRow are
// list indices, yBase plus the region's screen rows. isWrapped says that the new bottom line
// continues the one above it.
void Terminal::scroll(Buffer& b, bool isWrapped) {
    CircularBufferLineList& lines = b.lines();
    const int topRow = b.yBase() + b.scrollTop();
    const int bottomRow = b.yBase() + b.scrollBottom();
    // The in-place path moves whole lines, updates neither selections nor image placements, and
    // resets yDisp to yBase, which would pull a user out of the history. Any of these being in
    // play therefore calls for the general path.
    const bool quiet = !modes_.marginMode() && activeSelectionCount_ == 0 && !hasKittyPlacements_ &&
                       !userScrolling_ && scrollFastPathsEnabled_;
    if (scrollRecycles(b)) {
        scrollRecycleFast(b, isWrapped);
    } else if (!quiet) {
        // Here the top line may pass into the scrollback or the list may grow at its end, which
        // changes yBase or the trimmed count. The in-place path does neither.
        scrollGeneral(b, isWrapped, topRow, bottomRow);
    } else if (b.scrollTop() == 0 && (bottomRow == lines.count() - 1 || b.hasScrollback())) {
        scrollGeneral(b, isWrapped, topRow, bottomRow);
    } else if (bottomRow < lines.count()) {
        scrollInPlaceRegionFast(b, isWrapped, topRow, bottomRow);
    } else {
        // The region reaches past the stored lines. The general path logs this state and returns
        // without moving anything.
        scrollGeneral(b, isWrapped, topRow, bottomRow);
    }
}

// Scrolls a region without touching yBase or the number of lines. The bidi state is worked out as
// an argument, so it is read before the rows shift. Setting yDisp outright relies on scroll()
// having ruled out a user who is scrolled back.
void Terminal::scrollInPlaceRegionFast(Buffer& b, bool isWrapped, int topRow, int bottomRow) {
    shiftUpAndRecycle(b, topRow, bottomRow, isWrapped, newBottomLineBidi(b, isWrapped, bottomRow));
    b.setYDisp(b.yBase());
    updateRange(b.scrollTop());
    updateRange(b.scrollBottom());
    noteScrollPositionChange();
}

void Terminal::shiftUpAndRecycle(Buffer& b, int top, int bottom, bool isWrapped,
                                 BidiPresentationState bidiState) {
    CircularBufferLineList& lines = b.lines();
    const char* label = top < 0                   ? "top < 0"
                        : bottom < top            ? "bottom < top"
                        : bottom >= lines.count() ? "bottom >= count"
                                                  : nullptr;
    if (label) {
        info("Assertion at top=" + std::to_string(top) + " bottom=" + std::to_string(bottom) +
             ": " + label);
        info("Assertion on scroll, state was: bottomRow=" + std::to_string(bottom) +
             " topRow=" + std::to_string(top) + " yDisp=" + std::to_string(b.yDisp()) +
             " linesTop=" + std::to_string(b.totalLinesTrimmed()) +
             " isAlternate=" + boolText(&b == altBuffer_.get()));
        return;
    }
    // Must be read before the shift: afterwards index top holds a different line, and the buffer's
    // count of lines with images would drift.
    const bool hadImages = lines[top].hasImages();
    lines.shiftUpAndRecycle(top, bottom, currentEraseBlankCell_, isWrapped, bidiState);
    if (hadImages && lines.isLive) b.adjustLinesWithImagesCount(-1);
}

// Handles three cases: real side margins copy cells between rows, a region from the top row with
// scrollback or ending at the last line adds a line, and any other region shifts in place.
// Selections, image placements and the view position are brought along in each.
void Terminal::scrollGeneral(Buffer& b, bool isWrapped, int topRow, int bottomRow) {
    CircularBufferLineList& lines = b.lines();
    const int count = lines.count();
    const BidiPresentationState bidi = isWrapped && bottomRow >= 0 && bottomRow < count
                                           ? lines[bottomRow].bidiState()
                                           : currentBidiState_;
    if (hasRealHorizontalMargins(b)) {
        const int left = b.marginLeft();
        const int w = b.marginRight() - left + 1;
        // Only the columns between the margins move, so a wide character straddling a margin would
        // be torn in half. The seams have to be repaired before the first copy.
        b.repairWideSeamsAtMargins(topRow, bottomRow);
        // Runs downwards so that each row is read before it is overwritten. For rows 2 to 4, row 2
        // takes row 3, row 3 takes row 4, and row 4 is then blanked.
        for (int row = topRow; row < bottomRow; ++row) {
            BufferLine& destination = lines[row];
            BufferLine& source = lines[row + 1];
            destination.copyFrom(source, left, left, w);
            destination.setIsWrapped(false);
            destination.setBidiState(source.bidiState());
            b.clearImagesFromLine(row);
            destination.setRenderMode(BufferLine::RenderLineMode::single);
        }
        BufferLine& bottom = lines[bottomRow];
        bottom.fill(currentEraseBlankCell_, left, w);
        bottom.setIsWrapped(false);
        bottom.setBidiState(currentBidiState_);
        b.clearImagesFromLine(bottomRow);
        bottom.setRenderMode(BufferLine::RenderLineMode::single);
        // A selection cannot follow when only part of each row moved, so it is invalidated rather
        // than shifted.
        selectionsInvalidateForColumnRestrictedScroll(topRow, bottomRow, left, b.marginRight());
        if (hasKittyPlacements_)
            scrollKittyPlacementsInMargins(topRow, bottomRow, left, b.marginRight(), -1);
    } else if (b.scrollTop() == 0 && (count == bottomRow + 1 || b.hasScrollback())) {
        // Taken before the line is added, because a push can itself fill the ring, and the
        // bookkeeping below depends on whether a line was dropped.
        const bool wasFull = lines.isFull();
        if (count == bottomRow + 1) {
            if (wasFull) {
                lines.recycle(currentEraseBlankCell_, isWrapped, bidi);
            } else {
                lines.push(b.getBlankLine(currentEraseBlankCell_, isWrapped, bidi));
            }
        } else if (wasFull && bottomRow + 1 > 0) {
            // The splice drops the oldest line; that object becomes the new
            // one, so a region scrolling into the scrollback allocates nothing.
            const std::array<Buffer::LinePtr, 1> items{lines.line(0)};
            // A true result means the recycled line had carried images, so the buffer's count
            // drops by one. The line is blanked before the splice puts it back in its new place.
            if (items[0]->recycle(currentEraseBlankCell_, isWrapped, bidi) && lines.isLive)
                b.adjustLinesWithImagesCount(-1);
            lines.splice(bottomRow + 1, 0, items);
        } else {
            const std::array<Buffer::LinePtr, 1> items{
                b.getBlankLine(currentEraseBlankCell_, isWrapped, bidi)};
            // Inserting just below the region keeps the rows beneath it in place on screen. With
            // yBase 100 and scrollBottom 19 the new line goes in at 120. yBase then becomes 101,
            // so the region is 101 to 120, and screen row 20, formerly at 120, is found at 121.
            lines.splice(bottomRow + 1, 0, items);
        }
        if (wasFull) {
            if (b.hasScrollback()) b.setLinesTop(b.totalLinesTrimmed() + 1);
            if (hasKittyPlacements_) trimKittyPlacementRows();
            // Every ring index moved up by one as the oldest line left.
            selectionsFollowInPlaceScroll(0, lines.count() - 1, 1);
            // The text the user is reading now sits one index lower, so the view follows it: 40
            // becomes 39. At 0 that text has left the ring and the view stays at the oldest line.
            if (userScrolling_) b.setYDisp(std::max(b.yDisp() - 1, 0));
        } else {
            // No line was dropped, so lines above the insertion keep their indices. A
            // scrolled-back view therefore stays on its text with yDisp unchanged.
            b.setYBase(b.yBase() + 1);
            if (!userScrolling_) b.setYDisp(b.yDisp() + 1);
        }
    } else {
        // Returning here also skips the selection and placement updates, which would otherwise
        // follow a shift that shiftUpAndRecycle refuses.
        if (bottomRow >= count) {
            info("scroll: bottomRow " + std::to_string(bottomRow) + " >= lines.count " +
                 std::to_string(count) + ", state: yBase=" + std::to_string(b.yBase()) +
                 " scrollTop=" + std::to_string(b.scrollTop()) +
                 " scrollBottom=" + std::to_string(b.scrollBottom()) +
                 " isAlternate=" + boolText(&b == altBuffer_.get()));
            return;
        }
        shiftUpAndRecycle(b, topRow, bottomRow, isWrapped, bidi);
        selectionsFollowInPlaceScroll(topRow, bottomRow, 1);
        if (hasKittyPlacements_) scrollKittyPlacementsInMargins(topRow, bottomRow, 0, cols_ - 1, -1);
    }
    if (!userScrolling_) b.setYDisp(b.yBase());
    if (b.scrollTop() == 0 && b.scrollBottom() == rows_ - 1 && b.hasScrollback()) {
        updateRange(0, true);
        updateRange(b.scrollBottom(), true);
    } else {
        updateRange(b.scrollTop());
        updateRange(b.scrollBottom());
    }
    noteScrollPositionChange();
}

// Moves down one row, or scrolls when the cursor is on the region's bottom row. With 24 rows and
// scrollBottom 19, row 18 goes to 19, row 19 scrolls, row 20 goes to 21 and row 23 stays.
void Terminal::cmdIndex() {
    Buffer& b = *buffer_;
    b.endPendingWrap();
    restrictCursor(true);
    const int newY = b.y() + 1;
    bool moved = true;
    if (newY <= b.scrollBottom()) {
        b.setY(newY);
    } else if (b.y() > b.scrollBottom()) {
        // Below the region, as a line feed there: down a row, never a scroll.
        if (newY < rows_) {
            b.setY(newY);
        } else {
            moved = false;
        }
    } else if (modes_.marginMode() && (b.x() < b.marginLeft() || b.x() > b.marginRight())) {
        // On the bottom row but outside the side margins, neither the cursor nor the text moves.
        moved = false;
    } else {
        scroll(b, false);
    }
    // A scroll counts as an advance too, since the cursor then stands on a new line.
    finishSemanticLineAdvance(moved);
}

// Mirror of cmdIndex: on the region's top row the region scrolls down, and on any other row the
// cursor goes up one, stopping at row 0.
void Terminal::reverseIndex() {
    Buffer& b = *buffer_;
    b.endPendingWrap();
    restrictCursor(true);
    if (b.y() != b.scrollTop()) {
        if (b.y() > 0) b.setY(b.y() - 1);
        return;
    }
    if (modes_.marginMode() && (b.x() < b.marginLeft() || b.x() > b.marginRight())) return;
    CircularBufferLineList& lines = b.lines();
    const int top = b.y() + b.yBase();
    const int bottom = b.yBase() + b.scrollBottom();
    const int n = b.scrollBottom() - b.y();
    if (top >= lines.count()) {
        info("reverseIndex: start index " + std::to_string(top) + " >= lines.count " +
             std::to_string(lines.count()) + ", state: y=" + std::to_string(b.y()) +
             " yBase=" + std::to_string(b.yBase()) + " scrollTop=" + std::to_string(b.scrollTop()) +
             " scrollBottom=" + std::to_string(b.scrollBottom()) +
             " isAlternate=" + boolText(&b == altBuffer_.get()));
        return;
    }
    if (!hasRealHorizontalMargins(b)) {
        // The region's bottom line, dropped by the shift, becomes the new top line.
        Buffer::LinePtr reused = lines.line(bottom);
        // Moves the n lines from top down by one, over the old bottom line, which stays reachable
        // through the pointer taken above.
        if (!lines.shiftElements(top, n, 1)) {
            info("Assertion on reverseIndex, state was: y=" + std::to_string(b.y()) +
                 " scrollTop=" + std::to_string(b.scrollTop()) + "  yDisp=" +
                 std::to_string(b.yDisp()) + " linesTop=" + std::to_string(b.totalLinesTrimmed()) +
                 " isAlternate=" + boolText(&b == altBuffer_.get()));
            // After a refused shift the old bottom line may still be in the list. Placing it at
            // top as well would make one object serve two rows, so a fresh line is used.
            reused = b.getBlankLine(currentEraseBlankCell_, false, b.defaultBidiState);
        }
        if (reused->recycle(currentEraseBlankCell_, false, b.defaultBidiState) && lines.isLive)
            b.adjustLinesWithImagesCount(-1);
        lines.set(top, reused);
        selectionsFollowInPlaceScroll(top, bottom, -1);
    } else {
        const int left = b.marginLeft();
        const int w = b.marginRight() - left + 1;
        b.repairWideSeamsAtMargins(top, top + n);
        // Runs upwards so that each row is read before it is overwritten. With top 5 and n 3, row
        // 8 takes 7, 7 takes 6, 6 takes 5, and row 5 is then blanked.
        for (int k = n; k >= 1; --k) {
            BufferLine& line = lines[top + k];
            line.copyFrom(lines[top + k - 1], left, left, w);
            line.setIsWrapped(false);
            b.clearImagesFromLine(top + k);
            line.setRenderMode(BufferLine::RenderLineMode::single);
        }
        BufferLine& first = lines[top];
        first.fill(currentEraseBlankCell_, left, w);
        first.setIsWrapped(false);
        b.clearImagesFromLine(top);
        first.setRenderMode(BufferLine::RenderLineMode::single);
        selectionsInvalidateForColumnRestrictedScroll(top, top + n, left, b.marginRight());
    }
    // The sign here is opposite to that of selectionsFollowInPlaceScroll: 1 moves placements down,
    // while the same scroll is -1 for selections.
    if (hasKittyPlacements_)
        scrollKittyPlacementsInMargins(top, bottom, modes_.marginMode() ? b.marginLeft() : 0,
                                       modes_.marginMode() ? b.marginRight() : cols_ - 1, 1);
    updateRange(b.scrollTop());
    updateRange(b.scrollBottom());
}

// Scrolls the region up without feeding the scrollback: yBase stays and the lines leaving the top
// are reused at the bottom. The cap keeps n small for the calls that receive it uncut, yet still
// clears any region. With 24 rows, 5000 becomes 48.
void Terminal::cmdScrollUp(const CsiParameters& p) {
    Buffer& b = *buffer_;
    CircularBufferLineList& lines = b.lines();
    const int n = std::min(p.atLeastOne(), 2 * rows_);
    const int top = b.yBase() + b.scrollTop();
    const int span = b.scrollBottom() - b.scrollTop();
    if (modes_.marginMode()) {
        const int left = b.marginLeft();
        const int w = b.marginRight() - left + 1;
        b.repairWideSeamsAtMargins(top, top + span);
        // Beyond span + 1 passes the region is blank; more change nothing.
        for (int pass = 0; pass < std::min(n, span + 1); ++pass) {
            for (int k = 0; k < span; ++k)
                lines[top + k].copyFrom(lines[top + k + 1], left, left, w);
            BufferLine& last = lines[top + span];
            // The new row gets a default cell, not the current erase cell that scroll() uses.
            last.fill(PackedCell(), left, w);
            last.raiseUsedLength(std::min(left + w, last.count()));
            last.raiseGeneration();
        }
        selectionsInvalidateForColumnRestrictedScroll(top, top + span, left, b.marginRight());
    } else {
        const int bottom = b.yBase() + b.scrollBottom();
        for (int pass = 0; pass < std::min(n, span + 1); ++pass) {
            Buffer::LinePtr reused = lines.line(top);
            lines.splice(top, 1, {});
            if (reused->recycle(PackedCell(), false, b.defaultBidiState) && lines.isLive)
                b.adjustLinesWithImagesCount(-1);
            const std::array<Buffer::LinePtr, 1> items{reused};
            lines.splice(bottom, 0, items);
        }
        selectionsFollowInPlaceScroll(top, bottom, n);
        // No bidi paragraph continues across the region's edges.
        hardenBidiScrollBoundaries(false, n);
    }
    if (hasKittyPlacements_)
        scrollKittyPlacementsInMargins(top, top + span, modes_.marginMode() ? b.marginLeft() : 0,
                                       modes_.marginMode() ? b.marginRight() : cols_ - 1, -n);
    updateRange(b.scrollTop());
    updateRange(b.scrollBottom());
}

// Steps the cursor one column, left if back is set and right otherwise. At the margin in that
// direction the region's contents shift instead and the cursor stays.
void Terminal::columnIndex(bool back) {
    Buffer& b = *buffer_;
    // A wrap pending at the right margin stays pending over the scroll, as
    // in xterm.
    const int x = b.cursorColumn();
    if (back) {
        if (x != b.marginLeft()) return cursorBackward(1);
        return columnScroll(true, x);
    }
    if (x != b.marginRight()) {
        // Column cols_ is one past the last, where a pending wrap leaves the cursor, so there is
        // no column to step to.
        if (x == cols_) return;
        return cursorForward(1);
    }
    columnScroll(false, b.marginLeft());
}

// Shifts the cells from c to the right edge by one column in every row of the region: right with a
// blank put in at c, or left with c dropped and a blank at the right edge. A cursor outside the
// region or its margins makes it do nothing.
void Terminal::columnScroll(bool back, int c) {
    Buffer& b = *buffer_;
    if (b.y() < b.scrollTop() || b.y() > b.scrollBottom() || b.cursorColumn() < b.marginLeft() ||
        b.cursorColumn() > b.marginRight())
        return;
    const int right = rightEdge();
    const PackedCell blank =
        back ? PackedCell::make(PackedCell::tagScalar, ' ',
                                cellArena_->intern(Attribute::empty).value_or(0), 0, false, 0, 0)
             : eraseSpaceCell();
    for (int r = b.scrollTop(); r <= b.scrollBottom(); ++r) {
        BufferLine& line = b.lines()[b.yBase() + r];
        // With a single column there is nothing to shift, so it is just blanked.
        if (right - c < 1) {
            line.fill(blank, c, 1);
        } else if (back) {
            line.repairWideSeam(c);
            line.repairWideSeam(right + 1);
            // The cell at the right edge is pushed out. With right at 9, a wide character on
            // columns 8 and 9 would otherwise leave its first half behind in column 9.
            line.repairWideSeam(right);
            line.insertPackedCells(c, 1, right, blank);
            line.marksShift(c, 1, right);
        } else {
            line.repairWideSeam(c);
            // Column c is dropped, so a wide character on c and c + 1 would leave its second half
            // behind.
            line.repairWideSeam(c + 1);
            line.repairWideSeam(right + 1);
            line.deletePackedCells(c, 1, right, blank);
            line.marksShift(c, -1, right);
        }
        line.raiseUsedLength(line.count());
        line.raiseGeneration();
    }
    updateRange(b.scrollTop());
    updateRange(b.scrollBottom());
}

}  // namespace tervix
