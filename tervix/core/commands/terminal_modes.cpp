// The scroll region and left/right margins, and the switchable modes: SM/RM,
// DECSET/DECRST, XTSAVE/XTRESTORE of the modes that save, DECRQM reports and
// the other CSI ... p forms.
#include <algorithm>
#include <array>
#include <string>

#include "tervix/core/terminal/kitty_clipboard_protocol.h"
#include "tervix/core/terminal/terminal.h"

namespace tervix {
namespace {

// Applies the margins and modes a program sets, and answers its questions about them. SM and RM go
// number by number: with no collected byte a number goes to the ANSI switch, with a single '?' it
// is looked up in the DEC private mode table, and anything else is logged or dropped. Save,
// restore and the DEC report use that same table, so the functions of a row have to agree about
// their mode. Modes with effects beyond their flag, such as a hidden cursor or reversed colours,
// have setters that also inform the delegate.
std::string collectedText(std::span<const std::uint8_t> collect) {
    return std::string(collect.begin(), collect.end());
}

bool isPrivateCollect(std::span<const std::uint8_t> collect) {
    return collect.size() == 1 && collect[0] == '?';
}

}  // namespace

// Turns one-based, inclusive rows into zero-based ones. With 24 rows, 5;10 gives top 4 and bottom
// 10, stored as 4 and 9. A missing, zero or too large bottom means the last row. A region needs
// two rows, so 5;5 fails the test (4 < 4) and leaves the old region in place, yet the cursor is
// still homed.
void Terminal::cmdSetScrollRegion(const CsiParameters& p) {
    Buffer& b = *buffer_;
    const int top = std::max(p[0] - 1, 0);
    int bottom = rows_;
    if (p.count() >= 2 && p[1] != 0 && p[1] <= rows_) bottom = p[1];
    if (top < bottom - 1) {
        b.setScrollTop(top);
        b.setScrollBottom(bottom - 1);
    }
    setCursor(0, 0);
}

void Terminal::cmdSetMargins(const CsiParameters& p) {
    Buffer& b = *buffer_;
    // Right is settled first because left is capped by it: on 80 columns, 90;40 gives right 39 and
    // left min(89, 39) = 39, so the margins never cross.
    int right = p.count() >= 2 && p[1] != 0 ? p[1] - 1 : cols_ - 1;
    right = std::clamp(right, 0, cols_ - 1);
    const int left = std::min(std::max(p[0] - 1, 0), right);
    b.setMarginLeft(left);
    b.setMarginRight(right);
}

// ---- SM / RM, DECSET / DECRST ----

void Terminal::cmdSetMode(const CsiParameters& p, std::span<const std::uint8_t> collect, bool on) {
    for (const int mode : p) {
        if (on) {
            setMode(mode, collect);
        } else {
            resetMode(mode, collect);
        }
    }
}

void Terminal::setMode(int mode, std::span<const std::uint8_t> collect) {
    if (collect.empty()) return setAnsiMode(mode, true, collect);
    if (!isPrivateCollect(collect)) {
        info("Unhandled setMode (SM) with " + std::to_string(mode) + " and " +
             collectedText(collect));
        return;
    }
    setDECPrivateMode(mode, true);
}

void Terminal::resetMode(int mode, std::span<const std::uint8_t> collect) {
    if (collect.empty()) return setAnsiMode(mode, false, collect);
    if (!isPrivateCollect(collect)) return;
    setDECPrivateMode(mode, false);
}

void Terminal::setAnsiMode(int mode, bool on, std::span<const std::uint8_t> collect) {
    switch (mode) {
        case 2:  // KAM: the keyboard is never locked
            return;
        case 4:  // IRM
            return writeMode(TerminalMode::insert, on);
        case 8: {  // BDSM: implicit (on) or explicit (off) bidirectional support
            // The copy leaves currentBidiState_ untouched until changeBidiProperty receives the
            // new state.
            BidiPresentationState state = currentBidiState_;
            state.supportMode = on ? BidiSupportMode::implicit : BidiSupportMode::explicit_;
            return changeBidiProperty(bidiSupportMode, state);
        }
        case 20:  // LNM
            writeMode(TerminalMode::lineFeed, on);
            return;
        default:
            // An unknown number is logged on set only; a reset of it passes silently.
            if (on)
                info("Unhandled verbatim setMode with " + std::to_string(mode) + " and " +
                     collectedText(collect));
            return;
    }
}

void Terminal::setDECPrivateMode(int mode, bool on) {
    const DecPrivateMode* row = findDecPrivateMode(mode);
    // A setter may refuse by returning false; the mode is then logged just like a number absent
    // from the table.
    if (row != nullptr && row->set != nullptr && row->set(*this, on)) return;
    info(std::string(on ? "Unhandled DEC Private Mode Set (DECSET) with "
                        : "Unhandled DEC Private Mode Reset (DECRST) with ") +
         std::to_string(mode));
}

void Terminal::setCursorHidden(bool hidden) {
    if (modes_.cursorHidden() == hidden) return;
    writeMode(TerminalMode::cursorHidden, hidden);
    if (auto d = delegate()) {
        if (hidden) {
            d->hideCursor(*this);
        } else {
            d->showCursor(*this);
        }
    }
}

void Terminal::setReverseColors(bool on) {
    if (modes_.reverseColors() == on) return;
    writeMode(TerminalMode::reverseColors, on);
    updateFullScreen();
    if (auto d = delegate()) d->colorChanged(*this, std::nullopt);
}

void Terminal::setMouseMode(MouseMode mode) {
    mouseMode_ = mode;
    if (auto d = delegate()) d->mouseModeChanged(*this);
}

// Reverse video goes through its setter, so the delegate hears of a change, while most other flags
// are written directly. Saved modes and clipboard protocol state are dropped only on a reset; both
// keyboard states start afresh either way.
void Terminal::setupModes(bool isReset) {
    setReverseColors(false);
    endSynchronizedOutput();
    writeMode(TerminalMode::colorSchemeUpdates, false);
    writeMode(TerminalMode::visibilityReports, false);
    writeMode(TerminalMode::inBandSizeReports, false);
    writeMode(TerminalMode::kittyPasteEvents, false);
    if (isReset) {
        savedPrivateModes_.clear();
        if (kittyClipboardProtocol_) kittyClipboardProtocol_->clear();
    }
    keyboardModeNormal_ = KeyboardModeState();
    keyboardModeAlt_ = KeyboardModeState();
    writeMode(TerminalMode::allow80To132, false);
    writeMode(TerminalMode::cursorBlink, false);
    writeMode(TerminalMode::reverseWraparound, false);
    writeMode(TerminalMode::smoothScroll, false);
    writeMode(TerminalMode::sendFocus, false);
    mouseProtocol_ = MouseProtocolEncoding::x10;
}

// ---- XTSAVE / XTRESTORE ----

void Terminal::cmdSavePrivateModes(const CsiParameters& p) {
    for (const int mode : p) {
        const DecPrivateMode* row = findDecPrivateMode(mode);
        if (row != nullptr && row->savable) savedPrivateModes_[mode] = row->get(*this);
    }
}

void Terminal::cmdRestorePrivateModes(const CsiParameters& p) {
    for (const int mode : p) {
        const DecPrivateMode* row = findDecPrivateMode(mode);
        if (row == nullptr || !row->savable) continue;
        // Starts from the mode's initial value, or false without one, and lets a saved value
        // override it. The saved entry is not removed here, so a second restore gives the same
        // result.
        bool value = row->initial != nullptr && row->initial(*this);
        if (const auto saved = savedPrivateModes_.find(mode); saved != savedPrivateModes_.end())
            value = saved->second;
        row->set(*this, value);
    }
}

// ---- DECRQM ----

DECModeReportState Terminal::ansiModeReportState(int mode) const {
    using S = DECModeReportState;
    switch (mode) {
        case 4:
            return decModeReportState(modes_.insertMode());
        case 20:
            return decModeReportState(modes_.lineFeedMode());
        case 8:
            return decModeReportState(currentBidiState_.supportMode == BidiSupportMode::implicit);
        case 2:
        case 3:
            // Mode 2 can be answered with a constant because setAnsiMode ignores requests to
            // change it.
            return S::reset;
        case 12:
            return S::set;
        case 1:
        case 5:
        case 7:
        case 10:
        case 11:
        case 13:
        case 14:
        case 15:
        case 16:
        case 17:
        case 18:
        case 19:
            return S::permanentlyReset;
        default:
            return S::notRecognized;
    }
}

void Terminal::cmdDecRqm(const CsiParameters& p, bool decMode) {
    const int mode = p[0];
    const DecPrivateMode* row = decMode ? findDecPrivateMode(mode) : nullptr;
    // Mode 5522 is tested before the table row, so its own state function answers even if a row
    // exists. An unknown number still gets a reply, as notRecognized.
    const DECModeReportState state = !decMode         ? ansiModeReportState(mode)
                                     : mode == 5522   ? kittyPasteEventsReportState()
                                     : row != nullptr ? row->reportState(*this)
                                                      : DECModeReportState::notRecognized;
    sendResponse(csiIntroducer() + (decMode ? "?" : "") + std::to_string(mode) + ";" +
                 std::to_string(static_cast<int>(state)) + "$y");
}

// ---- CSI ... p ----

void Terminal::csiPHandler(const CsiParameters& p, std::span<const std::uint8_t> collect) {
    const std::string text = collectedText(collect);
    if (text == "!") return cmdSoftReset();
    if (text == "\"") return cmdSetConformanceLevel(p);
    if (text == "?$") return cmdDecRqm(p, true);
    if (text == "$") return cmdDecRqm(p, false);
    if (silentLog_) return;
    std::string line = "Unhandled CSI ";
    for (const std::uint8_t b : collect)
        line += std::to_string(b);
    line += " with pars=[";
    for (int i = 0; i < p.count(); ++i)
        line += (i ? ", " : "") + std::to_string(p[i]);
    info(line + "]");
}

}  // namespace tervix
