/*
 * Stores colour changes straight in the Terminal handed to the handlers, reads them back from
 * there, and converts a raw integer to a progress state.
 */
#include "tervix/core/terminal_delegate.h"

#include "tervix/core/terminal.h"

namespace tervix {

std::optional<ProgressReportState> progressReportStateFromRaw(int raw) {
    // The range is tested before the cast, so -1 or 5 gives nullopt.
    if (raw < 0 || raw > 4) return std::nullopt;
    return static_cast<ProgressReportState>(raw);
}

void TerminalDelegate::setForegroundColor(Terminal& source, Color color) {
    source.foregroundColor = color;
}

void TerminalDelegate::setBackgroundColor(Terminal& source, Color color) {
    source.backgroundColor = color;
}

void TerminalDelegate::setCursorColor(Terminal& source, std::optional<Color> color) {
    source.cursorColor = color;
}

std::pair<Color, Color> TerminalDelegate::getColors(Terminal& source) {
    return {source.foregroundColor, source.backgroundColor};
}

}  // namespace tervix
