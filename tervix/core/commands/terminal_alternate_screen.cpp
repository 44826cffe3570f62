// The alternate screen: DEC modes 47, 1047, 1048 and 1049.
#include "tervix/core/terminal/terminal.h"

namespace tervix {

void Terminal::activateAltBuffer(const std::optional<Attribute>& fillAttr) {
    if (buffer_ == altBuffer_.get()) return;
    semanticNoteAlternateScreenSwitch();
    if (normalBuffer_->x() >= 0) altBuffer_->setX(normalBuffer_->x());
    if (normalBuffer_->y() >= 0) altBuffer_->setY(normalBuffer_->y());
    // Fills only an empty ring: after a switch back without clearing (47)
    // the alternate screen shows what it held.
    altBuffer_->fillViewportRows(fillAttr);
    buffer_ = altBuffer_.get();
    clearAlternateKittyGraphics();
}

void Terminal::finishScreenSwitch() {
    updateRange(0);
    updateRange(rows_ - 1);
    // Programs that hid the cursor on one screen expect it back on the other.
    setCursorHidden(false);
    // Animations play only on the active screen.
    scheduleKittyAnimationTimer();
    if (auto d = delegate()) d->bufferActivated(*this);
}

void Terminal::setAlternateScreenMode(int mode, bool on) {
    switch (mode) {
        case 1048:
            if (on) {
                cmdSaveCursor();
            } else {
                cmdRestoreCursor();
            }
            return;
        case 47:
        case 1047:
            if (on) {
                activateAltBuffer(std::nullopt);
            } else {
                activateNormalBuffer(mode == 1047);
            }
            return finishScreenSwitch();
        case 1049:
            if (on) {
                cmdSaveCursor();
                activateAltBuffer(std::nullopt);
            } else {
                activateNormalBuffer(true);
                cmdRestoreCursor();
            }
            return finishScreenSwitch();
        default:
            return;
    }
}

}  // namespace tervix
