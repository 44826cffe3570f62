// The parser's loop, as a template over the handler's type. Included by
// escape_sequence_parser.cpp for the ParserHandler interface and by a
// handler's own source file for its final type, whose calls are then
// direct; nothing else includes it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "tervix/core/parser/byte_run_scanner.h"
#include "tervix/core/parser/escape_sequence_parser.h"

namespace tervix {
namespace parser_detail {

inline constexpr std::uint8_t CAN = 0x18;
inline constexpr std::uint8_t SUB = 0x1A;
inline constexpr std::uint8_t ESC = 0x1B;
inline constexpr std::uint8_t ST8 = 0x9C;

// ESC [ … final in one pass, for the CSI sequences programs write all the
// time (SGR, cursor moves, erases); `from` is the index after the '['.
// Collects exactly what the table would and returns the index after the
// final byte, or 0 to leave the sequence to the table: a control or DEL
// inside, a byte that makes it ignored or an error, a 25th parameter, or the
// chunk ending first.
[[gnu::always_inline]] inline std::size_t collectCsiDirect(CsiParameterStorage& pars,
                                                           SequenceCollector& collect,
                                                           const std::uint8_t* data,
                                                           std::size_t from, std::size_t n) {
    collect.reset();
    std::size_t i = from;
    std::uint8_t b = data[i];
    if (static_cast<unsigned>(b) - 0x3Cu < 4u) {  // private marker: < = > ?
        collect.add(b);
        ++i;
    } else if (b == ':') {
        return 0;
    }
    i = pars.collectRun(data, i, n);
    if (i >= n) return 0;
    b = data[i];
    while (static_cast<unsigned>(b) - 0x20u < 0x10u) {  // intermediates
        collect.add(b);
        if (++i >= n) return 0;
        b = data[i];
    }
    if (static_cast<unsigned>(b) - 0x40u >= 0x3Fu) return 0;
    return i + 1;
}

}  // namespace parser_detail

template <class Handler>
void EscapeSequenceParser::parseDirect(std::span<const std::uint8_t> bytes, Handler& handler) {
    using parser_detail::CAN;
    using parser_detail::ESC;
    using parser_detail::ST8;
    using parser_detail::SUB;
    ++parseDepth_;
    const ParseSignpost signpost;
    std::uint64_t serial = resetSerial_;
    Working w = takeWorking();

    const std::uint8_t* const data = bytes.data();
    const std::size_t n = bytes.size();
    const std::uint8_t* const table = table_.data();
    std::ptrdiff_t print = -1;
    std::ptrdiff_t dcsRun = -1;
    std::size_t i = 0;
    // The OSC and APC buffers change only inside a string, which is entered
    // through the oscStart action: until that runs (or unless the feed began
    // outside ground or with a string held), the CSI fast path may skip
    // checking them.
    bool stringsMayBeBusy = w.state != ParserState::ground || !stringsAtRest(w);

    // Built from the pointer: subspan would test the length for
    // dynamic_extent on every run.
    const auto run = [&](std::ptrdiff_t from, std::size_t to) {
        return std::span<const std::uint8_t>(data + from, to - static_cast<std::size_t>(from));
    };
    // Hands over whichever run is pending (only one can be). Every way out
    // of ground or of DCS data ends its run here, so what a handler receives
    // does not depend on where chunks were cut.
    const auto flushRuns = [&](std::size_t to) {
        if (print >= 0) {
            handler.handlePrintBorrowed(run(print, to));
            print = -1;
        } else if (dcsRun >= 0) {
            if (w.dcs) w.dcs->put(run(dcsRun, to));
            dcsRun = -1;
        }
    };

    // RIS from a handler: carry on from the reset state, so the bytes after
    // it mean the same whether or not they came in this chunk.
    const auto resumeAfterReset = [&] {
        if (resetSerial_ != serial) [[unlikely]] {
            serial = resetSerial_;
            w = takeWorking();
            print = -1;
            dcsRun = -1;
            stringsMayBeBusy = true;
        }
    };

    while (i < n) {
        std::uint8_t b = data[i];
        if (w.state == ParserState::ground) {
            if (b >= 0x20) {
                if (print < 0) print = static_cast<std::ptrdiff_t>(i);
                i = ByteRunScanner::firstC0(bytes, i);
                if (i >= n) break;
                b = data[i];
            }
            // A whole CSI sequence in the chunk: the same calls the table
            // would make for ESC, '[', the parameters and the final byte.
            if (b == ESC && i + 2 < n && data[i + 1] == '[') {
                const std::size_t end =
                    parser_detail::collectCsiDirect(w.pars, w.collect, data, i + 2, n);
                if (end != 0) {
                    flushRuns(i);
                    if (stringsMayBeBusy) [[unlikely]] {
                        releaseStrings(w);
                        stringsMayBeBusy = false;
                    }
                    // Once for the ESC and once for the '[', as the table
                    // does: a handler sees the same calls however the
                    // sequence was cut.
                    handler.resetReadingBuffer();
                    handler.resetReadingBuffer();
                    const std::uint8_t final = data[end - 1];
                    if (final == 'm') w.sgrColonMask = w.pars.colonMask;
                    handler.dispatchCsi(w.collect.id(final), w.pars.view());
                    i = end;
                    resumeAfterReset();
                    continue;
                }
            }
            // Line ends and the other C0 controls of text: the table's
            // action, without the general dispatch around it.
            const std::uint8_t entry = table[TransitionTable::index(ParserState::ground, b)];
            if (TransitionTable::actionOf(entry) == ParserAction::execute) {
                flushRuns(i);
                handler.dispatchExecute(b);
                w.state = TransitionTable::stateOf(entry);
                ++i;
                resumeAfterReset();
                continue;
            }
        } else if (w.state == ParserState::csiParam && static_cast<unsigned>(b) - '0' < 10u) {
            i = w.pars.digits(data, i, n);
            if (i >= n) break;
            b = data[i];
        }

        const ParserState state = w.state;
        const std::uint8_t entry = table[TransitionTable::index(state, b)];
        ParserState next = TransitionTable::stateOf(entry);
        std::size_t after = i + 1;

        switch (TransitionTable::actionOf(entry)) {
            case ParserAction::ignore:
                if (state == ParserState::oscString) w.osc.appendIgnored(b);
                flushRuns(i);
                break;
            case ParserAction::error:
                if (b >= TransitionTable::kHighBytes &&
                    (state == ParserState::csiIgnore || state == ParserState::dcsIgnore)) {
                    next = state;
                } else if (b >= TransitionTable::kHighBytes &&
                           state == ParserState::dcsPassthrough) {
                    if (dcsRun < 0) dcsRun = static_cast<std::ptrdiff_t>(i);
                    next = state;
                } else {
                    // The offending byte (EM in text, say) is not text: end
                    // the run before it so it never reaches the print path.
                    flushRuns(i);
                    const CollectedBytes collected = collectedBytes(w.collect.id(0));
                    handler.parseError(
                        {i, b, state, print, dcsRun, w.osc.text(), w.apc, collected.view(), false});
                }
                break;
            case ParserAction::print:
                if (print < 0) print = static_cast<std::ptrdiff_t>(i);
                break;
            case ParserAction::execute:
                flushRuns(i);
                handler.dispatchExecute(b);
                break;
            case ParserAction::oscStart:
                flushRuns(i);
                stringsMayBeBusy = true;
                if (next == ParserState::apcString) {
                    startApc(w);
                } else {
                    w.osc.start();
                }
                break;
            case ParserAction::oscPut:
                if (state == ParserState::apcString) {
                    after = ByteRunScanner::firstC0(bytes, i);
                    appendApc(w, data + i, after - i);
                } else {
                    const OscStringCollector::RunEnd end = w.osc.consumeRun(bytes, i);
                    if (end.terminated) {
                        dispatchFinishedOsc(w, ST8, handler);
                        cleanup(w, handler);
                        next = ParserState::ground;
                        after = end.stop + 1;
                    } else {
                        after = end.stop;
                    }
                }
                break;
            case ParserAction::oscEnd:
                if (state == ParserState::apcString) {
                    if (b != CAN && b != SUB && !w.apcLimitExceeded && !w.apc.empty()) {
                        handler.dispatchApc(w.apc[0],
                                            std::span<const std::uint8_t>(w.apc).subspan(1));
                    }
                } else if (b != CAN && b != SUB) {
                    if (b == ESC && w.osc.waitsForBackslash()) {
                        // A strict string ends only with ESC \; the next
                        // byte decides.
                        next = ParserState::programStatusEscape;
                        break;
                    }
                    dispatchFinishedOsc(w, b, handler);
                }
                cleanup(w, handler);
                if (b == ESC) next = ParserState::escape;
                break;
            case ParserAction::csiDispatch:
                if (!w.pars.limitExceeded) {
                    if (b == 'm') w.sgrColonMask = w.pars.colonMask;
                    handler.dispatchCsi(w.collect.id(b), w.pars.view());
                }
                break;
            case ParserAction::param:
                if (b == ';' || b == ':') {
                    w.pars.separator(b == ':');
                } else {
                    w.pars.digit(b - '0');
                }
                break;
            case ParserAction::collect:
                w.collect.add(b);
                break;
            case ParserAction::escDispatch:
                if (state == ParserState::programStatusEscape) {
                    if (b == '\\') {
                        dispatchFinishedOsc(w, ESC, handler);
                        cleanup(w, handler);
                        next = ParserState::ground;
                    } else {
                        // Not ST: the string is dropped and the byte starts
                        // an escape sequence (ESC 7 still saves the cursor).
                        w.osc.start();
                        next = ParserState::escape;
                        after = i;
                    }
                } else {
                    handler.dispatchEsc(w.collect.id(b));
                }
                break;
            case ParserAction::clear:
                flushRuns(i);
                cleanup(w, handler);
                break;
            case ParserAction::dcsHook:
                w.dcs.reset();
                if (!w.pars.limitExceeded) {
                    const SequenceId id = w.collect.id(b);
                    const CsiParameters parameters = w.pars.view();
                    w.dcs = handler.dispatchDcs(id, parameters);
                    if (w.dcs) w.dcs->hook(id, parameters);
                }
                break;
            case ParserAction::dcsPut:
                if (dcsRun < 0) dcsRun = static_cast<std::ptrdiff_t>(i);
                break;
            case ParserAction::dcsUnhook:
                if (w.dcs) {
                    if (dcsRun >= 0) w.dcs->put(run(dcsRun, i));
                    w.dcs->unhook();
                    w.dcs.reset();
                }
                dcsRun = -1;
                cleanup(w, handler);
                if (b == ESC) next = ParserState::escape;
                break;
        }
        w.state = next;
        i = after;
        resumeAfterReset();
    }

    flushRuns(n);
    if (resetSerial_ != serial) w = takeWorking();
    fields_ = std::move(w);
    --parseDepth_;
}

}  // namespace tervix
