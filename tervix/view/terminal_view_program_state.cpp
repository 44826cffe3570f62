// What the host reads of the program's state and sets on its behalf: status
// records, the cursor's style and colours, and the 256-colour palette.
#include "tervix/view/terminal_view.h"
#include "tervix/view/terminal_view_input.h"
#include "tervix/view/view_font.h"

namespace tervix {

std::vector<TerminalProgramStatus> TerminalView::programStatusRecords() const {
    return input_->programStatusRecords();
}

void TerminalView::clearProgramStatus(std::string_view id) {
    if (!terminal_) return;
    // The terminal reports the change back through its delegate.
    terminal_->terminalLock().withLock([&] { terminal_->clearProgramStatus(id); });
}

void TerminalView::programStatusProcessExited() {
    if (!terminal_) return;
    terminal_->terminalLock().withLock([&] { terminal_->programStatusProcessExited(); });
}

void TerminalView::setCursorStyle(CursorStyle style) {
    if (!terminal_) return;
    // The terminal tells the caret through its delegate, as for the program.
    terminal_->terminalLock().withLock([&] { terminal_->setCursorStyle(style); });
    requestFrame();
}

void TerminalView::setCursorColor(std::optional<Color> color, std::optional<Color> textColor) {
    if (color) {
        setCaretColor(TerminalViewColor::qColor(*color));
    } else {
        setCaretColor(nativeFg_);
        cursorColorIsDefault_ = true;
    }
    setCaretTextColor(textColor ? std::optional<QColor>(TerminalViewColor::qColor(*textColor))
                                : std::nullopt);
    requestFrame();
}

Ansi256PaletteStrategy TerminalView::ansi256PaletteStrategy() const {
    return renderOwner_->ansi256PaletteStrategy();
}

void TerminalView::setAnsi256PaletteStrategy(Ansi256PaletteStrategy strategy) {
    renderOwner_->setAnsi256PaletteStrategy(strategy);
    requestFrame();
}

}  // namespace tervix
