#include "tervix/core/escape_sequence_parser.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>

#include "tervix/core/byte_run_scanner.h"
#include "tervix/core/diagnostic_log.h"
#include "tervix/core/profiling.h"
#include "tervix/core/terminal.h"

namespace tervix {

namespace {

constexpr std::uint8_t CAN = 0x18;
constexpr std::uint8_t SUB = 0x1A;
constexpr std::uint8_t ESC = 0x1B;
constexpr std::uint8_t ST8 = 0x9C;

constexpr std::array<std::uint8_t, 5> kProgramStatusPrefix{'7', '5', '0', '1', ';'};

constexpr std::string_view kProfileCategory = "ParserProfile";
std::atomic<std::uint64_t> lastParseSignpost{0};

// "Parser.Parse" signposts, when TERVIX_PROFILE is "1".
class ParseSignpost {
  public:
    ParseSignpost() {
        if (!Profiling::signpostsEnabled()) return;
        id_ = lastParseSignpost.fetch_add(1, std::memory_order_relaxed) + 1;
        logLine(kProfileCategory, "begin Parser.Parse id=" + std::to_string(id_));
    }
    ~ParseSignpost() {
        if (id_ != 0) logLine(kProfileCategory, "end Parser.Parse id=" + std::to_string(id_));
    }
    ParseSignpost(const ParseSignpost&) = delete;
    ParseSignpost& operator=(const ParseSignpost&) = delete;

  private:
    std::uint64_t id_ = 0;
};

void releaseOrClear(std::vector<std::uint8_t>& buffer, bool limitExceeded) {
    if (limitExceeded || buffer.capacity() > EscapeSequenceParser::kStorageThreshold) {
        std::vector<std::uint8_t>().swap(buffer);
    } else {
        buffer.clear();
    }
}

// Whether the first five bytes of `head` followed by `tail` are "7501;".
bool beginsWithProgramStatusPrefix(std::span<const std::uint8_t> head, const std::uint8_t* tail,
                                   std::size_t n) {
    if (head.size() + n < kProgramStatusPrefix.size()) return false;
    for (std::size_t k = 0; k < kProgramStatusPrefix.size(); ++k) {
        const std::uint8_t b = k < head.size() ? head[k] : tail[k - head.size()];
        if (b != kProgramStatusPrefix[k]) return false;
    }
    return true;
}

// osc becomes "7501;" followed by the last four bytes of `kept` then `n`.
void retainDroppedOscTail(std::vector<std::uint8_t>& osc, std::span<const std::uint8_t> kept,
                          const std::uint8_t* bytes, std::size_t n) {
    constexpr std::size_t tail = EscapeSequenceParser::kProgramStatusKeptTail;
    std::array<std::uint8_t, tail> out{};
    const std::size_t fromNew = std::min(n, tail);
    const std::size_t fromKept = std::min(kept.size(), tail - fromNew);
    std::copy(kept.end() - static_cast<std::ptrdiff_t>(fromKept), kept.end(), out.begin());
    std::copy(bytes + (n - fromNew), bytes + n,
              out.begin() + static_cast<std::ptrdiff_t>(fromKept));
    osc.assign(kProgramStatusPrefix.begin(), kProgramStatusPrefix.end());
    osc.insert(osc.end(), out.begin(),
               out.begin() + static_cast<std::ptrdiff_t>(fromKept + fromNew));
}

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

std::string hexByte(std::uint8_t b) {
    static constexpr char digits[] = "0123456789ABCDEF";
    return {'0', 'x', digits[b >> 4], digits[b & 0x0F]};
}

std::string byteList(std::span<const std::uint8_t> bytes) {
    std::string out = "[";
    for (std::size_t k = 0; k < bytes.size(); ++k) {
        if (k > 0) out += ", ";
        out += std::to_string(bytes[k]);
    }
    return out + "]";
}

}  // namespace

bool oscExpectsUTF8Continuation(std::span<const std::uint8_t> osc) {
    const std::size_t n = osc.size();
    std::size_t k = 0;
    while (k < 3 && k < n && (osc[n - 1 - k] & 0xC0) == 0x80)
        ++k;
    if (k == n || k == 3) return false;
    const std::uint8_t lead = osc[n - 1 - k];
    std::size_t length = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
    } else {
        return false;
    }
    return k < length - 1;
}

bool isProgramStatusOsc(std::span<const std::uint8_t> osc) {
    return osc.size() > 4 &&
           std::equal(kProgramStatusPrefix.begin(), kProgramStatusPrefix.end(), osc.begin());
}

