// The DEC private modes this terminal knows, one row each. Every DECSET,
// DECRST, XTSAVE, XTRESTORE and DECRQM reads its mode's row here.
#include <algorithm>
#include <array>

#include "tervix/core/terminal/terminal.h"

namespace tervix {
namespace {

using Get = bool (*)(const Terminal&);
using Set = bool (*)(Terminal&, bool);

// Turns a DEC private mode number into a row of function pointers that read and change that mode
// on a given Terminal. row fills in one entry, and the helpers in decPrivateModeTable wrap it for
// plain flags, mouse modes, encodings and fixed answers. The table is built once, sorted by number
// and shared by all terminals, so its handlers keep no state and reach everything through the
// Terminal passed to them. findDecPrivateMode searches it by halves and depends on that order.
// get, set and initial may be null, and a set handler can answer false for a value it does not
// take.
DecPrivateMode row(int number, Get get, Set set, bool savable = false, Get initial = nullptr,
                   std::optional<DECModeReportState> report = std::nullopt) {
    DecPrivateMode mode;
    mode.number = number;
    mode.get = get;
    mode.set = set;
    mode.savable = savable;
    mode.initial = initial;
    mode.report = report;
    return mode;
}

}  // namespace

// The returned span views a function-local static, so it and pointers into it stay valid after the
// call. A new mode goes in as one more row; its place in the list does not matter, but its number
// must be unique.
std::span<const DecPrivateMode> Terminal::decPrivateModeTable() {
    using S = DECModeReportState;
    using M = TerminalMode;
    // A row for a plain flag of the mode set, written through writeMode.
    const auto flag = []<M mode>(int number) {
        // The mode is a template argument, not a capture, because only a lambda without captures
        // converts to the plain pointers Get and Set. Each mode used this way gets its own pair of
        // functions.
        return row(
            number, [](const Terminal& t) { return t.modes_[mode]; },
            [](Terminal& t, bool on) {
                t.writeMode(mode, on);
                return true;
            });
    };
    const auto mouse = []<MouseMode mode>(int number) {
        return row(
            number, [](const Terminal& t) { return t.mouseMode_ == mode; },
            [](Terminal& t, bool on) {
                // Resetting any of these modes turns mouse tracking off, even when a different one
                // is active: with 1003 on, resetting 1000 leaves MouseMode::off.
                t.setMouseMode(on ? mode : MouseMode::off);
                return true;
            });
    };
    const auto encoding = []<MouseProtocolEncoding encoding>(int number) {
        return row(
            number, [](const Terminal& t) { return t.mouseProtocol_ == encoding; },
            [](Terminal& t, bool on) {
                // x10 is the encoding with no row of its own; resetting any of the others returns
                // to it.
                t.mouseProtocol_ = on ? encoding : MouseProtocolEncoding::x10;
                return true;
            });
    };
    // Reported with a fixed state; setting it is not handled.
    const auto fixed = [](int number, S state) {
        DecPrivateMode mode = row(number, nullptr, nullptr);
        mode.report = state;
        return mode;
    };
    // Accepted and ignored, with a fixed report.
    const auto accepted = [](int number, std::optional<S> state) {
        DecPrivateMode mode = row(number, nullptr, nullptr);
        // A handler that does nothing but return true sets these rows apart from fixed, whose set
        // pointer is null.
        mode.set = [](Terminal&, bool) { return true; };
        mode.report = state;
        return mode;
    };
    const auto savable = [](DecPrivateMode mode) {
        mode.savable = true;
        return mode;
    };
    // Initialisation of a static runs once, even with several threads calling. The array takes its
    // length from the list, so no count needs to be kept in step.
    static const auto table = [&] {
        std::array rows{
            flag.operator()<M::applicationCursor>(1),  // DECCKM
            row(
                2,  // DECANM: back to ASCII in every slot
                nullptr,
                [](Terminal& t, bool on) {
                    // Only setting is taken; a reset answers false and leaves the slots alone.
                    if (!on) return false;
                    for (int slot = 0; slot < 4; ++slot)
                        t.setgCharset(slot, nullptr);
                    return true;
                },
                false, nullptr, S::set),
            row(
                3,  // DECCOLM, only when DEC mode 40 allows it
                [](const Terminal& t) { return t.cols_ == 132; },
                [](Terminal& t, bool on) {
                    // Without mode 40 the request changes nothing yet still returns true. The
                    // getter looks at the width itself, so it reads as set whenever the terminal
                    // has 132 columns.
                    if (t.modes_.allow80To132()) t.setColumnMode(on);
                    return true;
                }),
            flag.operator()<M::smoothScroll>(4),  // DECSCLM
            row(
                5,  // DECSCNM
                [](const Terminal& t) { return t.modes_.reverseColors(); },
                [](Terminal& t, bool on) {
                    t.setReverseColors(on);
                    return true;
                }),
            flag.operator()<M::origin>(6),    // DECOM: only the flag; the cursor stays
            flag.operator()<M::autowrap>(7),  // DECAWM
            fixed(8, S::set),
            mouse.operator()<MouseMode::x10>(9),
            fixed(10, S::permanentlyReset),
            flag.operator()<M::cursorBlink>(12),
            fixed(13, S::reset),
            fixed(14, S::reset),
            fixed(18, S::set),
            fixed(19, S::set),
            row(
                25,  // DECTCEM
                [](const Terminal& t) { return !t.modes_.cursorHidden(); },
                [](Terminal& t, bool on) {
                    // The stored flag is the inverse of the mode: setting 25 shows the cursor, so
                    // on becomes hidden false.
                    t.setCursorHidden(!on);
                    return true;
                }),
            fixed(30, S::reset),
            flag.operator()<M::allow80To132>(40),
            row(
                41, nullptr, [](Terminal&, bool on) { return !on; }, false, nullptr, S::reset),
            fixed(42, S::permanentlyReset),
            fixed(44, S::permanentlyReset),
            row(
                45,  // reverse wraparound, meaningful only with autowrap
                [](const Terminal& t) { return t.modes_.reverseWraparound(); },
                [](Terminal& t, bool on) {
                    // Setting is ignored while autowrap is off, so a program has to set 7 before
                    // 45. Resetting goes through in either case.
                    if (!on || t.modes_.wraparound()) t.writeMode(M::reverseWraparound, on);
                    return true;
                }),
            fixed(46, S::permanentlyReset),
            row(
                47, [](const Terminal& t) { return t.isCurrentBufferAlternate(); },
                [](Terminal& t, bool on) {
                    // The number goes along so that setAlternateScreenMode can tell 47, 1047, 1048
                    // and 1049 apart.
                    t.setAlternateScreenMode(47, on);
                    return true;
                }),
            row(63, nullptr, [](Terminal&, bool on) { return on; }),
            flag.operator()<M::applicationKeypad>(66),  // DECNKM
            fixed(67, S::permanentlyReset),
            flag.operator()<M::leftRightMargins>(69),  // DECLRMM: the margins stay as they are
            fixed(80, S::permanentlyReset),
            accepted(95, S::set),
            accepted(117, S::permanentlyReset),  // DECECM: erase colour is always the background
            mouse.operator()<MouseMode::vt200>(1000),
            fixed(1001, S::reset),
            mouse.operator()<MouseMode::buttonEventTracking>(1002),
            mouse.operator()<MouseMode::anyEvent>(1003),
            row(
                1004, [](const Terminal& t) { return t.modes_.sendFocus(); },
                [](Terminal& t, bool on) {
                    t.writeMode(M::sendFocus, on);
                    // Each set asks for a report at once, even when the mode was already on, so
                    // the program starts from the current focus state.
                    if (on) t.sendFocusReport();
                    return true;
                }),
            encoding.operator()<MouseProtocolEncoding::utf8>(1005),
            encoding.operator()<MouseProtocolEncoding::sgr>(1006),
            flag.operator()<M::alternateScroll>(1007),
            encoding.operator()<MouseProtocolEncoding::urxvt>(1015),
            encoding.operator()<MouseProtocolEncoding::sgrPixel>(1016),
            accepted(1034, S::permanentlyReset),
            row(1047, nullptr,
                [](Terminal& t, bool on) {
                    t.setAlternateScreenMode(1047, on);
                    return true;
                }),
            row(1048, nullptr,
                [](Terminal& t, bool on) {
                    t.setAlternateScreenMode(1048, on);
                    return true;
                }),
            row(1049, nullptr,
                [](Terminal& t, bool on) {
                    t.setAlternateScreenMode(1049, on);
                    return true;
                }),
            row(
                1243, [](const Terminal& t) { return t.bidiArrowKeySwap_; },
                [](Terminal& t, bool on) {
                    // The swap lives in a field of the terminal rather than in the mode set, hence
                    // the direct write instead of writeMode.
                    t.bidiArrowKeySwap_ = on;
                    return true;
                },
                true, [](const Terminal& t) { return t.options_.initialBidiArrowKeySwap; }),
            savable(flag.operator()<M::bracketedPaste>(2004)),
            savable(row(
                2026, [](const Terminal& t) { return t.synchronizedOutputActive_; },
                [](Terminal& t, bool on) {
                    if (on) {
                        t.beginSynchronizedOutput();
                    } else {
                        t.endSynchronizedOutput();
                    }
                    return true;
                })),
            accepted(2027, S::permanentlySet),  // grapheme clustering is always on
            savable(flag.operator()<M::colorSchemeUpdates>(2031)),
            savable(row(
                2033, [](const Terminal& t) { return t.modes_.visibilityReportsEnabled(); },
                [](Terminal& t, bool on) {
                    t.writeMode(M::visibilityReports, on);
                    // As with 1004, the flag is written first and the report follows on every set.
                    if (on) t.reportTerminalVisibility();
                    return true;
                })),
            savable(row(
                2048, [](const Terminal& t) { return t.modes_.inBandSizeReportsEnabled(); },
                [](Terminal& t, bool on) {
                    t.writeMode(M::inBandSizeReports, on);
                    if (on) t.reportInBandSizeIfAvailable();
                    return true;
                })),
            row(
                2500, [](const Terminal& t) { return t.currentBidiState_.boxMirroring; },
                [](Terminal& t, bool on) {
                    // changeBidiProperty gets a whole state, so the current one is copied and a
                    // single field changed; the other bidi settings carry over.
                    BidiPresentationState state = t.currentBidiState_;
                    state.boxMirroring = on;
                    t.changeBidiProperty(bidiBoxMirroring, state);
                    return true;
                },
                true, [](const Terminal& t) { return t.options_.initialBidiState.boxMirroring; }),
            row(
                2501, [](const Terminal& t) { return t.currentBidiState_.autodetectDirection; },
                [](Terminal& t, bool on) {
                    BidiPresentationState state = t.currentBidiState_;
                    state.autodetectDirection = on;
                    t.changeBidiProperty(bidiAutodetectDirection, state);
                    return true;
                },
                true,
                [](const Terminal& t) { return t.options_.initialBidiState.autodetectDirection; }),
            // Setting it first has the clipboard protocol re-read what the
            // host allows; DECRQM asks the protocol (cmdDecRqm).
            savable(row(
                5522, [](const Terminal& t) { return t.modes_.kittyPasteEventsEnabled(); },
                [](Terminal& t, bool on) {
                    if (on) t.refreshKittyClipboardCapabilities();
                    t.writeMode(M::kittyPasteEvents, on);
                    return true;
                },
                false, nullptr, S::notRecognized)),
        };
        // The binary search in findDecPrivateMode needs ascending numbers. Equal numbers would be
        // left in no certain order, and a lookup would see just one of them.
        std::sort(rows.begin(), rows.end(),
                  [](const auto& a, const auto& b) { return a.number < b.number; });
        return rows;
    }();
    return table;
}

const DecPrivateMode* Terminal::findDecPrivateMode(int number) {
    const auto table = decPrivateModeTable();
    const auto row = std::lower_bound(table.begin(), table.end(), number,
                                      [](const DecPrivateMode& r, int n) { return r.number < n; });
    // lower_bound stops at the first number not below the one sought, so equality is checked: 11
    // lands on the row for 12 and gives null, and a number above 5522 lands at the end.
    return row != table.end() && row->number == number ? &*row : nullptr;
}

}  // namespace tervix
