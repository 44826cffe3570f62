// Line feed, backspace, carriage return, cursor placement, tab stops, the
// saved cursor, line render modes and the alignment pattern.
#include <algorithm>

#include "tervix/core/terminal/terminal.h"

namespace tervix {

// Moves the cursor of the active buffer and edits the state tied to it: tab stops, the saved
// cursor, charsets and line render modes. Rows and columns are zero-based here while CSI
// parameters count from one, so absolute placements subtract one. A column equal to cols_ can
// stand for a wrap still pending after the last cell. Origin mode shifts some absolute positions
// by the scroll region and margins. restrictCursor does the clamping for setCursor and
// cmdBackspace, while several handlers clamp on their own. cmdRestoreCursor reads back the fields
// cmdSaveCursor left in the buffer.
void Terminal::cmdLineFeed() {
    Buffer& b = *buffer_;
    b.endPendingWrap();
    bool moved = true;
    const bool atBottom = b.y() == b.scrollBottom();
    if (atBottom && scrollRecycles(b)) {
        // Streaming output: straight to the ring recycle, one line per feed.
        scrollRecycleFast(b, false);
    } else if (atBottom && modes_.marginMode() &&
               (b.x() < b.marginLeft() || b.x() > b.marginRight())) {
        // On the bottom row but outside the left and right margins, nothing scrolls and the cursor
        // keeps its row; moved tells finishSemanticLineAdvance so.
        moved = false;
    } else if (atBottom) {
        scroll(b, false);
    } else if (b.y() == rows_ - 1) {
        // Below the scroll region the last screen row is a hard stop. With 24 rows and
        // scrollBottom 19, a feed on row 20 goes to 21, on row 23 it stays.
        moved = false;
    } else {
        b.setY(b.y() + 1);
        BufferLine& line = b.cursorLine();
        // A row that continues a wrapped line keeps the bidi state it has; only a row starting its
        // own line takes the current one.
        if (!line.isWrapped() && !(line.bidiState() == currentBidiState_))
            line.setBidiState(currentBidiState_);
    }
    if (b.x() >= cols_) b.setX(cols_ - 1);
    finishSemanticLineAdvance(moved);
    // In line feed mode the cursor also returns to the row's start, which is the left margin only
    // when origin and margin mode are both on.
    if (modes_.lineFeedMode())
        b.setX(modes_.originMode() && modes_.marginMode() ? b.marginLeft() : 0);
}

void Terminal::cmdBackspace() {
    Buffer& b = *buffer_;
    // With reverse wraparound a pending wrap counts as a column of its own,
    // as in xterm: the first backspace only takes it back.
    if (!modes_.reverseWraparound()) b.endPendingWrap();
    // With reverse wraparound column cols_ survives this clamp, so on 80 columns a wrap pending at
    // 80 backs up to 79, the last cell.
    restrictCursor(!modes_.reverseWraparound());
    const int left = modes_.marginMode() ? b.marginLeft() : 0;
    const int right = modes_.marginMode() ? b.marginRight() : b.cols() - 1;
    const int x = b.x();
    const int y = b.y();
    if (x > left) {
        b.setX(x - 1);
        return;
    }
    if (!modes_.reverseWraparound()) {
        // Left of the left margin the cursor can still step back, down to column 0.
        if (x < left && x >= 1) b.setX(x - 1);
        return;
    }
    if (y > b.scrollTop() && y <= b.scrollBottom()) {
        BufferLine& line = b.cursorLine();
        // Without margin mode, the row being left no longer continues the one above once the
        // cursor has backed over the join.
        if (line.isWrapped() && !modes_.marginMode()) line.setIsWrapped(false);
        b.setY(y - 1);
        b.setX(right);
    } else if (y != b.scrollTop()) {
        if (y >= 1) {
            b.setX(right);
            b.setY(y - 1);
        }
    } else {
        b.setX(right);
        b.setY(b.scrollBottom());
    }
}

void Terminal::cmdCarriageReturn() {
    Buffer& b = *buffer_;
    // With marginLeft at 10, column 25 returns to 10, but column 4, already left of the margin,
    // goes to 0.
    b.setX(modes_.marginMode() && b.x() >= b.marginLeft() ? b.marginLeft() : 0);
}

void Terminal::cmdTabSet() {
    Buffer& b = *buffer_;
    if (b.x() < static_cast<int>(b.tabStops.size()))
        b.tabStops[static_cast<std::size_t>(b.x())] = true;
}

void Terminal::cursorForward(int count) {
    Buffer& b = *buffer_;
    b.endPendingWrap();
    int limit = modes_.marginMode() ? b.marginRight() : cols_ - 1;
    // A cursor already past the right margin is bound by the screen instead. With marginRight 59
    // and 80 columns, 20 forward from 50 ends at 59, from 65 at 79.
    if (b.x() > limit) limit = b.cols() - 1;
    b.setX(std::min(b.x() + std::max(count, 1), limit));
}

void Terminal::cursorBackward(int count) {
    Buffer& b = *buffer_;
    b.endPendingWrap();
    int bound = modes_.marginMode() ? b.marginLeft() : 0;
    // Mirrors cursorForward: with marginLeft 10, 20 back from 15 stops at 10, from 5 at 0.
    if (b.x() < bound) bound = 0;
    b.setX(std::max(b.x() - std::max(count, 1), bound));
}

void Terminal::restrictCursor(bool limitToLastColumn) {
    Buffer& b = *buffer_;
    // A column already inside the limits is left alone, and with it a wrap
    // pending at the right margin.
    const int x = std::min(std::max(b.x(), 0), limitToLastColumn ? cols_ - 1 : cols_);
    if (x != b.x()) b.setX(x);
    if (modes_.originMode()) {
        b.setY(std::min(std::max(b.y(), b.scrollTop()), b.scrollBottom()));
    } else {
        b.setY(std::min(std::max(b.y(), 0), rows_ - 1));
    }
    updateRange(b.y());
}

void Terminal::setCursor(int col, int row) {
    Buffer& b = *buffer_;
    // The old row is marked before the move; restrictCursor marks the new one at the end.
    updateRange(b.y());
    if (modes_.originMode()) {
        b.setX(col + (modes_.marginMode() ? b.marginLeft() : 0));
        b.setY(row + b.scrollTop());
    } else {
        b.setX(col);
        b.setY(row);
    }
    restrictCursor(true);
}

void Terminal::cmdCursorUp(const CsiParameters& p) {
    Buffer& b = *buffer_;
    // Starting above the region, the cursor may climb to row 0; from inside or below, scrollTop
    // stops it. With scrollTop 5, ten up from 8 gives 5, from 3 gives 0.
    const int floor = b.y() < b.scrollTop() ? 0 : b.scrollTop();
    b.setY(std::max(b.y() - p.atLeastOne(), floor));
}

void Terminal::cmdCursorDown(const CsiParameters& p) {
    Buffer& b = *buffer_;
    const int limit = b.y() <= b.scrollBottom() ? b.scrollBottom() : rows_ - 1;
    b.setY(std::min(b.y() + p.atLeastOne(), limit));
    b.endPendingWrap();
    if (b.x() >= cols_) b.setX(cols_ - 1);
}

void Terminal::cmdCursorCharAbsolute(const CsiParameters& p) {
    Buffer& b = *buffer_;
    const int base = modes_.originMode() && modes_.marginMode() ? b.marginLeft() : 0;
    b.setX(std::min(base + p.atLeastOne() - 1, cols_ - 1));
}

void Terminal::cmdCursorPosition(const CsiParameters& p) {
    // setCursor's placement and clamping in one step: full-screen programs
    // send this before nearly every row they draw.
    const int* const v = p.begin();
    // A missing or zero parameter counts as 1, and count is checked before each read through v.
    const int row = p.count() >= 1 ? std::max(v[0], 1) - 1 : 0;
    const int col = p.count() >= 2 ? std::max(v[1], 1) - 1 : 0;
    Buffer& b = *buffer_;
    const int oldY = b.y();
    int x = col;
    int y = row;
    if (modes_.originMode()) {
        if (modes_.marginMode()) x += b.marginLeft();
        // With the region on rows 5 to 14, parameter 20 becomes 19, then 24, and is held at 14.
        y = std::min(std::max(y + b.scrollTop(), b.scrollTop()), b.scrollBottom());
    } else {
        y = std::min(y, rows_ - 1);
    }
    b.setX(std::min(x, cols_ - 1));
    b.setY(y);
    const int newY = b.y();
    updateRange(std::min(oldY, newY));
    if (newY != oldY) updateRange(std::max(oldY, newY));
}

void Terminal::cmdHVPosition(const CsiParameters& p) {
    Buffer& b = *buffer_;
    const int row = std::max(p[0], 1) - 1;
    const int col = p.count() >= 2 ? std::max(p[1], 1) - 1 : 0;
    b.setY(std::min(row + (modes_.originMode() ? b.scrollTop() : 0), rows_ - 1));
    b.setX(std::min(col + (modes_.originMode() && modes_.marginMode() ? b.marginLeft() : 0),
                    cols_ - 1));
}

void Terminal::cmdCharPosAbsolute(const CsiParameters& p) {
    // Clamping comes before the subtraction, so 100 on 80 columns becomes 80 and then 79.
    buffer_->setX(std::min(p.atLeastOne(), cols_) - 1);
}

void Terminal::cmdHPositionRelative(const CsiParameters& p) {
    buffer_->setX(std::min(buffer_->cursorColumn() + p.atLeastOne(), cols_ - 1));
}

void Terminal::cmdLinePosAbsolute(const CsiParameters& p) {
    buffer_->setY(std::min(p.atLeastOne(), rows_) - 1);
}

void Terminal::cmdVPositionRelative(const CsiParameters& p) {
    Buffer& b = *buffer_;
    b.setY(std::min(b.y() + p.atLeastOne(), rows_ - 1));
    b.endPendingWrap();
    if (b.x() >= cols_) b.setX(cols_ - 1);
}

void Terminal::cmdTabClear(const CsiParameters& p) {
    Buffer& b = *buffer_;
    if (p[0] == 0) {
        if (b.x() < static_cast<int>(b.tabStops.size()))
            b.tabStops[static_cast<std::size_t>(b.x())] = false;
    } else if (p[0] == 3) {
        std::fill(b.tabStops.begin(), b.tabStops.end(), false);
    }
}

void Terminal::cmdForwardTab(const CsiParameters& p) {
    Buffer& b = *buffer_;
    const int n = std::min(p.atLeastOne(), cols_ - 1);
    for (int i = 0; i < n; ++i) {
        const int next = b.nextTabStop(modes_.marginMode());
        if (next >= 0) b.setX(next);
    }
}

void Terminal::cmdBackwardTab(const CsiParameters& p) {
    Buffer& b = *buffer_;
    if (b.x() > cols_) return;
    const int n = std::min(p.atLeastOne(), b.cols());
    b.endPendingWrap();
    for (int i = 0; i < n; ++i) {
        const int previous = b.previousTabStop();
        if (previous >= 0) b.setX(previous);
    }
}

void Terminal::cmdSaveCursor() {
    Buffer& b = *buffer_;
    b.savedX = b.cursorColumn();
    // cursorColumn gives the last printed column during a pending wrap, so the wrap itself is
    // saved apart and added back on restore.
    b.savedWrapPending = b.wrapPending();
    b.savedY = b.y();
    b.savedAttr = currentAttribute();
    b.savedCharset = charset_;
    b.savedWraparound = modes_.wraparound();
    b.savedOriginMode = modes_.originMode();
    b.savedMarginMode = modes_.marginMode();
    b.savedReverseWraparound = modes_.reverseWraparound();
}

void Terminal::cmdRestoreCursor() {
    Buffer& b = *buffer_;
    b.setX(std::clamp(b.savedX, 0, cols_ - 1));
    // A wrap pending at the save is pending again, so output resumed after a
    // restore wraps as it would have; only where the column still ends the
    // printable area, since a wrap is taken only past it.
    const int right = std::min(b.savedMarginMode ? b.marginRight() : cols_ - 1, cols_ - 1);
    if (b.savedWrapPending && b.x() >= right) {
        // On 80 columns a save at 79 with the wrap pending comes back as column 80, marked
        // pending.
        b.setX(b.x() + 1);
        b.markWrapPending();
    }
    b.setY(std::clamp(b.savedY, 0, rows_ - 1));
    if (!(b.savedAttr == currentAttribute())) setCurrentAttribute(b.savedAttr);
    setActiveCharset(b.savedCharset.value_or(nullptr));
    writeMode(TerminalMode::origin, b.savedOriginMode);
    writeMode(TerminalMode::leftRightMargins, b.savedMarginMode);
    writeMode(TerminalMode::autowrap, b.savedWraparound);
    writeMode(TerminalMode::reverseWraparound, b.savedReverseWraparound);
}

void Terminal::selectCharset(std::span<const std::uint8_t> collect) {
    if (collect.size() != 2) {
        // Anything but a slot byte plus a set byte resets slot 0 and makes it the active level.
        setgCharset(0, nullptr);
        setgLevel(0);
        return;
    }
    int slot = -1;
    switch (collect[0]) {
        case '(':
            slot = 0;
            break;
        case ')':
        case '-':
            slot = 1;
            break;
        case '*':
        case '.':
            slot = 2;
            break;
        case '+':
        case '/':
            slot = 3;
            break;
        default:
            return;
    }
    setgCharset(slot, CharSets::forDesignation(collect[1]));
}

void Terminal::setLineRenderMode(BufferLine::RenderLineMode mode) {
    Buffer& b = *buffer_;
    b.lines()[b.y() + b.yBase()].setRenderMode(mode);
    updateRange(b.y());
}

void Terminal::cmdScreenAlignmentPattern() {
    Buffer& b = *buffer_;
    const std::uint16_t style = cellArena_->intern(currentAttribute()).value_or(0);
    const PackedCell fill = PackedCell::make(PackedCell::tagScalar, 'E', style, 0, false, 0, 0);
    setCursor(0, 0);
    for (int r = 0; r < rows_; ++r) {
        BufferLine& line = b.lines()[b.yBase() + r];
        PackedCell* cells = line.cells();
        std::fill(cells, cells + line.count(), fill);
        // The cells were written straight through the pointer, so the used length and generation
        // have to be raised by hand.
        line.raiseUsedLength(line.count());
        line.raiseGeneration();
        line.setIsWrapped(false);
    }
    updateFullScreen();
    setCursor(0, 0);
}

}  // namespace tervix