std::string parseErrorLine(const ParsingState& s) {
    std::string line = "Info: Tervix: Parsing error, state: ParsingState(position: ";
    line += std::to_string(s.position);
    line += ", code: " + hexByte(s.code);
    line += ", currentState: ";
    line += name(s.currentState);
    line += ", print: " + std::to_string(s.print);
    line += ", dcs: " + std::to_string(s.dcs);
    line += ", osc: " + byteList(s.osc);
    line += ", apc: " + byteList(s.apc);
    line += ", collect: " + byteList(s.collect);
    line += ", parameters: [], abort: ";
    line += s.abort ? "true" : "false";
    return line + ")";
}

EscapeSequenceParser::EscapeSequenceParser(std::int64_t maximumOscBytes)
    : table_(sharedVt500Table()),
      maximumOscBytes_(static_cast<std::size_t>(std::max<std::int64_t>(maximumOscBytes, 0))) {}

EscapeSequenceParser::~EscapeSequenceParser() = default;

EscapeSequenceParser::Working EscapeSequenceParser::takeWorking() {
    Working w = std::move(fields_);
    // A nested feed from inside a handler starts from the state before this
    // one, with nothing partial collected.
    fields_ = Working{};
    fields_.state = w.state;
    fields_.sgrColonMask = w.sgrColonMask;
    return w;
}

void EscapeSequenceParser::reset(ParserHandler& handler) {
    if (parseDepth_ > 0) ++resetSerial_;
    fields_ = Working{};
    fields_.state = initialState_;
    handler.resetReadingBuffer();
}

void EscapeSequenceParser::releaseStrings(Working& w) {
    if (stringsAtRest(w)) return;
    releaseOrClear(w.osc, w.oscLimitExceeded);
    releaseOrClear(w.apc, w.apcLimitExceeded);
    w.oscLimitExceeded = false;
    w.oscIgnoredPrefixBytes = false;
    w.apcLimitExceeded = false;
}

void EscapeSequenceParser::cleanup(Working& w, ParserHandler& handler) const {
    releaseStrings(w);
    w.pars.reset();
    w.collect.reset();
    handler.resetReadingBuffer();
}

void EscapeSequenceParser::startOsc(Working& w) const {
    releaseOrClear(w.osc, w.oscLimitExceeded);
    w.oscLimitExceeded = false;
    w.oscIgnoredPrefixBytes = false;
}

std::size_t EscapeSequenceParser::oscLimitFor(bool programStatus) const {
    return programStatus ? std::min(maximumOscBytes_, kProgramStatusOscLimit) : maximumOscBytes_;
}

void EscapeSequenceParser::appendOsc(Working& w, const std::uint8_t* bytes, std::size_t n) const {
    if (n == 0) return;
    if (w.oscLimitExceeded) {
        // Only an over-limit OSC 7501 still tracks anything: its tail.
        if (isProgramStatusOsc(w.osc)) {
            const std::span<const std::uint8_t> kept(w.osc.data() + kProgramStatusPrefix.size(),
                                                     w.osc.size() - kProgramStatusPrefix.size());
            const std::array<std::uint8_t, kProgramStatusKeptTail> copy = [&] {
                std::array<std::uint8_t, kProgramStatusKeptTail> a{};
                std::copy(kept.begin(), kept.end(), a.begin());
                return a;
            }();
            retainDroppedOscTail(w.osc, {copy.data(), kept.size()}, bytes, n);
        }
        return;
    }
    const bool programStatus = beginsWithProgramStatusPrefix(w.osc, bytes, n);
    const std::size_t limit = oscLimitFor(programStatus);
    if (w.osc.size() + n <= limit) {
        w.osc.insert(w.osc.end(), bytes, bytes + n);
        return;
    }
    w.oscLimitExceeded = true;
    if (programStatus) {
        const std::vector<std::uint8_t> whole = std::move(w.osc);
        retainDroppedOscTail(w.osc, whole, bytes, n);
    } else if (limit > w.osc.size()) {
        w.osc.insert(w.osc.end(), bytes, bytes + (limit - w.osc.size()));
    }
}

void EscapeSequenceParser::appendIgnoredOscByte(Working& w, std::uint8_t b) const {
    // Program-status reports keep their newlines; other strings lose C0
    // bytes, and remember it so a "7501;" made up by the loss is not honoured.
    if (!isProgramStatusOsc(w.osc)) {
        w.oscIgnoredPrefixBytes = true;
        return;
    }
    appendOsc(w, &b, 1);
}

