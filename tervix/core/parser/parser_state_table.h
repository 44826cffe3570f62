// The parser's states and actions, and the one transition table all parsers
// share: for each (state, byte) an action and the next state, laid out after
// the well-known VT500 state diagram.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace tervix {

enum class ParserState : std::uint8_t {
    ground = 0,
    escape = 1,
    escapeIntermediate = 2,
    csiEntry = 3,
    csiParam = 4,
    csiIntermediate = 5,
    csiIgnore = 6,
    sosPmApcString = 7,  // SOS or PM string, discarded
    oscString = 8,
    apcString = 9,
    dcsEntry = 10,
    dcsParam = 11,
    dcsIgnore = 12,
    dcsIntermediate = 13,
    dcsPassthrough = 14,
    programStatusEscape = 15,  // ESC inside an OSC 7501 string, waiting for the next byte
};

inline constexpr int kParserStateCount = 16;

std::string_view name(ParserState state);

enum class ParserAction : std::uint8_t {
    ignore = 0,
    error = 1,
    print = 2,
    execute = 3,
    oscStart = 4,  // also starts APC strings
    oscPut = 5,    // also APC data
    oscEnd = 6,    // also ends APC strings
    csiDispatch = 7,
    param = 8,
    collect = 9,
    escDispatch = 10,
    clear = 11,
    dcsHook = 12,
    dcsPut = 13,
    dcsUnhook = 14,
};

std::string_view name(ParserAction action);

// Entry (action << 4) | next state at state * 256 + min(byte, 0xA0): bytes
// 0xA0-0xFF all behave like 0xA0, so one row of 161 entries per state.
class TransitionTable {
  public:
    static constexpr std::uint8_t kHighBytes = 0xA0;

    static std::size_t index(ParserState state, std::uint8_t byte) {
        return static_cast<std::size_t>(state) * 256 + (byte < kHighBytes ? byte : kHighBytes);
    }
    std::uint8_t entry(ParserState state, std::uint8_t byte) const {
        return table_[index(state, byte)];
    }
    static ParserAction actionOf(std::uint8_t entry) {
        return static_cast<ParserAction>(entry >> 4);
    }
    static ParserState stateOf(std::uint8_t entry) {
        return static_cast<ParserState>(entry & 0x0F);
    }
    const std::uint8_t* data() const { return table_.data(); }

    void set(ParserState state, std::uint8_t first, std::uint8_t last, ParserAction action,
             ParserState next);
    void set(ParserState state, std::uint8_t byte, ParserAction action, ParserState next) {
        set(state, byte, byte, action, next);
    }

  private:
    std::array<std::uint8_t, kParserStateCount * 256> table_{};
};

TransitionTable buildVt500TransitionTable();

// Built on first use, once per process, never changed afterwards.
const TransitionTable& sharedVt500Table();

}  // namespace tervix
