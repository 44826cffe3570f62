// The answers a terminal view gives its terminal at once, on the parsing
// thread with the terminal lock held: window pixel reports from the cached
// cell size, the scroll position when synchronized output ends, and whether
// the program may read the screen back.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "tervix/core/commands/window_manipulation_command.h"
#include "tervix/core/terminal/terminal_delegate.h"

namespace tervix {
class Terminal;
}

namespace tervix::view {

// CSI 4 ; height ; width t and CSI 6 ; height ; width t; none for every
// other command and before the cell size is known.
std::optional<std::vector<std::uint8_t>> windowCommandReply(
    const WindowManipulationCommand& command, std::optional<CellPixelSize> cellPixels, int cols,
    int rows, bool send8bit);

// As the scrolling API computes it, from the terminal's state now.
double scrollPositionLocked(Terminal& terminal);

struct ScreenReadPolicy {
    // Checksum reports read back what earlier programs left on the screen,
    // possibly from another host: off unless the person allows them.
    bool allowScreenChecksums = false;
};

}  // namespace tervix::view
