/*
 * Builds two answers from the state at the moment of the call: the pixel size reports, and the
 * scroll position as a fraction from 0 to 1.
 */
#include "tervix/view/input/delegate_responses.h"

#include <algorithm>
#include <string>

#include "tervix/core/terminal/terminal.h"

namespace tervix::view {

std::optional<std::vector<std::uint8_t>> windowCommandReply(
    const WindowManipulationCommand& command, std::optional<CellPixelSize> cellPixels, int cols,
    int rows, bool send8bit) {
    using Kind = WindowManipulationCommand::Kind;
    if (command.kind != Kind::reportTextAreaPixelDimension &&
        command.kind != Kind::reportCellSizeInPixels)
        return std::nullopt;
    if (!cellPixels) return std::nullopt;
    // 0x9b is the single-byte form of CSI, ESC [ the seven-bit one.
    std::string reply = send8bit ? std::string("\x9b") : std::string("\x1b[");
    if (command.kind == Kind::reportTextAreaPixelDimension) {
        // Widened before multiplying so the product cannot overflow an int. Cells 10 wide and 20
        // high on an 80 x 24 screen report 4;480;800t.
        reply += "4;" + std::to_string(static_cast<long long>(cellPixels->height) * rows) + ";" +
                 std::to_string(static_cast<long long>(cellPixels->width) * cols) + "t";
    } else {
        reply += "6;" + std::to_string(cellPixels->height) + ";" +
                 std::to_string(cellPixels->width) + "t";
    }
    return std::vector<std::uint8_t>(reply.begin(), reply.end());
}

double scrollPositionLocked(Terminal& terminal) {
    terminal.terminalLock().preconditionLocked();
    if (terminal.isCurrentBufferAlternate()) return 0;
    const Buffer& buffer = terminal.buffer();
    // Lines above the last screenful: 124 lines with 24 rows give 100, so a yDisp of 25 yields
    // 0.25. When it is 0, the checks below never reach the division.
    const int top = std::max(buffer.lines().count() - buffer.rows(), 0);
    if (buffer.yDisp() <= 0) return 0;
    if (buffer.yDisp() < top) return static_cast<double>(buffer.yDisp()) / top;
    return 1;
}

}  // namespace tervix::view
