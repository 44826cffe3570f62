// The switchable modes of a terminal, as one set of flags. Hosts and the
// terminal's commands read them here; only the Terminal writes them, through
// its one write path (Terminal::writeMode), which keeps the buffers' copies
// and the print path's state in step with every change.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace tervix {

class Terminal;

enum class TerminalMode : std::uint8_t {
    origin,              // DECOM
    leftRightMargins,    // DECLRMM
    insert,              // IRM
    autowrap,            // DECAWM
    reverseWraparound,   // DEC 45
    lineFeed,            // LNM
    applicationKeypad,   // DECKPAM, DECNKM
    applicationCursor,   // DECCKM
    cursorHidden,        // DECTCEM reset
    bracketedPaste,      // DEC 2004
    alternateScroll,     // DEC 1007
    mouseShiftCapture,   // XTSHIFTESCAPE
    send8bit,            // S8C1T
    reverseColors,       // DECSCNM
    smoothScroll,        // DECSCLM
    cursorBlink,         // DEC 12
    allow80To132,        // DEC 40
    sendFocus,           // DEC 1004
    colorSchemeUpdates,  // DEC 2031
    visibilityReports,   // DEC 2033
    inBandSizeReports,   // DEC 2048
    kittyPasteEvents,    // DEC 5522
};
inline constexpr std::size_t kTerminalModeCount =
    static_cast<std::size_t>(TerminalMode::kittyPasteEvents) + 1;

class TerminalModes {
  public:
    bool operator[](TerminalMode mode) const { return on_[static_cast<std::size_t>(mode)]; }

    bool originMode() const { return (*this)[TerminalMode::origin]; }
    bool marginMode() const { return (*this)[TerminalMode::leftRightMargins]; }
    bool insertMode() const { return (*this)[TerminalMode::insert]; }
    bool wraparound() const { return (*this)[TerminalMode::autowrap]; }
    bool reverseWraparound() const { return (*this)[TerminalMode::reverseWraparound]; }
    bool lineFeedMode() const { return (*this)[TerminalMode::lineFeed]; }
    bool applicationKeypad() const { return (*this)[TerminalMode::applicationKeypad]; }
    bool applicationCursor() const { return (*this)[TerminalMode::applicationCursor]; }
    bool cursorHidden() const { return (*this)[TerminalMode::cursorHidden]; }
    bool bracketedPasteMode() const { return (*this)[TerminalMode::bracketedPaste]; }
    bool alternateScrollMode() const { return (*this)[TerminalMode::alternateScroll]; }
    bool mouseShiftCapture() const { return (*this)[TerminalMode::mouseShiftCapture]; }
    bool send8bit() const { return (*this)[TerminalMode::send8bit]; }
    bool reverseColors() const { return (*this)[TerminalMode::reverseColors]; }
    bool smoothScroll() const { return (*this)[TerminalMode::smoothScroll]; }
    bool cursorBlink() const { return (*this)[TerminalMode::cursorBlink]; }
    bool allow80To132() const { return (*this)[TerminalMode::allow80To132]; }
    bool sendFocus() const { return (*this)[TerminalMode::sendFocus]; }
    bool colorSchemeUpdatesEnabled() const { return (*this)[TerminalMode::colorSchemeUpdates]; }
    bool visibilityReportsEnabled() const { return (*this)[TerminalMode::visibilityReports]; }
    bool inBandSizeReportsEnabled() const { return (*this)[TerminalMode::inBandSizeReports]; }
    bool kittyPasteEventsEnabled() const { return (*this)[TerminalMode::kittyPasteEvents]; }

  private:
    friend class Terminal;
    void store(TerminalMode mode, bool on) { on_[static_cast<std::size_t>(mode)] = on; }

    std::array<bool, kTerminalModeCount> on_ = initial();

    // Before setup runs: only alternate scroll starts on.
    static constexpr std::array<bool, kTerminalModeCount> initial() {
        std::array<bool, kTerminalModeCount> on{};
        on[static_cast<std::size_t>(TerminalMode::alternateScroll)] = true;
        return on;
    }
};

}  // namespace tervix
