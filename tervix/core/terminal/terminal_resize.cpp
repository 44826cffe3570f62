// The terminal's resize: both screens, tab stops, pixel geometry, the
// in-band size report, and the DEC 80/132-column switch built on it.
#include <algorithm>

#include "tervix/core/terminal/terminal.h"

namespace tervix {

void Terminal::resize(int cols, int rows) {
    resize(cols, rows, std::nullopt);
}

void Terminal::resize(int cols, int rows, std::optional<CellPixelSize> committedCellSize) {
    endSynchronizedOutput();
    cols = std::max(cols, MINIMUM_COLS);
    rows = std::max(rows, MINIMUM_ROWS);
    if (cols != cols_ || rows != rows_) {
        const int oldCols = cols_;
        resizeBuffers(cols, rows);
        cols_ = cols;
        rows_ = rows;
        options_.cols = cols;
        options_.rows = rows;
        if (normalBuffer_->cols() == cols) normalBuffer_->setupTabStops(oldCols, tabStopWidth_);
        altBuffer_->setupTabStops(oldCols, tabStopWidth_);
        updateRange(0);
        updateRange(rows_ - 1);
    }
    if (committedCellSize && committedCellSize->width >= 1 && committedCellSize->height >= 1) {
        pixelGeometry_ = TerminalPixelGeometry{rows_, cols_, committedCellSize->width,
                                               committedCellSize->height};
    } else if (pixelGeometry_) {
        pixelGeometry_->rows = rows_;
        pixelGeometry_->columns = cols_;
    }
    if (modes_.inBandSizeReportsEnabled()) reportInBandSizeIfAvailable();
}

void Terminal::updatePixelGeometry(int cellWidth, int cellHeight) {
    if (cellWidth < 1 || cellHeight < 1) return;
    const TerminalPixelGeometry geometry{rows_, cols_, cellWidth, cellHeight};
    if (pixelGeometry_ == geometry) return;
    endSynchronizedOutput();
    pixelGeometry_ = geometry;
    if (modes_.inBandSizeReportsEnabled()) reportInBandSizeIfAvailable();
}

void Terminal::clearScrollback() {
    Buffer& normal = *normalBuffer_;
    const int oldTop = normal.yBase();
    const int oldView = normal.yDisp();
    normal.clearScrollback();
    updateRange(0);
    updateRange(rows_ - 1);
    followScrollbackChange(normal, oldTop, oldView);
}

void Terminal::changeScrollback(std::optional<int> lines) {
    Buffer& normal = *normalBuffer_;
    const int oldTop = normal.yBase();
    const int oldView = normal.yDisp();
    normal.changeHistorySize(lines ? std::optional<int>(std::max(*lines, 0)) : std::nullopt);
    options_.scrollback = lines ? std::max(*lines, 0) : 0;
    updateRange(0);
    updateRange(rows_ - 1);
    followScrollbackChange(normal, oldTop, oldView);
}

void Terminal::followScrollbackChange(Buffer& normal, int oldTop, int oldView) {
    if (&normal != buffer_) return;
    // The dropped lines were the oldest: kitty placements move up with the rest.
    if (hasKittyPlacements_ && normal.yBase() < oldTop) trimKittyPlacementRows(oldTop - normal.yBase());
    // A view left at the bottom stays there; one that was scrolled back is
    // told that its rows moved, so it never shows the dropped ones.
    if (normal.yDisp() >= normal.yBase()) userScrolling_ = false;
    if (normal.yBase() != oldTop || normal.yDisp() != oldView) noteScrollPositionChange();
}

void Terminal::resizeKeepingSavedCursor(Buffer& buffer, int newColumns, int newRows) {
    const int distance = buffer.savedY - buffer.y();
    buffer.resize(newColumns, newRows);
    // Kept on the screen: a saved cursor far from the cursor would otherwise
    // land above the top or below the bottom of a shorter screen.
    buffer.savedY = std::clamp(distance + buffer.y(), 0, newRows - 1);
}

void Terminal::resizeBuffers(int newColumns, int newRows) {
    if (!isCurrentBufferAlternate()) resizeKeepingSavedCursor(*normalBuffer_, newColumns, newRows);
    altBuffer_->resize(newColumns, newRows);
    altBuffer_->savedY = std::min(altBuffer_->savedY, newRows - 1);
}

void Terminal::resizeNormalBufferToCurrentGridIfNeeded() {
    Buffer& normal = *normalBuffer_;
    if (normal.cols() == cols_ && normal.rows() == rows_) return;
    const int oldCols = normal.cols();
    resizeKeepingSavedCursor(normal, cols_, rows_);
    normal.setupTabStops(oldCols, tabStopWidth_);
}

void Terminal::setColumnMode(bool wide) {
    // Programs switch widths expecting a cleared screen at the new size; the
    // host learns of the change it did not ask for. The reset keeps mode 40,
    // which the switch needs to go back to 80 columns.
    const bool allowSwitch = modes_.allow80To132();
    if (wide) {
        resize(132, rows_, std::nullopt);
        resetToInitialState();
        writeMode(TerminalMode::allow80To132, allowSwitch);
        if (auto d = delegate()) d->sizeChanged(*this);
    } else {
        resize(80, rows_, std::nullopt);
        if (auto d = delegate()) d->sizeChanged(*this);
        resetToInitialState();
        writeMode(TerminalMode::allow80To132, allowSwitch);
    }
}

}  // namespace tervix
