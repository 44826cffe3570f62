// What a host that draws a terminal itself reads of its viewport and
// selection.
#pragma once

#include <vector>

#include "tervix/core/buffer/position.h"

namespace tervix {

struct TerminalViewportState {
    int topRow = 0;         // the viewport top, a ring index
    int maximumTopRow = 0;  // lines in the buffer minus its rows, at least 0
    bool isAlternateScreen = false;
    friend bool operator==(const TerminalViewportState&, const TerminalViewportState&) = default;
};

struct TerminalSelectionSpan {
    int row = 0;  // screen row
    int startColumn = 0;
    int endColumn = 0;  // exclusive
    friend bool operator==(const TerminalSelectionSpan&, const TerminalSelectionSpan&) = default;
};

struct TerminalSelectionState {
    TerminalViewportState viewport;
    bool active = false;
    std::vector<TerminalSelectionSpan> spans;
    Position start;  // buffer coordinates, also when inactive
    Position end;
    friend bool operator==(const TerminalSelectionState&, const TerminalSelectionState&) = default;
};

}  // namespace tervix
