/*
 * Holds the parts of the parser that do not depend on the handler's type: construction, reset,
 * string buffer upkeep and the error text. A feed moves the state out of fields_ with takeWorking,
 * runs the loop on that local copy and moves it back at the end. Cleanup and the append helpers
 * therefore work on the Working they are given, while reset changes fields_ and signals a running
 * loop through resetSerial_.
 */
#include "tervix/core/parser/escape_sequence_parser.h"

#include <algorithm>
#include <atomic>

#include "tervix/core/diagnostics/diagnostic_log.h"
#include "tervix/core/parser/escape_sequence_parser_loop.h"
#include "tervix/core/diagnostics/profiling.h"

namespace tervix {

namespace {

constexpr std::string_view kProfileCategory = "ParserProfile";
std::atomic<std::uint64_t> lastParseSignpost{0};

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

// clear() keeps the capacity, so ordinary strings reuse their storage; swapping with an empty
// vector gives it back.
void releaseOrClear(std::vector<std::uint8_t>& buffer, bool limitExceeded) {
    if (limitExceeded || buffer.capacity() > EscapeSequenceParser::kStorageThreshold) {
        std::vector<std::uint8_t>().swap(buffer);
    } else {
        buffer.clear();
    }
}

}  // namespace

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

EscapeSequenceParser::ParseSignpost::ParseSignpost() {
    if (!Profiling::signpostsEnabled()) return;
    // Ids start at 1, leaving 0 to mean that no begin line was logged. The destructor then stays
    // silent even if profiling is switched on in mid-feed.
    id_ = lastParseSignpost.fetch_add(1, std::memory_order_relaxed) + 1;
    logLine(kProfileCategory, "begin Parser.Parse id=" + std::to_string(id_));
}

EscapeSequenceParser::ParseSignpost::~ParseSignpost() {
    if (id_ != 0) logLine(kProfileCategory, "end Parser.Parse id=" + std::to_string(id_));
}

EscapeSequenceParser::EscapeSequenceParser(std::int64_t maximumOscBytes,
                                           StrictOscStringRule strictOscStrings)
    : table_(sharedVt500Table()),
      maximumOscBytes_(static_cast<std::size_t>(std::max<std::int64_t>(maximumOscBytes, 0))),
      strictOscStrings_(strictOscStrings),
      fields_(freshWorking()) {}

EscapeSequenceParser::~EscapeSequenceParser() = default;

EscapeSequenceParser::Working EscapeSequenceParser::takeWorking() {
    Working w = std::move(fields_);
    // A nested feed from inside a handler starts from the state before this
    // one, with nothing partial collected.
    fields_ = freshWorking();
    fields_.state = w.state;
    // Keeps the last SGR's mask readable through sgrColonMask() during the feed; a mask set by
    // this feed shows there only once w is written back.
    fields_.sgrColonMask = w.sgrColonMask;
    return w;
}

void EscapeSequenceParser::reset(ParserHandler& handler) {
    // During a parse the live state is in the loop's local Working, out of reach here. The changed
    // serial makes the loop discard that copy, along with its DCS handler, and take the reset
    // fields_.
    if (parseDepth_ > 0) ++resetSerial_;
    fields_ = freshWorking();
    fields_.state = initialState_;
    handler.resetReadingBuffer();
}

void EscapeSequenceParser::releaseStrings(Working& w) {
    if (stringsAtRest(w)) return;
    w.osc.release();
    releaseOrClear(w.apc, w.apcLimitExceeded);
    w.apcLimitExceeded = false;
}

void EscapeSequenceParser::startApc(Working& w) {
    releaseOrClear(w.apc, w.apcLimitExceeded);
    w.apcLimitExceeded = false;
}

// Leaves w.state, w.dcs and w.sgrColonMask alone: the loop stores the next state itself, and the
// mask must outlast its sequence.
void EscapeSequenceParser::cleanup(Working& w, ParserHandler& handler) const {
    releaseStrings(w);
    w.pars.reset();
    w.collect.reset();
    handler.resetReadingBuffer();
}

void EscapeSequenceParser::appendApc(Working& w, const std::uint8_t* bytes, std::size_t n) const {
    if (w.apcLimitExceeded || n == 0) return;
    if (w.apc.size() + n <= kApcLimit) {
        w.apc.insert(w.apc.end(), bytes, bytes + n);
        return;
    }
    // Fills up to the limit exactly: with 3 bytes of room and n = 10, 3 are kept. The flag then
    // makes later pieces no-ops and keeps the cut string from being dispatched.
    w.apc.insert(w.apc.end(), bytes, bytes + (kApcLimit - w.apc.size()));
    w.apcLimitExceeded = true;
}

void EscapeSequenceParser::parseBorrowed(std::span<const std::uint8_t> bytes,
                                         ParserHandler& handler) {
    parseDirect(bytes, handler);
}

}  // namespace tervix
