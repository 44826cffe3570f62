// Keeping the bidi presentation state of lines coherent: applying the
// terminal's current state to the paragraph at the cursor, hardening
// paragraph boundaries when lines move, resetting a line, and SD, which
// moves lines down inside the scroll region.
#include <algorithm>
#include <array>

#include "tervix/core/terminal/terminal.h"

namespace tervix {

void Terminal::setCurrentBidiState(BidiPresentationState state) {
    currentBidiState_ = state;
    normalBuffer_->defaultBidiState = state;
    altBuffer_->defaultBidiState = state;
}

void Terminal::changeBidiProperty(BidiStateProperty property, BidiPresentationState state) {
    setCurrentBidiState(state);
    applyCurrentBidiStateAtParagraphStart(property);
    updateFullScreen();
}

void Terminal::applyCurrentBidiStateAtParagraphStart(std::uint8_t properties) {
    Buffer& b = *buffer_;
    CircularBufferLineList& lines = b.lines();
    const int c = b.y() + b.yBase();
    // A new state belongs to the paragraph a program is about to write, so
    // only a cursor at the very start of a paragraph takes it there.
    if (b.x() != 0 || c < 0 || c >= lines.count()) return;
    if (c > 0 && lines[c].isWrapped()) return;
    int last = c;
    while (last + 1 < lines.count() && lines[last + 1].isWrapped())
        ++last;

    BidiPresentationState state = lines[c].bidiState();
    if (properties & bidiSupportMode) state.supportMode = currentBidiState_.supportMode;
    if (properties & bidiAutodetectDirection)
        state.autodetectDirection = currentBidiState_.autodetectDirection;
    if (properties & bidiFallbackDirection)
        state.fallbackDirection = currentBidiState_.fallbackDirection;
    if (properties & bidiBoxMirroring) state.boxMirroring = currentBidiState_.boxMirroring;
    for (int row = c; row <= last; ++row)
        lines[row].setBidiState(state);
}

void Terminal::hardenBidiLine(int ringIndex) {
    CircularBufferLineList& lines = buffer_->lines();
    if (ringIndex < 0 || ringIndex >= lines.count()) return;
    lines[ringIndex].setIsWrapped(false);
}

void Terminal::hardenBidiScrollBoundaries(bool insertedAtTop, int count) {
    const Buffer& b = *buffer_;
    const int t = b.yBase() + b.scrollTop();
    const int bottom = b.yBase() + b.scrollBottom();
    if (t < 0 || t >= b.lines().count()) return;
    hardenBidiLine(t);
    if (insertedAtTop && count < bottom - t + 1) hardenBidiLine(t + count);
    hardenBidiLine(bottom + 1);
}

void Terminal::hardenBidiLineShiftBoundaries(int firstChangedRow, std::optional<int> firstMovedRow,
                                             int lastRow) {
    hardenBidiLine(firstChangedRow);
    if (firstMovedRow) hardenBidiLine(*firstMovedRow);
    hardenBidiLine(lastRow + 1);
}

void Terminal::resetBufferLine(int y, bool clearImages,
                               const std::optional<BidiPresentationState>& bidiState) {
    Buffer& b = *buffer_;
    const int index = b.yBase() + y;
    if (index < 0 || index >= b.lines().maxLength()) return;
    if (clearImages) b.clearImagesFromLine(index);
    BufferLine& line = b.lines()[index];
    line.repairWideSeam(cols_);
    line.replacePackedCells(0, std::min(cols_, line.count()), currentEraseBlankCell_);
    line.setIsWrapped(false);
    line.setRenderMode(BufferLine::RenderLineMode::single);
    if (bidiState) line.setBidiState(*bidiState);
    updateRange(y);
}

void Terminal::cmdScrollDown(const CsiParameters& p) {
    Buffer& b = *buffer_;
    CircularBufferLineList& lines = b.lines();
    const int count = std::min(std::max(p[0], 1), rows_);
    const int top = b.yBase() + b.scrollTop();
    const int bottom = b.yBase() + b.scrollBottom();
    const int height = b.scrollBottom() - b.scrollTop();
    // Passes beyond the region's height find it blank already.
    const int passes = std::min(count, height + 1);
    if (modes_.marginMode()) {
        const int left = b.marginLeft();
        const int w = b.marginRight() - left + 1;
        for (int row = top; row <= top + height; ++row)
            repairWideCellsForColumnRestrictedShift(row);
        for (int pass = 0; pass < passes; ++pass) {
            for (int row = top + height; row > top; --row)
                lines[row].copyFrom(lines[row - 1], left, left, w);
            // Empty cells, not the erase cell: the vacated block holds nothing.
            BufferLine& first = lines[top];
            first.fill(PackedCell(), left, w);
            first.raiseUsedLength(std::min(left + w, first.count()));
            first.raiseGeneration();
        }
        selectionsInvalidateForColumnRestrictedScroll(top, top + height, left, b.marginRight());
    } else if (bottom < lines.count()) {
        for (int pass = 0; pass < passes; ++pass) {
            // The line pushed out at the bottom returns blank at the top, so
            // scrolling allocates no line.
            Buffer::LinePtr reused = lines.line(bottom);
            lines.splice(bottom, 1, {});
            if (reused->recycle(PackedCell(), false, b.defaultBidiState) && lines.isLive)
                b.adjustLinesWithImagesCount(-1);
            const std::array<Buffer::LinePtr, 1> items{reused};
            lines.splice(top, 0, items);
        }
        selectionsFollowInPlaceScroll(top, bottom, -count);
    }
    hardenBidiScrollBoundaries(true, count);
    if (hasKittyPlacements_)
        scrollKittyPlacementsInMargins(top, bottom, modes_.marginMode() ? b.marginLeft() : 0,
                                       modes_.marginMode() ? b.marginRight() : cols_ - 1, count);
    updateRange(b.scrollTop());
    updateRange(b.scrollBottom());
}

}  // namespace tervix
