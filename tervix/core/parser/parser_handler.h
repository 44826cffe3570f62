// What the parser hands on. The parser never sees the screen: a Terminal
// implements this interface and maps each call onto its commands.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "tervix/core/parser/csi_parameters.h"
#include "tervix/core/parser/dcs_handler.h"
#include "tervix/core/parser/parser_state_table.h"
#include "tervix/core/parser/sequence_id.h"

namespace tervix {

// A completed OSC string, without introducer and terminator. Strings that
// went over their byte limit, and empty ones, never reach the handler.
struct OscString {
    std::span<const std::uint8_t> bytes;  // borrowed for the call
    std::uint8_t terminator = 0;          // 0x07, 0x1B or 0x9C
    // A C0 byte was dropped from the string; such a string is never taken
    // as a program-status report even if it now reads "7501;…".
    bool ignoredPrefixBytes = false;
};

// Describes a parse error, for the diagnostic line only.
struct ParsingState {
    std::size_t position = 0;  // index of the byte in the current chunk
    std::uint8_t code = 0;
    ParserState currentState = ParserState::ground;
    std::ptrdiff_t print = -1;  // start of the pending print run
    std::ptrdiff_t dcs = -1;    // start of the pending DCS data run
    std::span<const std::uint8_t> osc;
    std::span<const std::uint8_t> apc;
    std::span<const std::uint8_t> collect;
    bool abort = false;
};

class ParserHandler {
  public:
    virtual ~ParserHandler() = default;

    // A run of text from the ground state: bytes 0x20-0xFF, UTF-8 possibly
    // cut at either end. Borrowed for the call.
    virtual void handlePrintBorrowed(std::span<const std::uint8_t> run) = 0;
    // A C0 control, or an 8-bit control outside the ground state.
    virtual void dispatchExecute(std::uint8_t code) = 0;
    virtual void dispatchEsc(SequenceId id) = 0;
    // Called with at least one parameter; never when more than
    // kMaxCsiParameters were given.
    virtual void dispatchCsi(SequenceId id, const CsiParameters& parameters) = 0;
    virtual void dispatchAccumulatedOsc(const OscString& osc) = 0;
    // The handler for a DCS, or null to drop its data.
    virtual std::unique_ptr<DcsHandler> dispatchDcs(SequenceId id,
                                                    const CsiParameters& parameters) = 0;
    // APC: its first byte and the rest (kitty graphics is 'G').
    virtual void dispatchApc(std::uint8_t command, std::span<const std::uint8_t> content) = 0;
    // An escape sequence began or the parser was reset: UTF-8 bytes the
    // print path held back for a character cut at a chunk end are dropped.
    virtual void resetReadingBuffer() = 0;
    // Reported so the terminal can write its diagnostic line (see
    // parseErrorLine) unless it logs silently.
    virtual void parseError(const ParsingState& state) = 0;
};

}  // namespace tervix
