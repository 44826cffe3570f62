// DECSTR: the soft reset. Modes a program may have left behind return to
// their defaults; mouse tracking, bracketed paste, focus reports, kitty paste
// events and keyboard flags, titles and the screen contents stay.
#include "tervix/core/terminal/terminal.h"

namespace tervix {

void Terminal::softReset() {
    cmdSoftReset();
}

void Terminal::cmdSoftReset() {
    resetSemanticPromptState(true);
    setCurrentBidiState(options_.initialBidiState);
    applyCurrentBidiStateAtParagraphStart(allBidiStateProperties);
    updateFullScreen();
    bidiArrowKeySwap_ = options_.initialBidiArrowKeySwap;
    // Saved bidi modes would otherwise bring back what the reset undid.
    savedPrivateModes_.erase(1243);
    savedPrivateModes_.erase(2500);
    savedPrivateModes_.erase(2501);

    writeMode(TerminalMode::cursorHidden, false);
    writeMode(TerminalMode::insert, false);
    writeMode(TerminalMode::origin, false);
    writeMode(TerminalMode::reverseWraparound, false);
    writeMode(TerminalMode::autowrap, true);
    writeMode(TerminalMode::applicationKeypad, false);
    writeMode(TerminalMode::applicationCursor, false);

    buffer_->setScrollTop(0);
    buffer_->setScrollBottom(rows_ - 1);
    if (!(curPen_ == Pen::pack(Attribute()))) setCurrentAttribute(Attribute());
    buffer_->softReset();

    setgLevel(0);
    conformance = TerminalConformance::vt500;
    activeHyperlink.reset();
    writeMode(TerminalMode::lineFeed, options_.convertEol);
    resetAllColors();
    if (auto d = delegate()) d->showCursor(*this);
}

}  // namespace tervix
