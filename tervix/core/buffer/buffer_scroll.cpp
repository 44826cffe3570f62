// The buffer's one-line scroll of its scroll region, used by the wrap step
// when no terminal hosts the buffer.
#include <algorithm>
#include <array>

#include "tervix/core/buffer/buffer.h"

namespace tervix {

// Takes one of three paths: copying cells between rows when margins narrow the region, adding a
// row to the ring when the region starts at the top of the screen, or shifting lines within the
// ring. The margin path ignores isWrapped and clears the wrap flags.
void Buffer::scroll(bool isWrapped, PackedCell clearCell,
                    std::optional<BidiPresentationState> bidiState) {
    const int topRow = yBase_ + scrollTop_;
    const int bottomRow = yBase_ + scrollBottom_;
    const int count = lines_.count();
    // A wrapped paragraph keeps one bidi state across its rows.
    BidiPresentationState bidi = bidiState.value_or(defaultBidiState);
    // The row being continued is still at bottomRow, so its state is read before anything moves.
    // It overrides a bidiState passed in.
    if (isWrapped && bottomRow >= 0 && bottomRow < count) bidi = lines_[bottomRow].bidiState();

    const bool fullWidth = !marginMode || (marginLeft_ < 1 && marginRight_ >= cols_ - 1);
    if (!fullWidth) {
        scrollColumnRestricted(topRow, bottomRow, clearCell, bidi);
    } else if (scrollTop_ == 0 && (count == bottomRow + 1 || hasScrollback_)) {
        // The top line leaves the screen into the scrollback.
        const bool wasFull = lines_.isFull();
        if (count == bottomRow + 1) {
            if (wasFull) {
                lines_.recycle(clearCell, isWrapped, bidi);
            } else {
                lines_.push(getBlankLine(clearCell, isWrapped, bidi));
            }
        } else {
            // Lines below the region keep their screen rows while the screen
            // moves down the ring.
            const std::array<LinePtr, 1> items{getBlankLine(clearCell, isWrapped, bidi)};
            lines_.splice(bottomRow + 1, 0, items);
        }
        // wasFull is read before the insertion because a push can itself fill the ring. With room
        // for 100 lines and 99 stored, the push fills it, yet yBase_ must still advance by one.
        if (wasFull) {
            if (hasScrollback_) ++linesTop_;
        } else {
            ++yBase_;
        }
    } else {
        // This return also skips the viewport reset below.
        if (bottomRow >= count) return;
        lines_.shiftUpAndRecycle(topRow, bottomRow, clearCell, isWrapped, bidi);
    }
    yDisp_ = yBase_;
}

// Only cells between the margins move, so nothing enters the scrollback and yBase_ stays put.
// Going from the top down, each row is read before it is overwritten.
void Buffer::scrollColumnRestricted(int topRow, int bottomRow, PackedCell clearCell,
                                    BidiPresentationState bidiState) {
    // Both margins are inclusive: 10 and 19 give 10 columns.
    const int w = marginRight_ - marginLeft_ + 1;
    if (w < 1 || topRow < 0 || bottomRow >= lines_.maxLength()) return;
    repairWideSeamsAtMargins(topRow, bottomRow);
    for (int row = topRow; row < bottomRow; ++row) {
        BufferLine& destination = lines_[row];
        BufferLine& source = lines_[row + 1];
        destination.copyFrom(source, marginLeft_, marginLeft_, w);
        destination.setIsWrapped(false);
        destination.setBidiState(source.bidiState());
        clearImagesFromLine(row);
        destination.setRenderMode(BufferLine::RenderLineMode::single);
    }
    BufferLine& bottom = lines_[bottomRow];
    bottom.fill(clearCell, marginLeft_, w);
    bottom.setIsWrapped(false);
    bottom.setBidiState(bidiState);
    clearImagesFromLine(bottomRow);
    bottom.setRenderMode(BufferLine::RenderLineMode::single);
}

void Buffer::repairWideSeamsAtMargins(int firstRow, int lastRow) {
    for (int row = std::max(firstRow, 0); row <= lastRow && row < lines_.count(); ++row) {
        lines_[row].repairWideSeam(marginLeft_);
        // The seam lies after the inclusive right margin: margin 19 is checked at column 20.
        lines_[row].repairWideSeam(marginRight_ + 1);
    }
}

}  // namespace tervix
