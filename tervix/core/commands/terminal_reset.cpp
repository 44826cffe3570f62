// RIS: back to the initial state, keeping the size, the cursor visibility
// and the host connection.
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
    const bool hidden = modes_.cursorHidden();
    setup(true);
    clearAllKittyImages();
    writeMode(TerminalMode::cursorHidden, hidden);
    updateRange(0);
    updateRange(rows_ - 1);
    if (auto d = delegate()) d->bufferActivated(*this);
}

}  // namespace tervix
