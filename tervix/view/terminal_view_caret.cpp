// The terminal view's caret widget and text blink: the view creates the
// caret with its terminal, places it each frame, and runs the blink of
// blinking text from each frame's rows.
#include <QGuiApplication>

#include <cmath>

#include "tervix/core/terminal/terminal.h"
#include "tervix/view/caret/caret_visibility.h"
#include "tervix/view/caret/text_blink_driver.h"
#include "tervix/view/driver/window_visibility.h"
#include "tervix/view/terminal_view.h"

namespace tervix {

void TerminalView::createCaretView() {
    const FrameSize cell = cellDimension_.value_or(FrameSize{1, 1});
    const CursorStyle style =
        terminal_->terminalLock().withLock([&] { return terminal_->options().cursorStyle; });
    caretView_ = new CaretView(QRect(0, 0, static_cast<int>(std::ceil(cell.width)),
                                     static_cast<int>(std::ceil(cell.height))),
                               style, static_cast<CaretHost*>(this), this);
    // Shown by the first frame that has a cursor on screen.
    caretView_->hide();
    caretView_->setWindowVisible(visibility_ && visibility_->visible());
}

bool TerminalView::caretViewTracksFocus() const { return caretView_->tracksFocus(); }

void TerminalView::setCaretViewTracksFocus(bool on) {
    caretView_->setTracksFocus(on);
    caretView_->updateCursorStyle();
    requestFrame();
}

void TerminalView::caretShownAgain() {
    caretView_->updateCursorStyle();
    // The next frame places it and shows it when the cursor is on screen.
    requestFrame();
}

FrameSize TerminalView::caretCellSize() const { return cellDimension_.value_or(FrameSize{1, 1}); }

render::TextShaper* TerminalView::caretTextShaper() { return &frameDrawing_.shaper(); }

render::GlyphImageCache* TerminalView::caretGlyphCache() { return &glyphs_; }

void TerminalView::ensureCaretIsVisible() {
    if (!terminal_) return;
    tervix::ensureCaretIsVisible(*terminal_, [this](int row) { scrollTo(row, true); });
}

// ---- Text blink ----

bool TerminalView::isInWindow() const { return isVisible(); }

std::vector<int> TerminalView::lastFrameBlinkRows() { return renderOwner_->mailbox().blinkRows(); }

void TerminalView::startBlinkTimer() { textBlinkDriver_->startTimer(); }

void TerminalView::stopBlinkTimer() { textBlinkDriver_->stopTimer(); }

void TerminalView::setupTextBlinking() {
    if (uiShutdownState_ == UIShutdownState::active) textBlinkDriver_->setup();
}

void TerminalView::stopTextBlinking() { textBlinkDriver_->stop(); }

void TerminalView::updateTextBlinkLifecycle(const std::optional<std::vector<int>>& blinkRows) {
    textBlink_->updateLifecycle(blinkRows);
}

std::vector<int> TerminalView::visibleBlinkRows() { return textBlink_->visibleBlinkRows(); }

bool TerminalView::textBlinkRunning() const { return textBlink_->running(); }

void TerminalView::setReduceMotion(bool on) {
    reduceMotion_ = on;
    updateTextBlinkLifecycle();
}

}  // namespace tervix
