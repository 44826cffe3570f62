// The scroll region and left/right margins, and the switchable modes: SM/RM,
// DECSET/DECRST, XTSAVE/XTRESTORE of the modes that save, DECRQM reports and
// the other CSI ... p forms.
#include <algorithm>
#include <array>
#include <string>

#include "tervix/core/terminal.h"

namespace tervix {
namespace {

std::string collectedText(std::span<const std::uint8_t> collect) {
    return std::string(collect.begin(), collect.end());
}

// The size test matters: the collected bytes of a DECRQM, "?$", also start with '?' but must not
// pass as a plain private prefix.
bool isPrivateCollect(std::span<const std::uint8_t> collect) {
    return collect.size() == 1 && collect[0] == '?';
}

// The modes XTSAVE and XTRESTORE act on.
constexpr std::array<int, 9> savableModes{1243, 2004, 2026, 2031, 2033, 2048, 2500, 2501, 5522};

// The list has to name the same modes as readDECPrivateMode, and applyDECPrivateMode must handle
// each of them, or a mode could be saved and then not restored.
bool isSavable(int mode) {
    return std::find(savableModes.begin(), savableModes.end(), mode) != savableModes.end();
}

}  // namespace

// Parameters are 1-based and inclusive, the buffer's rows 0-based. On 24 rows, 5;20 gives top 4
// and bottom 20, stored as scroll rows 4 to 19.
void Terminal::cmdSetScrollRegion(const CsiParameters& p) {
    Buffer& b = *buffer_;
    const int top = std::max(p[0] - 1, 0);
    int bottom = rows_;
    // A bottom that is absent, zero or below the last row falls back to the full height.
    if (p.count() >= 2 && p[1] != 0 && p[1] <= rows_) bottom = p[1];
    // A region needs at least two rows. With 5;5, top is 4 and bottom - 1 is 4, so the test fails
    // and the previous region stays in force.
    if (top < bottom - 1) {
        b.setScrollTop(top);
        b.setScrollBottom(bottom - 1);
    }
    // The cursor moves even when the region was refused.
    setCursor(0, 0);
}

void Terminal::cmdSetMargins(const CsiParameters& p) {
    Buffer& b = *buffer_;
    // The right margin is settled first because the left one is limited by it. On 80 columns,
    // 90;100 gives right 79 and then left min(89, 79) = 79, so left never exceeds right.
    int right = p.count() >= 2 && p[1] != 0 ? p[1] - 1 : cols_ - 1;
    right = std::clamp(right, 0, cols_ - 1);
    const int left = std::min(std::max(p[0] - 1, 0), right);
    b.setMarginLeft(left);
    b.setMarginRight(right);
}

// ---- SM / RM, DECSET / DECRST ----

void Terminal::cmdSetMode(const CsiParameters& p, std::span<const std::uint8_t> collect, bool on) {
    // Parameters take effect one by one from left to right, so an earlier one can enable a later
    // one: in ?40;3h mode 40 is already on when mode 3 checks it.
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
    // applyDECPrivateMode gets the first try and the table sees only what it declines. A mode
    // handled in both places would never reach its table entry.
    if (applyDECPrivateMode(mode, true)) return;
    setDECPrivateModeFromTable(mode, true);
}

void Terminal::resetMode(int mode, std::span<const std::uint8_t> collect) {
    if (collect.empty()) return setAnsiMode(mode, false, collect);
    // A reset with an unknown prefix is dropped without the log line that a set produces.
    if (!isPrivateCollect(collect)) return;
    if (applyDECPrivateMode(mode, false)) return;
    setDECPrivateModeFromTable(mode, false);
}

void Terminal::setAnsiMode(int mode, bool on, std::span<const std::uint8_t> collect) {
    switch (mode) {
        case 2:  // KAM: the keyboard is never locked
            return;
        case 4:  // IRM
            return setInsertMode(on);
        case 8: {  // BDSM: implicit (on) or explicit (off) bidirectional support
            // The state is copied and one field changed, so the other bidi settings carry over;
            // changeBidiProperty is also told which property the change concerns.
            BidiPresentationState state = currentBidiState_;
            state.supportMode = on ? BidiSupportMode::implicit : BidiSupportMode::explicit_;
            return changeBidiProperty(bidiSupportMode, state);
        }
        case 20:  // LNM
            lineFeedMode = on;
            return;
        default:
            if (on)
                info("Unhandled verbatim setMode with " + std::to_string(mode) + " and " +
                     collectedText(collect));
            return;
    }
}

// The result says whether the mode is known here, not whether anything changed. That is why 117
// and 2027 return true without touching state: it keeps them out of the table and its unhandled
// message. cmdRestorePrivateModes calls this too, so side effects added here also happen on a
// restore.
bool Terminal::applyDECPrivateMode(int mode, bool value) {
    switch (mode) {
        case 117:   // DECECM: erase colour is always the current background
        case 2027:  // grapheme clustering is always on
            return true;
        case 1243:
            bidiArrowKeySwap_ = value;
            return true;
        case 2004:
            bracketedPasteMode = value;
            return true;
        case 2026:
            if (value) {
                beginSynchronizedOutput();
            } else {
                endSynchronizedOutput();
            }
            return true;
        case 2031:
            colorSchemeUpdatesEnabled = value;
            return true;
        case 2033:
            visibilityReportsEnabled = value;
            // Enabling sends a report at once, so the program learns the present state without
            // waiting for a change. There is no test for the old value: setting the mode again
            // reports again.
            if (value) reportTerminalVisibility();
            return true;
        case 2048:
            inBandSizeReportsEnabled = value;
            if (value) reportInBandSizeIfAvailable();
            return true;
        case 2500: {
            BidiPresentationState state = currentBidiState_;
            state.boxMirroring = value;
            changeBidiProperty(bidiBoxMirroring, state);
            return true;
        }
        case 2501: {
            BidiPresentationState state = currentBidiState_;
            state.autodetectDirection = value;
            changeBidiProperty(bidiAutodetectDirection, state);
            return true;
        }
        case 5522:
            // The kitty clipboard protocol has no state in this terminal yet;
            // the flag alone decides whether paste events are sent.
            kittyPasteEventsEnabled = value;
            return true;
        default:
            return false;
    }
}

// Expects that applyDECPrivateMode has already declined the mode. Modes that are accepted but have
// no effect return quietly, while those calling unhandled leave a log line.
void Terminal::setDECPrivateModeFromTable(int mode, bool on) {
    const auto unhandled = [&] {
        info(std::string(on ? "Unhandled DEC Private Mode Set (DECSET) with "
                            : "Unhandled DEC Private Mode Reset (DECRST) with ") +
             std::to_string(mode));
    };
    switch (mode) {
        case 1:  // DECCKM
            applicationCursor = on;
            return;
        case 2:  // DECANM: back to ASCII in every slot
            // Only the set direction is supported; a reset, which would ask for VT52 mode, is
            // logged and changes nothing.
            if (!on) return unhandled();
            for (int slot = 0; slot < 4; ++slot)
                setgCharset(slot, nullptr);
            return;
        case 3:  // DECCOLM, only when DEC mode 40 allows it
            // Without mode 40 the request is ignored silently, in both directions.
            if (!allow80To132) return;
            return setColumnMode(on);
        case 4:  // DECSCLM
            smoothScroll = on;
            return;
        case 5:  // DECSCNM
            return setReverseColors(on);
        case 6:  // DECOM: only the flag; the cursor stays where it is
            originMode = on;
            return;
        case 7:  // DECAWM
            return setWraparound(on);
        case 9:
            // Modes 9, 1000, 1002 and 1003 share one value. Setting one replaces another, and
            // resetting any of them turns tracking off: after ?1003h, ?1000l leaves the mouse mode
            // off.
            return setMouseMode(on ? MouseMode::x10 : MouseMode::off);
        case 12:
            cursorBlink = on;
            return;
        case 25:  // DECTCEM
            return setCursorHidden(!on);
        case 40:
            allow80To132 = on;
            return;
        case 41:
            // Here the reset is the harmless direction and passes quietly; for mode 63 below it is
            // the set.
            if (on) return unhandled();
            return;
        case 45:  // reverse wraparound, meaningful only with autowrap
            // Only the set depends on autowrap. A reset goes through regardless, so the flag can
            // be cleared after autowrap was turned off.
            if (on && !wraparound) return;
            reverseWraparound = on;
            return;
        case 47:
        case 1047:
        case 1048:
        case 1049:
            // The mode number goes along because the four variants share one function.
            return setAlternateScreenMode(mode, on);
        case 63:
            if (!on) return unhandled();
            return;
        case 66:  // DECNKM
            applicationKeypad = on;
            return;
        case 69:  // DECLRMM: the margins stay as they are either way
            setMarginMode(on);
            return;
        case 95:
        case 1034:
            return;
        case 1000:
            return setMouseMode(on ? MouseMode::vt200 : MouseMode::off);
        case 1002:
            return setMouseMode(on ? MouseMode::buttonEventTracking : MouseMode::off);
        case 1003:
            return setMouseMode(on ? MouseMode::anyEvent : MouseMode::off);
        case 1004:
            sendFocus = on;
            // As with 2033 and 2048, turning the mode on sends a first report immediately.
            if (on) sendFocusReport();
            return;
        case 1005:
            // The four encodings also share one field, and a reset does not check which is active:
            // after ?1006h, ?1005l goes back to x10.
            mouseProtocol = on ? MouseProtocolEncoding::utf8 : MouseProtocolEncoding::x10;
            return;
        case 1006:
            mouseProtocol = on ? MouseProtocolEncoding::sgr : MouseProtocolEncoding::x10;
            return;
        case 1015:
            mouseProtocol = on ? MouseProtocolEncoding::urxvt : MouseProtocolEncoding::x10;
            return;
        case 1016:
            mouseProtocol = on ? MouseProtocolEncoding::sgrPixel : MouseProtocolEncoding::x10;
            return;
        case 1007:
            alternateScrollMode = on;
            return;
        default:
            return unhandled();
    }
}

void Terminal::setCursorHidden(bool hidden) {
    // The early return means the delegate hears only of real changes, not of repeated requests.
    if (cursorHidden == hidden) return;
    cursorHidden = hidden;
    if (auto d = delegate()) {
        if (hidden) {
            d->hideCursor(*this);
        } else {
            d->showCursor(*this);
        }
    }
}

void Terminal::setReverseColors(bool on) {
    // Leaving when nothing changes avoids a full-screen update and a delegate call, which matters
    // because setupModes calls this unconditionally.
    if (reverseColors == on) return;
    reverseColors = on;
    updateFullScreen();
    if (auto d = delegate()) d->colorChanged(*this, std::nullopt);
}

// Unlike the two setters above, this one tells the delegate even when the mode is the same as
// before.
void Terminal::setMouseMode(MouseMode mode) {
    mouseMode_ = mode;
    if (auto d = delegate()) d->mouseModeChanged(*this);
}

// Reverse colours and synchronized output go through their functions, not plain assignments, so
// that a change also brings its repaint and notification or ends the running output block. Modes
// such as autowrap and mouse tracking are not touched here.
void Terminal::setupModes(bool isReset) {
    setReverseColors(false);
    endSynchronizedOutput();
    colorSchemeUpdatesEnabled = false;
    visibilityReportsEnabled = false;
    inBandSizeReportsEnabled = false;
    kittyPasteEventsEnabled = false;
    // Values stored by XTSAVE survive unless the caller asks for a reset.
    if (isReset) savedPrivateModes_.clear();
    keyboardModeNormal_ = KeyboardModeState();
    keyboardModeAlt_ = KeyboardModeState();
    allow80To132 = false;
    cursorBlink = false;
}

// ---- XTSAVE / XTRESTORE ----

std::optional<bool> Terminal::readDECPrivateMode(int mode) const {
    // Serves both XTSAVE and the default case of DECRQM. For nullopt the first stores nothing and
    // the second reports the mode as not recognized.
    switch (mode) {
        case 1243:
            return bidiArrowKeySwap_;
        case 2004:
            return bracketedPasteMode;
        case 2026:
            return synchronizedOutputActive_;
        case 2031:
            return colorSchemeUpdatesEnabled;
        case 2033:
            return visibilityReportsEnabled;
        case 2048:
            return inBandSizeReportsEnabled;
        case 2500:
            return currentBidiState_.boxMirroring;
        case 2501:
            return currentBidiState_.autodetectDirection;
        case 5522:
            return kittyPasteEventsEnabled;
        default:
            return std::nullopt;
    }
}

void Terminal::cmdSavePrivateModes(const CsiParameters& p) {
    for (const int mode : p) {
        // There is one slot per mode, not a stack: a second save overwrites the first.
        if (const auto value = readDECPrivateMode(mode)) savedPrivateModes_[mode] = *value;
    }
}

void Terminal::cmdRestorePrivateModes(const CsiParameters& p) {
    for (const int mode : p) {
        // Other modes are skipped here, so a restore of 1049, for example, cannot switch screens.
        if (!isSavable(mode)) continue;
        // A mode that was never saved goes back to its starting value: the configured option for
        // the three bidi modes, off for the rest. So ?2004r without an earlier save turns
        // bracketed paste off.
        bool value = false;
        // The entry is read but not erased, so the same save can be restored repeatedly.
        if (const auto saved = savedPrivateModes_.find(mode); saved != savedPrivateModes_.end()) {
            value = saved->second;
        } else if (mode == 2500) {
            value = options_.initialBidiState.boxMirroring;
        } else if (mode == 2501) {
            value = options_.initialBidiState.autodetectDirection;
        } else if (mode == 1243) {
            value = options_.initialBidiArrowKeySwap;
        }
        // Going through the normal setter keeps its side effects: restoring 2033 to on also sends
        // the visibility report.
        applyDECPrivateMode(mode, value);
    }
}

// ---- DECRQM ----

std::optional<DECModeReportState> Terminal::decPrivateModeReportState(int mode) const {
    using S = DECModeReportState;
    switch (mode) {
        case 1:
            return decModeReportState(applicationCursor);
        case 4:
            return decModeReportState(smoothScroll);
        case 5:
            return decModeReportState(reverseColors);
        case 6:
            return decModeReportState(originMode);
        case 7:
            return decModeReportState(wraparound);
        case 12:
            return decModeReportState(cursorBlink);
        case 40:
            return decModeReportState(allow80To132);
        case 45:
            return decModeReportState(reverseWraparound);
        case 66:
            return decModeReportState(applicationKeypad);
        case 69:
            return decModeReportState(marginMode);
        case 1004:
            return decModeReportState(sendFocus);
        case 1007:
            return decModeReportState(alternateScrollMode);
        case 25:
            // Inverted, since the mode means a visible cursor while the field records a hidden
            // one.
            return decModeReportState(!cursorHidden);
        case 3:
            // Answered from the actual width, as no flag records the mode. Any terminal 132
            // columns wide reports it as set, however it got that width.
            return decModeReportState(cols_ == 132);
        case 9:
            return decModeReportState(mouseMode_ == MouseMode::x10);
        case 1000:
            return decModeReportState(mouseMode_ == MouseMode::vt200);
        case 1002:
            return decModeReportState(mouseMode_ == MouseMode::buttonEventTracking);
        case 1003:
            return decModeReportState(mouseMode_ == MouseMode::anyEvent);
        case 1005:
            return decModeReportState(mouseProtocol == MouseProtocolEncoding::utf8);
        case 1006:
            return decModeReportState(mouseProtocol == MouseProtocolEncoding::sgr);
        case 1015:
            return decModeReportState(mouseProtocol == MouseProtocolEncoding::urxvt);
        case 1016:
            return decModeReportState(mouseProtocol == MouseProtocolEncoding::sgrPixel);
        case 47:
            return decModeReportState(isCurrentBufferAlternate());
        case 2:
        // From here to 2027 the answers are fixed and no field stands behind them.
        case 8:
        case 18:
        case 19:
        case 95:
            return S::set;
        case 13:
        case 14:
        case 30:
        case 41:
        case 1001:
            return S::reset;
        case 10:
        case 42:
        case 44:
        case 46:
        case 67:
        case 80:
        case 117:
        case 1034:
            return S::permanentlyReset;
        case 2027:
            return S::permanentlySet;
        // This needs a case of its own, because the default below would find the mode in
        // readDECPrivateMode and answer from the paste flag.
        case 5522:
            // Reported only once the clipboard protocol confirms that the host
            // may both read and write; this terminal has no such protocol
            // state yet, so the mode reads as unknown.
            return S::notRecognized;
        default:
            if (const auto value = readDECPrivateMode(mode)) return decModeReportState(*value);
            return std::nullopt;
    }
}

DECModeReportState Terminal::ansiModeReportState(int mode) const {
    using S = DECModeReportState;
    switch (mode) {
        case 4:
            return decModeReportState(insertMode);
        case 20:
            return decModeReportState(lineFeedMode);
        case 8:
            // Matches setAnsiMode, where setting mode 8 selects implicit support.
            return decModeReportState(currentBidiState_.supportMode == BidiSupportMode::implicit);
        case 2:
        case 3:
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
    // Both families always yield a reply: an unknown private mode comes back as nullopt and is
    // sent as notRecognized, so the asking program is not left waiting.
    const DECModeReportState state =
        decMode ? decPrivateModeReportState(mode).value_or(DECModeReportState::notRecognized)
                : ansiModeReportState(mode);
    // The enum's integer goes out on the wire, so its values must stay those DECRPM defines. A
    // query ?7$p is answered with ?7; then that number and $y. Only the first parameter is looked
    // at.
    sendResponse(csiIntroducer() + (decMode ? "?" : "") + std::to_string(mode) + ";" +
                 std::to_string(static_cast<int>(state)) + "$y");
}

// ---- CSI ... p ----

void Terminal::csiPHandler(const CsiParameters& p, std::span<const std::uint8_t> collect) {
    const std::string text = collectedText(collect);
    // The collected bytes are compared as a whole, so "?$" and "$" stay distinct and the order of
    // these tests does not matter.
    if (text == "!") return cmdSoftReset();
    if (text == "\"") return cmdSetConformanceLevel(p);
    if (text == "?$") return cmdDecRqm(p, true);
    if (text == "$") return cmdDecRqm(p, false);
    // Tested before the message is built, to save the string work when logging is off.
    if (silentLog) return;
    std::string line = "Unhandled CSI ";
    for (const std::uint8_t b : collect)
        line += std::to_string(b);
    line += " with pars=[";
    for (int i = 0; i < p.count(); ++i)
        line += (i ? ", " : "") + std::to_string(p[i]);
    // Collected bytes appear as decimal codes: CSI > 1 p logs "Unhandled CSI 62 with pars=[1]".
    info(line + "]");
}

}  // namespace tervix
