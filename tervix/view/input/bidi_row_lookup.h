// How one buffer row is laid out on screen, for the pointer and the arrow
// keys: the row's visual order and base direction, resolved at once (the
// caller holds the terminal lock and needs the answer now).
#pragma once

#include "tervix/core/frame/terminal_bidi.h"

namespace tervix {
class Terminal;
}

namespace tervix::view {

// None when the row is shown in logical order (or does not exist).
BidiRowLayoutReference rowBidiLayoutLocked(Terminal& terminal, int row);

// The row's paragraph runs right to left.
bool rowIsRightToLeftLocked(Terminal& terminal, int row);

}  // namespace tervix::view
