// What the host tells the terminal about the world outside the byte stream
// (focus, visibility, pixel geometry, pointer pressure, default colours) and
// the reports the terminal sends the program about it.
#include <limits>
#include <string>

#include "tervix/core/terminal/terminal.h"

namespace tervix {

// Keeps the host's view of focus, visibility, cell size, pointer pressure and default colours in
// the terminal's fields, and passes on what the program or the delegate should hear. A focus or
// visibility value is stored before its report is built, because the report functions read the
// field and take no argument. Focus is reported on every call while its mode is on, visibility
// only when the value changes. The colour setters tell the delegate under a flag, so a delegate
// that calls the same setter back does not loop.
void Terminal::setTerminalFocus(bool focused) {
    reportedFocusState_ = focused;
    if (modes_.sendFocus()) sendFocusReport();
}

void Terminal::sendFocusReport() {
    const std::string report = csiIntroducer() + (reportedFocusState_ ? "I" : "O");
    if (auto d = delegate())
        d->send(*this, std::span<const std::uint8_t>(
                           reinterpret_cast<const std::uint8_t*>(report.data()), report.size()));
}

void Terminal::setTerminalVisibility(TerminalVisibility visibility) {
    const bool changed = visibility != reportedVisibility_;
    reportedVisibility_ = visibility;
    if (changed && modes_.visibilityReportsEnabled()) reportTerminalVisibility();
    if (changed) followVisibilityInKittyAnimations();
}

void Terminal::reportTerminalVisibility() {
    sendResponse(csiIntroducer() + "?999;" + std::to_string(static_cast<int>(reportedVisibility_)) +
                 "n");
}

void Terminal::reportInBandSizeIfAvailable() {
    // While pixelGeometry_ is set it is used as it stands, with the rows and columns it was built
    // with. With no delegate, or a cell under one pixel, nothing is sent or stored, so the next
    // call asks again.
    if (!pixelGeometry_) {
        const auto d = delegate();
        if (!d) return;
        const auto cell = d->cellSizeInPixels(*this);
        if (!cell || cell->width < 1 || cell->height < 1) return;
        pixelGeometry_ = TerminalPixelGeometry{rows_, cols_, cell->width, cell->height};
    }
    const auto product = [](int count, int pixels) {
        const long long value = static_cast<long long>(count) * pixels;
        // Saturates instead of overflowing: 100000 rows of 30000 pixels make 3000000000, which is
        // sent as 2147483647.
        return value > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max()
                                                       : static_cast<int>(value);
    };
    const TerminalPixelGeometry& g = *pixelGeometry_;
    sendResponse(csiIntroducer() + "48;" + std::to_string(g.rows) + ";" +
                 std::to_string(g.columns) + ";" + std::to_string(product(g.rows, g.cellHeight)) +
                 ";" + std::to_string(product(g.columns, g.cellWidth)) + "t");
}

void Terminal::setForegroundColor(Color color) {
    foregroundColor_ = color;
    // A nested call from the delegate stops here with its colour already stored, and the outer
    // call then goes on to the palette step with that newer colour in place.
    if (settingFgColor_) return;
    settingFgColor_ = true;
    if (auto d = delegate()) d->setForegroundColor(*this, foregroundColor_);
    settingFgColor_ = false;
    if (options_.ansi256PaletteStrategy != Ansi256PaletteStrategy::xterm) rebuildAnsiPalette(true);
}

void Terminal::setBackgroundColor(Color color) {
    backgroundColor_ = color;
    if (settingBgColor_) return;
    settingBgColor_ = true;
    if (auto d = delegate()) d->setBackgroundColor(*this, backgroundColor_);
    settingBgColor_ = false;
    if (options_.ansi256PaletteStrategy != Ansi256PaletteStrategy::xterm) rebuildAnsiPalette(true);
}

void Terminal::setCursorColor(std::optional<Color> color) {
    cursorColor_ = color;
    if (settingCursorColor_) return;
    settingCursorColor_ = true;
    if (auto d = delegate()) d->setCursorColor(*this, cursorColor_);
    settingCursorColor_ = false;
}

std::optional<Position> Terminal::updatePressure(int stage, float pressure) {
    terminalLock_.preconditionLocked();
    pressureStage_ = stage;
    pressure_ = pressure;
    if (stage == 2) return primaryPointerPressLocation_;
    return std::nullopt;
}

void Terminal::repairWideCellsForColumnRestrictedShift(int row) {
    buffer_->repairWideSeamsAtMargins(row, row);
}

}  // namespace tervix