void EscapeSequenceParser::appendApc(Working& w, const std::uint8_t* bytes, std::size_t n) const {
    if (w.apcLimitExceeded || n == 0) return;
    if (w.apc.size() + n <= kApcLimit) {
        w.apc.insert(w.apc.end(), bytes, bytes + n);
        return;
    }
    w.apc.insert(w.apc.end(), bytes, bytes + (kApcLimit - w.apc.size()));
    w.apcLimitExceeded = true;
}

void EscapeSequenceParser::dispatchAccumulatedOsc(const Working& w, std::uint8_t terminator,
                                                  ParserHandler& handler) {
    if (w.oscLimitExceeded || w.osc.empty()) return;
    handler.dispatchAccumulatedOsc({w.osc, terminator, w.oscIgnoredPrefixBytes});
}

EscapeSequenceParser::OscRunEnd EscapeSequenceParser::consumeOscRun(
    Working& w, std::span<const std::uint8_t> bytes, std::size_t start,
    ParserHandler& handler) const {
    const std::uint8_t* data = bytes.data();
    const std::size_t n = bytes.size();
    // An over-limit string other than OSC 7501 only waits for its end.
    if (w.oscLimitExceeded && !isProgramStatusOsc(w.osc)) {
        return {ByteRunScanner::firstC0(bytes, start), false};
    }
    std::size_t a = start;
    for (;;) {
        const std::size_t p = ByteRunScanner::firstC0OrStringTerminator(bytes, a);
        appendOsc(w, data + a, p - a);
        if (p == n || data[p] < 0x20) return {p, false};
        // 0x9C: ST, unless it continues a UTF-8 character (U+271C is E2 9C 9C).
        if (!w.oscLimitExceeded) {
            if (!oscExpectsUTF8Continuation(w.osc)) {
                dispatchAccumulatedOsc(w, ST8, handler);
                return {p, true};
            }
            appendOsc(w, &data[p], 1);
            if (w.oscLimitExceeded && !isProgramStatusOsc(w.osc)) {
                return {ByteRunScanner::firstC0(bytes, p + 1), false};
            }
        } else if (isProgramStatusOsc(w.osc)) {
            if (!oscExpectsUTF8Continuation(w.osc)) return {p, true};
            appendOsc(w, &data[p], 1);
        } else {
            return {ByteRunScanner::firstC0(bytes, p + 1), false};
        }
        a = p + 1;
    }
}

// Over the handler's type: for the Terminal, whose handler methods are final,
// every call below is direct and the small ones are inlined.
template <class Handler>
void EscapeSequenceParser::parseWith(std::span<const std::uint8_t> bytes, Handler& handler) {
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
                const std::size_t end = collectCsiDirect(w.pars, w.collect, data, i + 2, n);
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
                if (state == ParserState::oscString) appendIgnoredOscByte(w, b);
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
                        {i, b, state, print, dcsRun, w.osc, w.apc, collected.view(), false});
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
                    releaseOrClear(w.apc, w.apcLimitExceeded);
                    w.apcLimitExceeded = false;
                } else {
                    startOsc(w);
                }
                break;
            case ParserAction::oscPut:
                if (state == ParserState::apcString) {
                    after = ByteRunScanner::firstC0(bytes, i);
                    appendApc(w, data + i, after - i);
                } else {
                    const OscRunEnd end = consumeOscRun(w, bytes, i, handler);
                    if (end.completed) {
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
                    if (b == ESC && isProgramStatusOsc(w.osc) && !w.oscLimitExceeded &&
                        !w.oscIgnoredPrefixBytes) {
                        // OSC 7501 ends only with ESC \; the next byte decides.
                        next = ParserState::programStatusEscape;
                        break;
                    }
                    dispatchAccumulatedOsc(w, b, handler);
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
                        dispatchAccumulatedOsc(w, ESC, handler);
                        cleanup(w, handler);
                        next = ParserState::ground;
                    } else {
                        // Not ST: the report is dropped and the byte starts
                        // an escape sequence (ESC 7 still saves the cursor).
                        startOsc(w);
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

void EscapeSequenceParser::parseBorrowed(std::span<const std::uint8_t> bytes,
                                         ParserHandler& handler) {
    parseWith(bytes, handler);
}

void EscapeSequenceParser::parseBorrowed(std::span<const std::uint8_t> bytes, Terminal& terminal) {
    parseWith(bytes, terminal);
}

}  // namespace tervix
