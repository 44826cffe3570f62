/*
 * Raw progress states become enum values here, and the colour defaults pass straight through to
 * the terminal, so a host that overrides none of them works with the terminal's own colours.
 */
#include "tervix/core/terminal/terminal_delegate.h"

#include "tervix/core/terminal/terminal.h"

namespace tervix {

std::optional<ProgressReportState> progressReportStateFromRaw(int raw) {
    // The bounds must follow the enumerators, which run from 0 to 4 without gaps; a new state
    // needs the upper one raised.
    if (raw < 0 || raw > 4) return std::nullopt;
    return static_cast<ProgressReportState>(raw);
}

// Through the terminal's setters, whose guards make the echo a plain store.
void TerminalDelegate::setForegroundColor(Terminal& source, Color color) {
    source.setForegroundColor(color);
}

void TerminalDelegate::setBackgroundColor(Terminal& source, Color color) {
    source.setBackgroundColor(color);
}

void TerminalDelegate::setCursorColor(Terminal& source, std::optional<Color> color) {
    source.setCursorColor(color);
}

std::pair<Color, Color> TerminalDelegate::getColors(Terminal& source) {
    return {source.foregroundColor, source.backgroundColor};
}

}  // namespace tervix
