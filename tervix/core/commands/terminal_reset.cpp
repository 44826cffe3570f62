// RIS: back to the initial state, keeping the size and the host connection.
#include "tervix/core/terminal/terminal.h"

namespace tervix {

void Terminal::resetToInitialState() {
    currentBidiState_ = options_.initialBidiState;
    normalBuffer_->defaultBidiState = currentBidiState_;
    altBuffer_->defaultBidiState = currentBidiState_;
    updateFullScreen();
    bidiArrowKeySwap_ = options_.initialBidiArrowKeySwap;
    options_.cols = cols_;
    options_.rows = rows_;
    const bool wasHidden = modes_.cursorHidden();
    setup(true);
    clearAllKittyImages();
    updateRange(0);
    updateRange(rows_ - 1);
    // The cursor comes back as on a new terminal (xterm shows it too): a
    // program that hid it and died leaves it shown after `printf '\ec'`.
    if (auto d = delegate()) {
        if (wasHidden) d->showCursor(*this);
        d->bufferActivated(*this);
    }
}

}  // namespace tervix
