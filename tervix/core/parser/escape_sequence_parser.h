// The escape-sequence parser: bytes a program writes into a terminal become
// calls on a ParserHandler. Table-driven, with fast paths for text in the
// ground state, CSI sequences whole within a chunk, digits in CSI parameters
// and OSC/APC string data. State is kept between feeds, so a sequence may be
// split across any number of them. It knows the grammar only: what a
// sequence means is the handler's, and the one string rule beyond the
// grammar (StrictOscStringRule) is supplied by the parser's owner.
//
// Not thread-safe: each call is made under the owning terminal's lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "tervix/core/parser/csi_parameters.h"
#include "tervix/core/parser/dcs_handler.h"
#include "tervix/core/parser/osc_string_collector.h"
#include "tervix/core/parser/parser_handler.h"
#include "tervix/core/parser/parser_state_table.h"
#include "tervix/core/parser/sequence_id.h"

namespace tervix {

class EscapeSequenceParser {
  public:
    static constexpr std::size_t kApcLimit = 68'157'440;
    // A string buffer larger than this gives its storage back when emptied,
    // so one huge string does not pin memory for the terminal's lifetime.
    static constexpr std::size_t kStorageThreshold = OscStringCollector::kStorageThreshold;

    // A negative limit is taken as 0.
    explicit EscapeSequenceParser(std::int64_t maximumOscBytes,
                                  StrictOscStringRule strictOscStrings = {});
    ~EscapeSequenceParser();
    EscapeSequenceParser(const EscapeSequenceParser&) = delete;
    EscapeSequenceParser& operator=(const EscapeSequenceParser&) = delete;

    // Parses one chunk. The bytes are borrowed for the call only.
    void parseBorrowed(std::span<const std::uint8_t> bytes, ParserHandler& handler);
    // The same loop over a handler's own type, so that calls to its final
    // methods are direct and the small ones inlined. Defined in
    // escape_sequence_parser_loop.h, which only the handler's own source
    // file includes.
    template <class Handler>
    void parseDirect(std::span<const std::uint8_t> bytes, Handler& handler);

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
        Working(std::size_t maximumOscBytes, StrictOscStringRule rule)
            : osc(maximumOscBytes, rule) {}
        ParserState state = ParserState::ground;
        OscStringCollector osc;
        std::vector<std::uint8_t> apc;
        bool apcLimitExceeded = false;
        CsiParameterStorage pars;
        std::uint64_t sgrColonMask = 0;
        SequenceCollector collect;
        std::unique_ptr<DcsHandler> dcs;
    };

    // "Parser.Parse" signposts around each feed, when profiling asks for them.
    class ParseSignpost {
      public:
        ParseSignpost();
        ~ParseSignpost();
        ParseSignpost(const ParseSignpost&) = delete;
        ParseSignpost& operator=(const ParseSignpost&) = delete;

      private:
        std::uint64_t id_ = 0;
    };

    Working freshWorking() const { return Working(maximumOscBytes_, strictOscStrings_); }
    Working takeWorking();
    // Outside a string both buffers are normally empty and small already,
    // and releasing them would change nothing.
    static bool stringsAtRest(const Working& w) {
        return w.osc.atRest() && w.apc.empty() && !w.apcLimitExceeded &&
               w.apc.capacity() <= kStorageThreshold;
    }
    static void releaseStrings(Working& w);
    static void startApc(Working& w);
    void cleanup(Working& w, ParserHandler& handler) const;
    void appendApc(Working& w, const std::uint8_t* bytes, std::size_t n) const;
    static void dispatchFinishedOsc(const Working& w, std::uint8_t terminator,
                                    ParserHandler& handler) {
        if (const auto osc = w.osc.finished(terminator)) handler.dispatchAccumulatedOsc(*osc);
    }

    const TransitionTable& table_;
    const std::size_t maximumOscBytes_;
    const StrictOscStringRule strictOscStrings_;
    ParserState initialState_ = ParserState::ground;
    Working fields_;
    int parseDepth_ = 0;
    std::uint64_t resetSerial_ = 0;
};

// "Info: Tervix: Parsing error, state: " and a description of the state.
std::string parseErrorLine(const ParsingState& state);

}  // namespace tervix
