// XTWINOPS (CSI Ps ; Ps ; Ps t): window actions go to the host, size
// reports are answered by the host or composed here, and the window and icon
// titles are saved and restored on two stacks. Also the xterm title modes.
#include <cstdint>
#include <string>
#include <vector>

#include "tervix/core/parser/diagnostic_text.h"
#include "tervix/core/terminal/terminal.h"

namespace tervix {
namespace {

using Kind = WindowManipulationCommand::Kind;

// Saves a title on a bounded stack. At the limit the oldest entry is dropped, so a program that
// only ever pushes cannot grow it, and the latest titles remain restorable.
void push(std::vector<std::string>& stack, const std::string& title) {
    if (stack.size() >= Terminal::kTitleStackLimit) stack.erase(stack.begin());
    stack.push_back(title);
}

}  // namespace

// The collected prefix decides the meaning of CSI t: none is a window operation, a lone ">" sets
// title modes, and anything else is only logged.
void Terminal::csit(const CsiParameters& p, std::span<const std::uint8_t> collect) {
    if (collect.empty()) return cmdWindowOptions(p);
    if (collect.size() == 1 && collect[0] == '>') return cmdXtermTitleModeSet(p);
    std::string text;
    for (const std::uint8_t b : collect)
        text += static_cast<char>(b);
    info("Unhandled csiT " + text);
}

// Each parameter switches one flag on and leaves the others as they were. Unknown numbers are
// ignored, and an empty list changes nothing. cmdXtermTitleModeReset is the mirror image.
void Terminal::cmdXtermTitleModeSet(const CsiParameters& p) {
    for (const int mode : p) {
        switch (mode) {
            case 0:
                xtermTitleSetHex_ = true;
                break;
            case 1:
                xtermTitleQueryHex_ = true;
                break;
            case 2:
                xtermTitleSetUtf_ = true;
                break;
            case 3:
                xtermTitleQueryUtf_ = true;
                break;
            default:
                break;
        }
    }
}

void Terminal::cmdXtermTitleModeReset(const CsiParameters& p) {
    for (const int mode : p) {
        switch (mode) {
            case 0:
                xtermTitleSetHex_ = false;
                break;
            case 1:
                xtermTitleQueryHex_ = false;
                break;
            case 2:
                xtermTitleSetUtf_ = false;
                break;
            case 3:
                xtermTitleQueryUtf_ = false;
                break;
            default:
                break;
        }
    }
}

// The committed geometry comes first, then the host's answer, then a fixed 10 by 16, so a pixel
// report can always be composed.
CellPixelSize Terminal::windowCellSize() {
    if (pixelGeometry_) return {pixelGeometry_->cellWidth, pixelGeometry_->cellHeight};
    if (auto d = delegate()) {
        if (const auto size = d->cellSizeInPixels(*this)) return *size;
    }
    return {10, 16};
}

// Offers a report to the host first and sends its bytes unchanged. Only when it returns nothing is
// ownReply framed here: "8;24;80" goes out as CSI 8;24;80 t.
void Terminal::windowReport(Kind kind, const std::string& ownReply) {
    const auto host = delegate();
    if (!host) return;
    if (const auto bytes = host->windowCommand(*this, WindowManipulationCommand::of(kind))) {
        host->send(*this, *bytes);
        return;
    }
    sendResponse(csiIntroducer() + ownReply + "t");
}

// Tests the parameters against the known forms in turn; the first match acts and returns. Without
// a host nothing happens at all, not even a push on the title stacks.
void Terminal::cmdWindowOptions(const CsiParameters& p) {
    const auto host = delegate();
    if (!host) return;
    const int n = p.count();
    // Matches the whole list, count included, so {14} does not accept 14;2. The count is compared
    // first, which keeps the indexing below within the parameters.
    const auto is = [&](std::initializer_list<int> values) {
        if (static_cast<int>(values.size()) != n) return false;
        int i = 0;
        for (const int v : values) {
            if (p[i++] != v) return false;
        }
        return true;
    };
    const auto act = [&](WindowManipulationCommand command) {
        (void)host->windowCommand(*this, command);
    };
    const auto pixels = [](int count, int cell) {
        // Widened before multiplying, so a large grid times a large cell does not overflow int.
        return std::to_string(static_cast<std::int64_t>(count) * cell);
    };
    const int op = n > 0 ? p[0] : 0;

    if (is({1})) return act(WindowManipulationCommand::of(Kind::deiconifyWindow));
    if (is({2})) return act(WindowManipulationCommand::of(Kind::iconifyWindow));
    if (n == 3 && op == 3) return act(WindowManipulationCommand::moveWindowTo(p[1], p[2]));
    // The sequence gives height before width, while the command takes width first: 4;600;800
    // becomes resizeWindowTo(800, 600). Operation 8 swaps rows and columns in the same way, but a
    // move keeps its order.
    if (n == 3 && op == 4) return act(WindowManipulationCommand::resizeWindowTo(p[2], p[1]));
    if (is({5})) return act(WindowManipulationCommand::of(Kind::bringToFront));
    if (is({6})) return act(WindowManipulationCommand::of(Kind::sendToBack));
    if (is({7})) return act(WindowManipulationCommand::of(Kind::refreshWindow));
    if (n == 3 && op == 8) return act(WindowManipulationCommand::resizeTerminal(p[2], p[1]));
    // The range test guards the table index below. 9;1 picks maximizeWindow, while 9;4 matches
    // nothing and ends at the log line.
    if (n == 2 && op == 9 && p[1] >= 0 && p[1] <= 3) {
        static constexpr Kind maximize[] = {Kind::restoreMaximizedWindow, Kind::maximizeWindow,
                                            Kind::maximizeWindowVertically,
                                            Kind::maximizeWindowHorizontally};
        return act(WindowManipulationCommand::of(maximize[p[1]]));
    }
    if (n == 2 && op == 10 && p[1] >= 0 && p[1] <= 2) {
        static constexpr Kind fullScreen[] = {Kind::undoFullScreen, Kind::switchToFullScreen,
                                              Kind::toggleFullScreen};
        return act(WindowManipulationCommand::of(fullScreen[p[1]]));
    }
    // Both forms compose the same reply from the grid; only the kind tells the host which of the
    // two was asked. For 24 rows and 80 columns of 10 by 16 cells it is "4;384;800".
    if (is({14}) || is({14, 2})) {
        const CellPixelSize cell = windowCellSize();
        return windowReport(
            n == 1 ? Kind::reportTextAreaPixelDimension : Kind::reportTerminalWindowPixelDimension,
            "4;" + pixels(rows_, cell.height) + ";" + pixels(cols_, cell.width));
    }
    if (is({15})) {
        // The screen size ignores the committed geometry: only the host knows.
        const CellPixelSize cell = host->cellSizeInPixels(*this).value_or(CellPixelSize{10, 16});
        return windowReport(Kind::reportSizeOfScreenInPixels,
                            "5;" + pixels(rows_, cell.height) + ";" + pixels(cols_, cell.width));
    }
    if (is({16})) {
        const CellPixelSize cell = windowCellSize();
        return windowReport(Kind::reportCellSizeInPixels,
                            "6;" + std::to_string(cell.height) + ";" + std::to_string(cell.width));
    }
    if (is({18})) {
        return windowReport(Kind::reportTextAreaCharacters,
                            "8;" + std::to_string(rows_) + ";" + std::to_string(cols_));
    }
    // The grid size stands in for the screen size when the host gives no answer of its own.
    if (is({19})) {
        return windowReport(Kind::reportScreenSizeCharacters,
                            "9;" + std::to_string(rows_) + ";" + std::to_string(cols_));
    }
    // Title reports carry no title: echoing program-set text back as input
    // would let output inject keystrokes.
    if (is({20})) return sendResponse(oscIntroducer() + "L" + stringTerminator());
    if (is({21})) return sendResponse(oscIntroducer() + "l" + stringTerminator());
    // Both stacks are pushed together here, but 22;1 and 22;2 push only one, so their depths can
    // differ.
    if (is({22, 0}) || is({22, 0, 0})) {
        push(terminalTitleStack_, terminalTitle_);
        push(terminalIconStack_, iconTitle_);
        return;
    }
    if (is({22, 1})) return push(terminalIconStack_, iconTitle_);
    if (is({22, 2})) return push(terminalTitleStack_, terminalTitle_);
    // An empty stack leaves the title alone. The entry is taken off before setTitle runs, because
    // that calls the delegate, which then finds the stack already popped.
    const auto popTitle = [&] {
        if (terminalTitleStack_.empty()) return;
        std::string title = std::move(terminalTitleStack_.back());
        terminalTitleStack_.pop_back();
        setTitle(std::move(title));
    };
    const auto popIcon = [&] {
        if (terminalIconStack_.empty()) return;
        std::string title = std::move(terminalIconStack_.back());
        terminalIconStack_.pop_back();
        setIconTitle(std::move(title));
    };
    // Each stack is popped on its own, so one being empty does not keep the other title from being
    // restored.
    if (is({23, 0}) || is({23, 0, 0})) {
        popTitle();
        popIcon();
        return;
    }
    if (is({23, 1})) return popIcon();
    if (is({23, 2})) return popTitle();
    // Reached by unknown operations and also by known ones with a wrong count or range, such as 22
    // without a second parameter.
    info("Unhandled Window command: " + parameterList(p));
}

}  // namespace tervix
