// SPD and SCP: the ECMA-48 controls that choose the base direction the bidi
// layout falls back to when a paragraph's own text gives none.
#include "tervix/core/terminal/terminal.h"

namespace tervix {

void Terminal::cmdSelectPresentationDirection(const CsiParameters& p) {
    switch (p[0]) {
        case 0:
            return selectFallbackDirection(BidiDirection::leftToRight);
        case 3:
            return selectFallbackDirection(BidiDirection::rightToLeft);
        default:
            return;  // the vertical and other horizontal directions are not drawn
    }
}

void Terminal::cmdSelectCharacterPath(const CsiParameters& p) {
    switch (p[0]) {
        case 0:
            return selectFallbackDirection(options_.initialBidiState.fallbackDirection);
        case 1:
            return selectFallbackDirection(BidiDirection::leftToRight);
        case 2:
            return selectFallbackDirection(BidiDirection::rightToLeft);
        default:
            return;
    }
}

// Only the fallback direction changes; support mode, autodetection and box
// mirroring stay as the modes set them.
void Terminal::selectFallbackDirection(BidiDirection direction) {
    BidiPresentationState state = currentBidiState_;
    state.fallbackDirection = direction;
    changeBidiProperty(bidiFallbackDirection, state);
}

}  // namespace tervix
