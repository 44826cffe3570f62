// The escape-sequence parser: bytes a program writes into a terminal become
// calls on a ParserHandler. Table-driven, with fast paths for text in the
// ground state, CSI sequences whole within a chunk, digits in CSI parameters
// and OSC/APC string data. State is kept between feeds, so a sequence may be
// split across any number of them.
//
// Not thread-safe: each call is made under the owning terminal's lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "tervix/core/csi_parameters.h"
#include "tervix/core/dcs_handler.h"
#include "tervix/core/parser_handler.h"
#include "tervix/core/parser_state_table.h"
#include "tervix/core/sequence_id.h"

namespace tervix {

class Terminal;

class EscapeSequenceParser {
  public:
    // Program-status reports (OSC 7501) have their own, smaller limit.
    static constexpr std::size_t kProgramStatusOscLimit = 4092;
    // What an over-limit OSC 7501 keeps of its dropped data: enough for the
    // UTF-8 rule to tell a later 0x9C terminator from a continuation byte.
    static constexpr std::size_t kProgramStatusKeptTail = 4;
    static constexpr std::size_t kApcLimit = 68'157'440;
    // A string buffer larger than this gives its storage back when emptied,
    // so one huge string does not pin memory for the terminal's lifetime.
    static constexpr std::size_t kStorageThreshold = 1'048'576;

    // A negative limit is taken as 0.
    explicit EscapeSequenceParser(std::int64_t maximumOscBytes);
    ~EscapeSequenceParser();
    EscapeSequenceParser(const EscapeSequenceParser&) = delete;
    EscapeSequenceParser& operator=(const EscapeSequenceParser&) = delete;

    // Parses one chunk. The bytes are borrowed for the call only.
    void parseBorrowed(std::span<const std::uint8_t> bytes, ParserHandler& handler);
    // The same loop made for the terminal, so its handler calls are direct.
    void parseBorrowed(std::span<const std::uint8_t> bytes, Terminal& terminal);

    // Back to the initial state, forgetting every partial sequence; the
    // active DCS handler is dropped without unhook. Called by RIS from inside
    // a parse: the rest of that chunk is then parsed from the reset state.
    void reset(ParserHandler& handler);

    ParserState currentState() const { return fields_.state; }
    // The colon mask of the last SGR (CSI … m); other CSIs leave it.
    std::uint64_t sgrColonMask() const { return fields_.sgrColonMask; }
    std::size_t maximumOscBytes() const { return maximumOscBytes_; }
    // Storage held by the OSC and APC buffers between feeds.
    std::size_t retainedStringCapacity() const {
        return fields_.osc.capacity() + fields_.apc.capacity();
    }

  private:
    // Everything a feed works on; moved into locals for the whole feed and
    // written back once.
    struct Working {
        ParserState state = ParserState::ground;
        std::vector<std::uint8_t> osc;
        bool oscLimitExceeded = false;
        bool oscIgnoredPrefixBytes = false;
        std::vector<std::uint8_t> apc;
        bool apcLimitExceeded = false;
        CsiParameterStorage pars;
        std::uint64_t sgrColonMask = 0;
        SequenceCollector collect;
        std::unique_ptr<DcsHandler> dcs;
    };

    struct OscRunEnd {
        std::size_t stop;
        bool completed;  // an 8-bit ST ended the string
    };

    template <class Handler>
    void parseWith(std::span<const std::uint8_t> bytes, Handler& handler);

    Working takeWorking();
    // Outside a string both buffers are normally empty and small already,
    // and releasing them would change nothing.
    static bool stringsAtRest(const Working& w) {
        return w.osc.empty() && w.apc.empty() && !w.oscLimitExceeded && !w.apcLimitExceeded &&
               !w.oscIgnoredPrefixBytes && w.osc.capacity() <= kStorageThreshold &&
               w.apc.capacity() <= kStorageThreshold;
    }
    static void releaseStrings(Working& w);
    void cleanup(Working& w, ParserHandler& handler) const;
    void startOsc(Working& w) const;
    std::size_t oscLimitFor(bool programStatus) const;
    void appendOsc(Working& w, const std::uint8_t* bytes, std::size_t n) const;
    void appendIgnoredOscByte(Working& w, std::uint8_t b) const;
    OscRunEnd consumeOscRun(Working& w, std::span<const std::uint8_t> bytes, std::size_t start,
                            ParserHandler& handler) const;
    void appendApc(Working& w, const std::uint8_t* bytes, std::size_t n) const;
    static void dispatchAccumulatedOsc(const Working& w, std::uint8_t terminator,
                                       ParserHandler& handler);

    const TransitionTable& table_;
    const std::size_t maximumOscBytes_;
    ParserState initialState_ = ParserState::ground;
    Working fields_;
    int parseDepth_ = 0;
    std::uint64_t resetSerial_ = 0;
};

// Whether the OSC buffer ends inside an incomplete UTF-8 sequence, so that a
// following 0x9C is a continuation byte rather than ST.
bool oscExpectsUTF8Continuation(std::span<const std::uint8_t> osc);
// More than four bytes, beginning with "7501;".
bool isProgramStatusOsc(std::span<const std::uint8_t> osc);

// "Info: Tervix: Parsing error, state: " and a description of the state.
std::string parseErrorLine(const ParsingState& state);

}  // namespace tervix
