// Device status reports (DSR) and the conformance level that picks 7- or
// 8-bit reply introducers.
#include <algorithm>
#include <string>

#include "tervix/core/terminal/terminal.h"

namespace tervix {

namespace {

// The column a cursor report names, 0-based. A pending wrap leaves the cursor
// one past the last column it printed in (the right margin while margins are
// on); the program is told the column the cursor stands on, which exists. A
// cursor placed right of the right margin is reported where it is.
int reportedColumn(const Buffer& b) {
    return std::clamp(b.cursorColumn(), 0, b.cols() - 1);
}

}  // namespace

void Terminal::cmdDeviceStatus(const CsiParameters& p, std::span<const std::uint8_t> collect) {
    const Buffer& b = *buffer_;
    if (collect.empty()) {
        if (p[0] == 5) {
            sendResponse(csiIntroducer() + "0n");
        } else if (p[0] == 6) {
            const int row = std::max(b.y() + 1 - (modes_.originMode() ? b.scrollTop() : 0), 1);
            const int col = std::max(reportedColumn(b) + 1 -
                                         (modes_.originMode() ? b.marginLeft() : 0),
                                     1);
            sendResponse(csiIntroducer() + std::to_string(row) + ";" + std::to_string(col) + "R");
        }
        return;
    }
    if (collect.size() != 1 || collect[0] != '?') return;
    std::string reply;
    switch (p[0]) {
        case 6: {
            const int row = b.y() + 1 - (modes_.originMode() ? b.scrollTop() : 0);
            const int col =
                std::max(reportedColumn(b) + 1 -
                             (modes_.originMode() && modes_.marginMode() ? b.marginLeft() : 0),
                         1);
            reply = "?" + std::to_string(row) + ";" + std::to_string(col) + ";1R";
            break;
        }
        case 15:
            reply = "?10n";
            break;
        case 25:
            reply = "?21n";
            break;
        case 26:
            reply = "?27;1;0;0n";
            break;
        case 55:
            reply = "?53n";
            break;
        case 56:
            reply = "?57;1n";
            break;
        case 62:
            reply = "0*{";
            break;
        case 63: {
            const int id = p.count() >= 2 ? p[1] : 0;
            sendResponse((modes_.send8bit() ? std::string("\x90") : std::string("\x1bP")) +
                         std::to_string(id) + "!~0000" +
                         (modes_.send8bit() ? std::string("\x9c") : std::string("\x1b\\")));
            return;
        }
        case 75:
            reply = "?70n";
            break;
        case 85:
            reply = "?83n";
            break;
        case 996:
            reportColorScheme();
            return;
        case 998:
            reportTerminalVisibility();
            return;
        default:
            return;
    }
    sendResponse(csiIntroducer() + reply);
}

void Terminal::cmdSetConformanceLevel(const CsiParameters& p) {
    if (p.isEmpty()) return;
    switch (p[0]) {
        case 61:
            conformance_ = TerminalConformance::vt100;
            writeMode(TerminalMode::send8bit, false);
            return;
        case 62:
            conformance_ = TerminalConformance::vt200;
            break;
        case 63:
            conformance_ = TerminalConformance::vt300;
            break;
        case 64:
            conformance_ = TerminalConformance::vt400;
            break;
        default:
            conformance_ = TerminalConformance::vt500;
            break;
    }
    if (p.count() >= 2) writeMode(TerminalMode::send8bit, p[1] == 0 || p[1] == 2);
}

}  // namespace tervix
