// Changing a buffer's size: margins, ring length, rows, cursor, viewport,
// scroll region and tab-stop flags, with the reflow of the normal buffer.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "tervix/core/buffer/buffer.h"

namespace tervix {
namespace {

constexpr PackedCell nullResizeCell{};

}  // namespace

void Buffer::removeLastLine() {
    const int count = lines_.count();
    if (count == 0) return;
    // Emptied so that a slot past the count never aliases a live line.
    lines_.set(count - 1, nullptr);
    lines_.setCount(count - 1);
}

void Buffer::trimRingTo(int length) {
    if (length >= lines_.maxLength()) return;
    const int d = lines_.count() - length;
    if (d > 0) {
        lines_.trimStart(d);
        yBase_ = std::max(yBase_ - d, 0);
        yDisp_ = std::max(yDisp_ - d, 0);
        savedY = std::max(savedY - d, 0);
    }
    lines_.setMaxLength(length);
}

void Buffer::resize(int newCols, int newRows) {
    newCols = std::max(newCols, 2);
    newRows = std::max(newRows, 1);

    if (newCols - 1 < marginRight_) marginRight_ = newCols - 1;
    if (marginLeft_ >= marginRight_) marginLeft_ = marginRight_;

    const int length = getCorrectBufferLength(newRows);
    if (lines_.maxLength() < length) lines_.setMaxLength(length);

    if (lines_.count() > 0) {
        if (newCols > cols_) {
            // Only lines narrower than the new width grow: an alternate
            // buffer keeps the wider lines an earlier narrowing left it.
            for (int i = 0; i < lines_.count(); ++i) {
                BufferLine& line = lines_[i];
                if (line.count() < newCols) {
                    line.resize(newCols, nullResizeCell);
                } else {
                    line.raiseUsedLength(line.count());
                }
            }
        }

        int pulled = 0;
        if (newRows > rows_) {
            for (int added = rows_; added < newRows; ++added) {
                if (lines_.count() >= yBase_ + newRows) continue;
                if (yBase_ > 0 && yBase_ + y_ + pulled + 1 >= lines_.count()) {
                    // The cursor is on the last line: scrollback comes down
                    // instead of blank rows appearing under the cursor.
                    --yBase_;
                    ++pulled;
                    if (yDisp_ > 0) --yDisp_;
                } else {
                    lines_.push(makeBlankLine(newCols, nullResizeCell, false, defaultBidiState));
                }
            }
        } else if (newRows < rows_) {
            for (int removed = newRows; removed < rows_; ++removed) {
                if (yBase_ + newRows >= lines_.count()) continue;
                if (yBase_ + y_ + 1 >= lines_.count()) {
                    ++yBase_;
                    ++yDisp_;
                } else {
                    removeLastLine();
                }
            }
        }

        trimRingTo(length);
        x_ = std::min(x_, newCols - 1);
        wrapPending_ = false;
        y_ = std::min(y_, newRows - 1);
        y_ += pulled;
        savedX = std::min(savedX, newCols - 1);
        scrollTop_ = 0;
    } else {
        // An empty ring (an alternate screen not shown yet) also takes the
        // new length, or it would later keep more lines than its rows.
        trimRingTo(length);
    }
    scrollBottom_ = newRows - 1;

    tabStops.resize(static_cast<std::size_t>(newCols), false);

    if (hasScrollback_ && newCols != cols_) {
        if (newCols > cols_) {
            reflowWider(cols_, newCols, newRows);
        } else {
            reflowNarrower(cols_, newCols, newRows);
        }
        if (newCols < cols_) {
            for (int i = 0; i < lines_.count(); ++i) {
                BufferLine& line = lines_[i];
                line.resize(newCols, nullResizeCell);
                // A wide character whose trailing half fell off the edge
                // (a group the reflow left alone) must not stay half.
                if (line.count() > 0 && line.cells()[newCols - 1].isWideLeading())
                    line.replacePackedCells(newCols - 1, newCols, nullResizeCell);
            }
        }
    }
    // Rows removed at the bottom may have held images; a recount is cheap
    // next to a resize.
    recalculateLinesWithImagesCount();

    cols_ = newCols;
    rows_ = newRows;
    checkResizeInvariants();
}

void Buffer::checkResizeInvariants() const {
#ifndef NDEBUG
    auto failed = [&](const char* what) {
        std::fprintf(stderr, "Assertion Buffer::resize: %s (cols=%d rows=%d x=%d y=%d yBase=%d)\n",
                     what, cols_, rows_, x_, y_, yBase_);
        std::abort();
    };
    auto& lines = const_cast<CircularBufferLineList&>(lines_);
    if (lines.count() > lines.maxLength()) failed("more lines than the ring holds");
    if (lines.count() > 0) {
        if (x_ < 0 || x_ >= cols_) failed("cursor column outside the screen");
        if (y_ < 0 || y_ >= rows_) failed("cursor row outside the screen");
        if (yBase_ < 0 || yBase_ + y_ >= lines.count()) failed("cursor line outside the ring");
        if (yDisp_ < 0 || yDisp_ > yBase_) failed("viewport below the screen");
    }
    for (int i = 0; i < lines.count(); ++i) {
        if (lines[i].count() < cols_) failed("a line narrower than the screen");
    }
#endif
}

}  // namespace tervix
