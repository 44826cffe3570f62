/*
 * Builds the table that gives, for a state and a byte, the action to run and the state to go to,
 * packed into one byte. buildVt500TransitionTable fills it in layers, and because set overwrites,
 * a later row wins over an earlier one: first an error default, then the transitions shared by the
 * sequence states, then each state's own rows. Moving a block can therefore change the grammar
 * without any compile error. sharedVt500Table keeps one finished copy for the whole process.
 */
#include "tervix/core/parser/parser_state_table.h"

namespace tervix {

namespace {

using A = ParserAction;
using S = ParserState;

// Indexed by the enum's numeric value, so the order here must follow ParserState; kActionNames
// depends on ParserAction in the same way.
constexpr std::array<std::string_view, kParserStateCount> kStateNames{
    "ground",    "escape",          "escapeIntermediate", "csiEntry",
    "csiParam",  "csiIntermediate", "csiIgnore",          "sosPmApcString",
    "oscString", "apcString",       "dcsEntry",           "dcsParam",
    "dcsIgnore", "dcsIntermediate", "dcsPassthrough",     "programStatusEscape"};

constexpr std::array<std::string_view, 15> kActionNames{
    "ignore", "error",   "print",       "execute", "oscStart", "oscPut", "oscEnd",   "csiDispatch",
    "param",  "collect", "escDispatch", "clear",   "dcsHook",  "dcsPut", "dcsUnhook"};

// eachSequenceState counts from 0 up to this value, which leaves out programStatusEscape. A new
// state numbered above it would get neither the error default nor the shared transitions.
constexpr S kLastSequenceState = S::dcsPassthrough;

// The C0 controls other than EM, SUB and ESC keep the state they arrive in:
// escape and CSI sequences execute them, DCS headers ignore them.
void controlsStay(TransitionTable& t, S state, A action) {
    t.set(state, 0x00, 0x18, action, state);
    t.set(state, 0x1C, 0x1F, action, state);
}

}  // namespace

std::string_view name(ParserState state) {
    return kStateNames[static_cast<std::size_t>(state)];
}

std::string_view name(ParserAction action) {
    return kActionNames[static_cast<std::size_t>(action)];
}

void TransitionTable::set(ParserState state, std::uint8_t first, std::uint8_t last,
                          ParserAction action, ParserState next) {
    // Action and state get four bits each: param (8) with csiParam (4) becomes 0x84. All sixteen
    // state values are in use, so another state would not fit this layout.
    const auto value = static_cast<std::uint8_t>((static_cast<unsigned>(action) << 4) |
                                                 static_cast<unsigned>(next));
    // Stops at kHighBytes because index() maps every higher byte to that same entry.
    for (unsigned b = first; b <= last && b <= TransitionTable::kHighBytes; ++b) {
        table_[index(state, static_cast<std::uint8_t>(b))] = value;
    }
}

TransitionTable buildVt500TransitionTable() {
    TransitionTable t;
    const auto eachSequenceState = [&](auto&& fn) {
        for (int s = 0; s <= static_cast<int>(kLastSequenceState); ++s)
            fn(static_cast<S>(s));
    };

    // Whatever no row below claims is an error that returns to ground.
    eachSequenceState(
        [&](S s) { t.set(s, 0x00, TransitionTable::kHighBytes, A::error, S::ground); });
    t.set(S::ground, 0x20, 0x7E, A::print, S::ground);

    // The transitions valid from anywhere, written once.
    eachSequenceState([&](S s) {
        t.set(s, 0x18, A::execute, S::ground);
        t.set(s, 0x1A, A::execute, S::ground);
        t.set(s, 0x80, 0x8F, A::execute, S::ground);
        t.set(s, 0x91, 0x97, A::execute, S::ground);
        t.set(s, 0x99, A::execute, S::ground);
        t.set(s, 0x9A, A::execute, S::ground);
        t.set(s, 0x9C, A::ignore, S::ground);
        t.set(s, 0x1B, A::clear, S::escape);
        t.set(s, 0x9D, A::oscStart, S::oscString);
        t.set(s, 0x98, A::ignore, S::sosPmApcString);
        t.set(s, 0x9E, A::ignore, S::sosPmApcString);
        t.set(s, 0x9F, A::oscStart, S::apcString);
        t.set(s, 0x9B, A::clear, S::csiEntry);
        t.set(s, 0x90, A::clear, S::dcsEntry);
    });

    // ground
    controlsStay(t, S::ground, A::execute);
    t.set(S::ground, 0x7F, A::error, S::ground);

    // escape
    controlsStay(t, S::escape, A::execute);
    t.set(S::escape, 0x20, 0x2F, A::collect, S::escapeIntermediate);
    // The final bytes are cut into ranges around the introducers P, X, [, ], ^ and _, which do the
    // same as their 8-bit forms 0x90, 0x98, 0x9B, 0x9D, 0x9E and 0x9F above.
    t.set(S::escape, 0x30, 0x4F, A::escDispatch, S::ground);
    t.set(S::escape, 'P', A::clear, S::dcsEntry);
    t.set(S::escape, 0x51, 0x57, A::escDispatch, S::ground);
    t.set(S::escape, 'X', A::ignore, S::sosPmApcString);
    t.set(S::escape, 'Y', 'Z', A::escDispatch, S::ground);
    t.set(S::escape, '[', A::clear, S::csiEntry);
    t.set(S::escape, '\\', A::escDispatch, S::ground);
    t.set(S::escape, ']', A::oscStart, S::oscString);
    t.set(S::escape, '^', A::ignore, S::sosPmApcString);
    t.set(S::escape, '_', A::oscStart, S::apcString);
    t.set(S::escape, 0x60, 0x7E, A::escDispatch, S::ground);
    t.set(S::escape, 0x7F, A::ignore, S::escape);

    // escapeIntermediate
    controlsStay(t, S::escapeIntermediate, A::execute);
    t.set(S::escapeIntermediate, 0x20, 0x2F, A::collect, S::escapeIntermediate);
    // After an intermediate the introducers lose their meaning, so '[' or ']' is a plain final
    // byte here.
    t.set(S::escapeIntermediate, 0x30, 0x7E, A::escDispatch, S::ground);
    t.set(S::escapeIntermediate, 0x7F, A::ignore, S::escapeIntermediate);

    // csiEntry
    controlsStay(t, S::csiEntry, A::execute);
    t.set(S::csiEntry, 0x20, 0x2F, A::collect, S::csiIntermediate);
    t.set(S::csiEntry, '0', '9', A::param, S::csiParam);
    t.set(S::csiEntry, ':', A::error, S::ground);
    t.set(S::csiEntry, ';', A::param, S::csiParam);
    // A marker from '<' to '?' is collected only as the first byte. For CSI ?25h, '?' is collected
    // and leads to csiParam, '2' and '5' are parameters, and 'h' dispatches and returns to ground.
    t.set(S::csiEntry, 0x3C, 0x3F, A::collect, S::csiParam);
    t.set(S::csiEntry, 0x40, 0x7E, A::csiDispatch, S::ground);
    t.set(S::csiEntry, 0x7F, A::ignore, S::csiEntry);

    // csiParam
    controlsStay(t, S::csiParam, A::execute);
    t.set(S::csiParam, 0x20, 0x2F, A::collect, S::csiIntermediate);
    // The range includes ':', so 4:3 is accepted as a parameter here although a leading ':' is an
    // error in csiEntry.
    t.set(S::csiParam, 0x30, 0x3B, A::param, S::csiParam);
    t.set(S::csiParam, 0x3C, 0x3F, A::ignore, S::csiIgnore);
    t.set(S::csiParam, 0x40, 0x7E, A::csiDispatch, S::ground);
    t.set(S::csiParam, 0x7F, A::ignore, S::csiParam);

    // csiIntermediate
    controlsStay(t, S::csiIntermediate, A::execute);
    t.set(S::csiIntermediate, 0x20, 0x2F, A::collect, S::csiIntermediate);
    t.set(S::csiIntermediate, 0x30, 0x3F, A::ignore, S::csiIgnore);
    t.set(S::csiIntermediate, 0x40, 0x7E, A::csiDispatch, S::ground);
    t.set(S::csiIntermediate, 0x7F, A::ignore, S::csiIntermediate);

    // csiIgnore
    controlsStay(t, S::csiIgnore, A::execute);
    t.set(S::csiIgnore, 0x20, 0x3F, A::ignore, S::csiIgnore);
    // The final byte ends the malformed sequence without a dispatch. Until then its bytes are
    // swallowed, so they are not printed as text.
    t.set(S::csiIgnore, 0x40, 0x7E, A::ignore, S::ground);
    t.set(S::csiIgnore, 0x7F, A::ignore, S::csiIgnore);

    // sosPmApcString
    t.set(S::sosPmApcString, 0x00, 0x18, A::ignore, S::sosPmApcString);
    t.set(S::sosPmApcString, 0x1C, 0x7F, A::ignore, S::sosPmApcString);

    // oscString and apcString. 0x80-0x9F are string data here (UTF-8
    // continuation bytes of titles and payloads), as they are in the middle
    // of a run; treating them as 8-bit controls only when a read happened to
    // end just before them would cut strings at arbitrary chunk boundaries.
    for (S s : {S::oscString, S::apcString}) {
        t.set(s, 0x00, 0x17, A::ignore, s);
        t.set(s, 0x1C, 0x1F, A::ignore, s);
        // Must come after the 0x00-0x17 row, which also covers BEL and would otherwise make it
        // ignored.
        t.set(s, 0x07, A::oscEnd, S::ground);
        t.set(s, 0x18, A::oscEnd, S::ground);
        t.set(s, 0x1A, A::oscEnd, S::ground);
        t.set(s, 0x1B, A::oscEnd, S::ground);
        t.set(s, 0x20, 0x7F, A::oscPut, s);
        // Replaces the shared 8-bit transitions, 0x9C included. The table cannot see the bytes
        // before a 0x9C, so for OSC strings OscStringCollector::consumeRun tells ST from a
        // continuation byte.
        t.set(s, 0x80, TransitionTable::kHighBytes, A::oscPut, s);
    }

    // dcsEntry
    controlsStay(t, S::dcsEntry, A::ignore);
    t.set(S::dcsEntry, 0x20, 0x2F, A::collect, S::dcsIntermediate);
    t.set(S::dcsEntry, '0', '9', A::param, S::dcsParam);
    // Goes to dcsIgnore rather than to ground as in csiEntry, since a DCS carries data after its
    // header that would otherwise be printed.
    t.set(S::dcsEntry, ':', A::ignore, S::dcsIgnore);
    t.set(S::dcsEntry, ';', A::param, S::dcsParam);
    t.set(S::dcsEntry, 0x3C, 0x3F, A::collect, S::dcsParam);
    // The final byte of the header opens the data: in ESC P $ q m, '$' is collected, 'q' hooks and
    // 'm' is the first byte put.
    t.set(S::dcsEntry, 0x40, 0x7E, A::dcsHook, S::dcsPassthrough);
    t.set(S::dcsEntry, 0x7F, A::ignore, S::dcsEntry);

    // dcsParam
    controlsStay(t, S::dcsParam, A::ignore);
    t.set(S::dcsParam, 0x20, 0x2F, A::collect, S::dcsIntermediate);
    t.set(S::dcsParam, '0', '9', A::param, S::dcsParam);
    t.set(S::dcsParam, ';', A::param, S::dcsParam);
    t.set(S::dcsParam, ':', A::ignore, S::dcsIgnore);
    t.set(S::dcsParam, 0x3C, 0x3F, A::ignore, S::dcsIgnore);
    t.set(S::dcsParam, 0x40, 0x7E, A::dcsHook, S::dcsPassthrough);
    t.set(S::dcsParam, 0x7F, A::ignore, S::dcsParam);

    // dcsIgnore
    t.set(S::dcsIgnore, 0x00, 0x18, A::ignore, S::dcsIgnore);
    t.set(S::dcsIgnore, 0x1C, 0x7F, A::ignore, S::dcsIgnore);

    // dcsIntermediate
    controlsStay(t, S::dcsIntermediate, A::ignore);
    t.set(S::dcsIntermediate, 0x20, 0x2F, A::collect, S::dcsIntermediate);
    t.set(S::dcsIntermediate, 0x30, 0x3F, A::ignore, S::dcsIgnore);
    t.set(S::dcsIntermediate, 0x40, 0x7E, A::dcsHook, S::dcsPassthrough);
    t.set(S::dcsIntermediate, 0x7F, A::ignore, S::dcsIntermediate);

    // dcsPassthrough
    t.set(S::dcsPassthrough, 0x00, 0x18, A::dcsPut, S::dcsPassthrough);
    t.set(S::dcsPassthrough, 0x1C, 0x7E, A::dcsPut, S::dcsPassthrough);
    // This row and the next replace the shared ones for ESC and 0x9C, which would leave the state
    // without an unhook.
    t.set(S::dcsPassthrough, 0x1B, A::dcsUnhook, S::ground);
    t.set(S::dcsPassthrough, 0x9C, A::dcsUnhook, S::ground);
    t.set(S::dcsPassthrough, 0x7F, A::ignore, S::dcsPassthrough);

    // programStatusEscape: the byte after ESC always goes to the OSC 7501
    // ending; none of the anywhere transitions apply.
    t.set(S::programStatusEscape, 0x00, TransitionTable::kHighBytes, A::escDispatch, S::ground);
    return t;
}

const TransitionTable& sharedVt500Table() {
    // A function-local static is initialised once even when several threads call this first, and
    // the returned reference stays valid until the process exits.
    static const TransitionTable table = buildVt500TransitionTable();
    return table;
}

}  // namespace tervix
