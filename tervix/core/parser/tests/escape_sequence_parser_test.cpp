/*
 * Checks the escape sequence parser as a whole by turning byte strings into a list of recorded
 * handler events and comparing it with an expected list or with another way of feeding the same
 * bytes. Tables of cases fix the meaning of text, controls, CSI, DCS, APC and OSC strings. Split
 * tests then require the same events wherever a chunk ends, because the parser carries unfinished
 * sequences from one call to the next. Other tests cover string size limits, the release of large
 * buffers, reset and the error line, and the last compares the byte run scanner with a plain loop.
 */
#include "tervix/core/parser/escape_sequence_parser.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tervix/core/parser/byte_run_scanner.h"
#include "tervix/core/parser/program_status_osc.h"
#include "tervix/core/tests/recording_parser_handler.h"

namespace tervix {
namespace {
namespace escape_sequence_parser_test {

using testing::RecordingParserHandler;
using Events = std::vector<std::string>;

// A view without a copy: the string behind text has to live until the parse call that receives it
// returns.
std::span<const std::uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Feeds `text` cut at the given positions (ascending) to a fresh parser.
Events parseChunks(std::string_view text, const std::vector<std::size_t>& cuts,
                   std::int64_t maximumOscBytes = 1 << 20) {
    EscapeSequenceParser parser(maximumOscBytes, kProgramStatusOscRule);
    RecordingParserHandler handler;
    handler.parser = &parser;
    // Recorded here but not in parse(), so the split comparisons also check where the reading
    // buffer is reset, while the case tables stay free of those entries.
    handler.recordReadingBufferResets = true;
    std::size_t from = 0;
    // A cut equal to from feeds an empty chunk. The order matters: for a smaller cut the unsigned
    // difference would wrap, substr would return the whole rest, and bytes would be fed twice.
    for (std::size_t cut : cuts) {
        parser.parseBorrowed(bytesOf(text.substr(from, cut - from)), handler);
        from = cut;
    }
    parser.parseBorrowed(bytesOf(text.substr(from)), handler);
    return handler.events;
}

// Everything arrives in a single call, so a sequence that is complete in the text is also complete
// in its chunk.
Events parse(std::string_view text, std::int64_t maximumOscBytes = 1 << 20) {
    EscapeSequenceParser parser(maximumOscBytes, kProgramStatusOscRule);
    RecordingParserHandler handler;
    handler.parser = &parser;
    parser.parseBorrowed(bytesOf(text), handler);
    return handler.events;
}

// Mixed terminal output touching every state and every way out of a string.
std::string mixedCorpus() {
    std::string s;
    s += "plain text line\r\n";
    s += "UTF-8: gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9f\x98\x80 \xe2\x9c\x9c\r\n";
    s += "\x1b[1;31mred\x1b[0m \x1b[38:2::255:128:0mrgb\x1b[m \x1b[4:3mcurly\x1b[24m";
    s += "\x1b[?1049h\x1b[?25l\x1b[12;40H\x1b[2J\x1b[K\x1b[ q\x1b[>4;1m\x1b[?1;2$p";
    s += "\x1b[99999A\x1b[;7H\x1b[1?Aignored-tail";
    s += "\x1b[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18;19;20;21;22;23;24;25mafter";
    // The literals are broken after \x1b because a hex escape takes in every hex digit that
    // follows: "\x1b7" would be one oversized escape and not ESC and 7.
    s += "\x1b(B\x1b)0\x1b#8\x1b"
         "7\x1b"
         "8\x1b=\x1b\x7f>\x1b\nD";
    s += "\x1b]0;title \xe2\x82\xac\x07\x1b]2;esc-ended\x1b\\\x1b]0;st \xe2\x9c\x9c\x9c";
    // The first report contains a newline it must keep and ends properly; the second is broken off
    // by ESC 7, which has to drop the report and still run.
    s += "\x1b]2;with\nnewline\x07\x1b]7501;state=busy\nmsg\x1b\\\x1b]7501;x\x1b"
         "7";
    s += "\x1b]8;;https://example.com\x07link\x1b]8;;\x07\x1b]0;cancelled\x18"
         "after-can";
    s += "\x1bP1$qm\x1b\\\x1bPq#0;2;0;0;0#0!10~-\x7f$\xe9\x1b\\\x1bPxdropped\x1b\\";
    s += "\x1bP1:2qignored\x1b\\\x1bPqabandoned\x1a sub";
    s += "\x1b_Gf=100,a=T;QUJD\x9c\xe2\x07\x1b_\x1b\\\x1b_Gcancel\x18z";
    s += "\x1bXsos string\x1b\\\x1b^pm\x9c\x1b(\x9b"
         "5A\x1b(\x84\x1b(\x85";
    s += "text \x85\x9b\x9d\x7f in ground\x19 em\x1b[1\x18"
         "2A\x1b[1\x1a"
         "2A";
    s += "\x1b[:5m\x1b[1\xe9m\x1b[?$#!p\x1b[3\x1b[4A";
    // A full reset stands in the middle of the data, followed by more sequences. The text then
    // stops inside an OSC string, so each way of splitting it also ends with unfinished input.
    s += "\x1b"
         "c\x1b[3"
         "1mafter-ris\x1b]0;unterminated";
    return s;
}

TEST(EscapeSequenceParserTest, EverySplitGivesTheSameActionsAsOneFeed) {
    const std::string corpus = mixedCorpus();
    const Events whole = parseChunks(corpus, {});
    // Guards the comparisons below, which would prove little if the corpus produced hardly any
    // events.
    ASSERT_GT(whole.size(), 100u);

    // Both ends are included: a cut at 0 or at the full size adds an empty chunk, which must
    // change nothing.
    for (std::size_t cut = 0; cut <= corpus.size(); ++cut) {
        ASSERT_EQ(parseChunks(corpus, {cut}), whole) << "cut at " << cut;
    }

    // Cuts at 1, 2, 3 and so on leave one byte in each chunk, so no sequence is ever seen whole.
    std::vector<std::size_t> everyByte;
    for (std::size_t k = 1; k < corpus.size(); ++k)
        everyByte.push_back(k);
    EXPECT_EQ(parseChunks(corpus, everyByte), whole);

    // The seed is fixed and the generator's output is defined by the standard, so a failing round
    // can be repeated. With one position in 13 chosen, chunks average about 13 bytes and many hold
    // several cuts' worth of mixed states.
    std::mt19937 random(7);
    for (int round = 0; round < 300; ++round) {
        std::vector<std::size_t> cuts;
        for (std::size_t k = 1; k < corpus.size(); ++k) {
            if (random() % 13 == 0) cuts.push_back(k);
        }
        ASSERT_EQ(parseChunks(corpus, cuts), whole) << "round " << round;
    }
}

// The expected list is complete and ordered: an extra event fails a case just as a missing one
// does.
struct Case {
    const char* name;
    std::string input;
    Events expected;
};

void expectCases(const std::vector<Case>& cases) {
    for (const Case& c : cases)
        EXPECT_EQ(parse(c.input), c.expected) << c.name;
}

TEST(EscapeSequenceParserTest, GroundPassesTextAndExecutesC0) {
    // In the expected strings "\\x0d" is the recorder's printed spelling of a byte, not the byte
    // itself.
    expectCases({
        {"text is one run", "hello, world", {"print hello, world"}},
        {"C0 ends the run", "ab\r\ncd", {"print ab", "execute \\x0d", "execute \\x0a", "print cd"}},
        {"8-bit bytes and DEL are text in ground",
         "a\x85\x9b\x9d\x7f\xff",
         {"print a\\x85\\x9b\\x9d\\x7f\\xff"}},
        {"EM is an error and never text", "a\x19z", {"print a", "error ground \\x19", "print z"}},
        {"CAN and SUB are executed", "\x18\x1a", {"execute \\x18", "execute \\x1a"}},
        {"empty chunk", "", {}},
    });
}

// The same 8-bit bytes that are plain text in ground act as controls once an ESC has begun a
// sequence. CAN and SUB differ inside a CSI: after CAN the digits 1 and 2 still join to 12, while
// SUB gives up the sequence and "2A" prints.
TEST(EscapeSequenceParserTest, AnywhereTransitionsAndControlsInsideSequences) {
    expectCases({
        {"8-bit NEL after ESC", "\x1b\x85", {"execute \\x85"}},
        {"8-bit CSI from an escape intermediate",
         "\x1b(\x9b"
         "5A",
         {"csi A 5"}},
        {"8-bit OSC from an escape",
         "\x1b\x9d"
         "0;t\x07",
         {"osc \\x07 0;t"}},
        {"ESC restarts a sequence", "\x1b[12\x1b[3B", {"csi B 3"}},
        {"CAN inside CSI executes and the CSI continues",
         "\x1b[1\x18"
         "2A",
         {"execute \\x18", "csi A 12"}},
        {"SUB inside CSI executes and returns to ground",
         "\x1b[1\x1a"
         "2A",
         {"execute \\x1a", "print 2A"}},
        {"LF inside an escape sequence", "\x1b\n7", {"execute \\x0a", "esc 7"}},
        {"DEL inside sequences is ignored",
         "\x1b\x7f[\x7f"
         "3\x7f"
         "C",
         {"csi C 3"}},
        {"EM inside CSI is an error",
         "\x1b[1\x19"
         "2A",
         {"error csiParam \\x19", "print 2A"}},
        {"high byte inside CSI is an error", "\x1b[1\xe9m", {"error csiParam \\xe9", "print m"}},
        {"colon first in CSI is an error", "\x1b[:5m", {"error csiEntry :", "print 5m"}},
    });
}

// The collected bytes come before the final byte in the recorded name. In "?$#!p" the collector
// keeps "?$#", the fourth byte only sets the overflow bit, shown as "+", and the final p is still
// delivered.
TEST(EscapeSequenceParserTest, EscapeAndCsiSequencesFoldTheirIntermediates) {
    expectCases({
        {"ESC final",
         "\x1b"
         "7",
         {"esc 7"}},
        {"ESC intermediate", "\x1b(B", {"esc (B"}},
        {"ESC two intermediates", "\x1b(%5", {"esc (%5"}},
        {"CSI private marker", "\x1b[?1049h", {"csi ?h 1049"}},
        {"CSI marker and intermediate", "\x1b[?2004$p", {"csi ?$p 2004"}},
        {"CSI intermediate only", "\x1b[2 q", {"csi  q 2"}},
        {"too many collected bytes keep the final", "\x1b[?$#!p", {"csi ?$#+p 0"}},
    });
    // '?' is 0x3F and 'h' is 0x68, so the id is 0x3F68. With "?$" and 'p' it is 0x243F70, whose
    // low byte gives back the final 0x70.
    static_assert(sequenceId("?", 'h') == (('?' << 8) | 'h'));
    static_assert(finalByte(sequenceId("?$", 'p')) == 'p');
}

TEST(EscapeSequenceParserTest, IgnoreStatesDiscardUpToTheirEnd) {
    expectCases({
        {"private marker after parameters", "\x1b[1?Ab", {"print b"}},
        {"parameter after intermediate", "\x1b[ 1qb", {"print b"}},
        {"high bytes in csiIgnore stay there",
         "\x1b[1?\xe9\xff"
         "A b",
         {"print  b"}},
        {"SOS string", "\x1bXab\x1b\\z", {"esc \\", "print z"}},
        {"PM ended by 8-bit ST", "\x1b^pm\x9cz", {"print z"}},
        {"DCS with colon is ignored", "\x1bP1:2qdata\x1b\\", {"esc \\"}},
        {"DCS marker after parameter is ignored", "\x1bP1?qdata\x9cz", {"print z"}},
    });
}

// The order is hook, data, unhook, and the unhook comes before the "esc \\" of the terminator. DEL
// is removed from the data, 0xE9 is kept, and 0x85 breaks the string off without an unhook. With
// 25 parameters no handler is even looked up, so "dcs none" is missing as well.
TEST(EscapeSequenceParserTest, DcsReachesItsHandlerInPieces) {
    expectCases({
        {"DECRQSS", "\x1bP$qm\x1b\\", {"dcs hook $q 0", "dcs put m", "dcs unhook", "esc \\"}},
        {"parameters, DEL and high bytes",
         "\x1bP1;2q#0\x7f!\xe9\x9c",
         {"dcs hook q 1;2", "dcs put #0!\\xe9", "dcs unhook"}},
        {"CAN inside the data is data",
         "\x1bPqa\x18"
         "b\x1b\\",
         {"dcs hook q 0", "dcs put a\\x18b", "dcs unhook", "esc \\"}},
        {"no handler drops the data", "\x1bPxdata\x1b\\", {"dcs none x", "esc \\"}},
        {"abandoned by an 8-bit control: data kept, no unhook",
         "\x1bPqab\x85z",
         {"dcs hook q 0", "dcs put ab", "execute \\x85", "print z"}},
        {"25 parameters: no handler asked",
         "\x1bP1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18;19;20;21;22;23;24;25qxx\x1b\\z",
         {"esc \\", "print z"}},
    });
}

// Unlike in OSC and DCS strings, 0x9C is data here; BEL and ESC end the string. CAN discards it
// without being executed, so only the text after it is reported.
TEST(EscapeSequenceParserTest, ApcStrings) {
    expectCases({
        {"kitty graphics by ST", "\x1b_Ga=T;AAAA\x1b\\", {"apc G a=T;AAAA", "esc \\"}},
        {"0x9C and 8-bit bytes are data",
         "\x1b_Ga\x9c\x85"
         "b\x07",
         {"apc G a\\x9c\\x85b"}},
        {"empty APC is dropped", "\x1b_\x1b\\", {"esc \\"}},
        {"CAN drops it", "\x1b_Gdata\x18z", {"print z"}},
        {"C0 controls inside are dropped", "\x1b_Ga\nb\x07", {"apc G ab"}},
    });
}

TEST(EscapeSequenceParserTest, OscStringsAndTheirTerminators) {
    expectCases({
        {"BEL", "\x1b]0;title\x07", {"osc \\x07 0;title"}},
        {"ESC backslash dispatches at the ESC",
         "\x1b]0;title\x1b\\",
         {"osc \\x1b 0;title", "esc \\"}},
        {"8-bit ST", "\x1b]0;title\x9cz", {"osc \\x9c 0;title", "print z"}},
        {"0x9C continuing UTF-8 is data",
         "\x1b]0;\xe2\x9c\x9c\x9c",
         {"osc \\x9c 0;\\xe2\\x9c\\x9c"}},
        {"0x9C after a complete character ends it",
         "\x1b]0;\xc3\xa9\x9c",
         {"osc \\x9c 0;\\xc3\\xa9"}},
        {"CAN and SUB drop it", "\x1b]0;a\x18\x1b]0;b\x1a", {}},
        {"C0 dropped from an ordinary OSC", "\x1b]2;a\nb\x07", {"osc \\x07 dropped-c0 2;ab"}},
        {"OSC 7501 keeps C0 bytes", "\x1b]7501;a\nb\x1b\\", {"osc \\x1b 7501;a\\x0ab"}},
        {"OSC 7501 by BEL", "\x1b]7501;a\x07", {"osc \\x07 7501;a"}},
        {"OSC 7501 by 8-bit ST", "\x1b]7501;a\x9c", {"osc \\x9c 7501;a"}},
        {"OSC 7501 ended by ESC 7 is dropped and ESC 7 runs",
         "\x1b]7501;a\x1b"
         "7",
         {"esc 7"}},
        {"prefix made up by a dropped byte",
         "\x1b]75\n01;x\x1b\\",
         {"osc \\x1b dropped-c0 7501;x", "esc \\"}},
        {"empty OSC is dropped", "\x1b]\x07z", {"print z"}},
    });
}

TEST(EscapeSequenceParserTest, OscLimits) {
    // Exactly at the limit is dispatched; one over is neither dispatched nor
    // kept, and the text after it prints.
    EXPECT_EQ(parse("\x1b]0;123456\x07z", 8), (Events{"osc \\x07 0;123456", "print z"}));
    // "0;" and seven digits make nine bytes, one more than the limit of 8.
    EXPECT_EQ(parse("\x1b]0;1234567\x07z", 8), (Events{"print z"}));
    // The string runs on past 0x9C until the next ESC, which starts a new OSC that is dispatched
    // normally.
    EXPECT_EQ(parse("\x1b]0;1234567\x9c\x1b]0;x\x07", 8), (Events{"osc \\x07 0;x"}))
        << "over the limit, 0x9C is not an end";

    // The five bytes of "7501;" count towards the limit, so this body is exactly the 4092 bytes a
    // report may have.
    const std::string body4092 = "7501;" + std::string(4092 - 5, 'a');
    EXPECT_EQ(parse("\x1b]" + body4092 + "\x1b\\"), (Events{"osc \\x1b " + body4092}))
        << "a report's ESC \\ ends it, backslash included";
    // One byte over: dropped, yet its end is still found, also when the
    // dropped part ends in a character whose encoding contains 0x9C.
    EXPECT_EQ(parse("\x1b]" + body4092 + "b\x9cz"), (Events{"print z"}));
    EXPECT_EQ(parse("\x1b]" + body4092 + "\xe2\x9c\x9c\x9cz"), (Events{"print z"}));
    // A report over its limit no longer takes the backslash with it: the ESC ends the string and
    // "esc \\" is reported, unlike for the body that just fits.
    EXPECT_EQ(parse("\x1b]" + body4092 + "b\x1b\\z"), (Events{"esc \\", "print z"}));
    // The parser's general limit binds reports too: 11 bytes are dropped at a limit of 6, although
    // the report rule alone would allow them.
    EXPECT_EQ(parse("\x1b]7501;abcdef\x07z", 6), (Events{"print z"}));
}

TEST(EscapeSequenceParserTest, LargeStringBuffersShrinkAfterDispatch) {
    EscapeSequenceParser parser(4 << 20, kProgramStatusOscRule);
    RecordingParserHandler handler;
    parser.parseBorrowed(bytesOf("\x1b]0;short\x07"), handler);
    const std::size_t small = parser.retainedStringCapacity();
    EXPECT_GT(small, 0u) << "small buffers are reused";

    // 2 MiB stays under this parser's 4 MiB limit, so the string is collected in full and its
    // buffer has to be released afterwards, not merely cleared for reuse.
    const std::string big = "\x1b]0;" + std::string(2 << 20, 'x') + "\x07";
    parser.parseBorrowed(bytesOf(big), handler);
    EXPECT_EQ(parser.retainedStringCapacity(), 0u);

    const std::string bigApc = "\x1b_G" + std::string(2 << 20, 'x') + "\x1b\\";
    parser.parseBorrowed(bytesOf(bigApc), handler);
    EXPECT_EQ(parser.retainedStringCapacity(), 0u);

    // Needs a parser of its own with a limit of 16: the 1002 bytes are dropped, and what was
    // stored before the limit was passed must be freed as well.
    EscapeSequenceParser limited(16, kProgramStatusOscRule);
    limited.parseBorrowed(bytesOf("\x1b]0;" + std::string(1000, 'x') + "\x07"), handler);
    EXPECT_EQ(limited.retainedStringCapacity(), 0u) << "over-limit strings give storage back";
}

// A large string cut across feeds, whose end shares a chunk with a whole CSI
// sequence (the one-pass path): the storage still goes back, and the CSI and
// the text after it arrive as usual.
TEST(EscapeSequenceParserTest, LargeStringEndedBeforeAWholeCsiGivesStorageBack) {
    const std::string body(2 << 20, 'x');
    const std::vector<std::string> strings = {
        "\x1b]0;" + body + "\x07",  "\x1b]0;" + body + "\x1b\\", "\x1b]0;" + body + "\x9c",
        "\x1b_G" + body + "\x1b\\", "\x1b]0;" + body + "\x18",   "\x1b]7501;" + body + "\x1b\\",
    };
    for (const std::string& text : strings) {
        EscapeSequenceParser parser(4 << 20, kProgramStatusOscRule);
        RecordingParserHandler handler;
        // Half the text leaves the parser inside the string with about 1 MiB received, so the
        // second chunk begins in the middle of it.
        const std::size_t cut = text.size() / 2;
        parser.parseBorrowed(bytesOf(text.substr(0, cut)), handler);
        handler.events.clear();
        parser.parseBorrowed(bytesOf(text.substr(cut) + "\x1b[1;31mz"), handler);
        EXPECT_EQ(parser.retainedStringCapacity(), 0u)
            << testing::escapeBytes(bytesOf(text.substr(0, 8)));
        // Stops here on a short list, since size() - 2 is unsigned and would wrap. The checks look
        // at the last two events because the string itself may or may not have added some before
        // them.
        ASSERT_GE(handler.events.size(), 2u);
        EXPECT_EQ(handler.events[handler.events.size() - 2], "csi m 1;31");
        EXPECT_EQ(handler.events.back(), "print z");
    }
}

TEST(EscapeSequenceParserTest, ResetForgetsPartialSequences) {
    EscapeSequenceParser parser(1024, kProgramStatusOscRule);
    RecordingParserHandler handler;
    handler.recordReadingBufferResets = true;
    // Leaves a CSI unfinished, which the next feed abandons by opening a DCS string.
    parser.parseBorrowed(bytesOf("\x1b[12;3"), handler);
    parser.parseBorrowed(bytesOf("\x1bPq"), handler);
    handler.events.clear();
    parser.reset(handler);
    EXPECT_EQ(parser.currentState(), ParserState::ground);
    // Had the CSI survived the reset, "4H" would complete it, and had the DCS survived, the text
    // would be its data. As plain text it shows that neither did.
    parser.parseBorrowed(bytesOf("4Hdata\x1b\\"), handler);
    EXPECT_EQ(handler.events,
              (Events{"reset-reading-buffer", "print 4Hdata", "reset-reading-buffer", "esc \\"}))
        << "the DCS handler was dropped without unhook";
}

// A CSI sequence whole within a chunk is parsed in one pass; these sit at
// the edges of that pass or just beyond them, where the table takes over.
// Each must give what a byte-at-a-time feed gives, SGR colon mask included.
TEST(EscapeSequenceParserTest, WholeCsiSequencesMatchTheByteAtATimeParse) {
    // Builds "1;2:3;4;5:6" and so on, with a colon before each third number, so all 24 places are
    // filled and the colon mask has bits 1, 4, 7 up to 22 set.
    std::string params24 = "1";
    for (int k = 2; k <= 24; ++k)
        params24 += (k % 3 == 0 ? ":" : ";") + std::to_string(k);
    // "6553599" passes through exactly 65535 before its last two digits. The two unfinished
    // entries at the end take their continuation from whatever text is placed after them.
    const std::vector<std::string> sequences = {"\x1b[m",
                                                "\x1b[;m",
                                                "\x1b[38:2::1:2:3m",
                                                "\x1b[4:3m",
                                                "\x1b[?:5h",
                                                "\x1b[>1;2c",
                                                "\x1b[65535A",
                                                "\x1b[65536A",
                                                "\x1b[6553599;0001H",
                                                "\x1b[" + params24 + "m",
                                                "\x1b[" + params24 + ";25m",
                                                "\x1b[" + params24 + ":25m",
                                                "\x1b[1\b2A",
                                                "\x1b[1\x7f;2H",
                                                "\x1b[1\x1b[2A",
                                                "\x1b[ q",
                                                "\x1b[1 q",
                                                "\x1b[1 2q",
                                                "\x1b[?1$#!%p",
                                                "\x1b[?1?h",
                                                "\x1b[1;2?H",
                                                "\x1b[ 1q",
                                                "\x1b[:1m",
                                                "\x1b[1\xc3\xa9m",
                                                "\x1b[1\x9cm",
                                                "\x1b[1\x9b"
                                                "2A",
                                                "\x1b[1\nm",
                                                "\x1b[",
                                                "\x1b[1;"};
    const auto feed = [](std::string_view text, bool byteAtATime) {
        EscapeSequenceParser parser(1 << 20, kProgramStatusOscRule);
        RecordingParserHandler handler;
        handler.recordReadingBufferResets = true;
        Events out;
        // The step is taken in the body: n is the full length for a single feed, which ends the
        // loop after one pass, or 1 for a feed byte by byte.
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t n = byteAtATime ? 1 : text.size();
            parser.parseBorrowed(bytesOf(text.substr(at, n)), handler);
            at += n;
        }
        // Adding the mask as a last event lets one comparison cover it together with the events.
        handler.events.push_back("colons " + std::to_string(parser.sgrColonMask()));
        return handler.events;
    };
    for (const std::string& sequence : sequences) {
        // The second form repeats the sequence after a complete SGR, so state left behind by the
        // first copy would show up in the next.
        for (const std::string& text : {"a" + sequence + "b", sequence + "\x1b[31m" + sequence}) {
            EXPECT_EQ(feed(text, false), feed(text, true)) << testing::escapeBytes(bytesOf(text));
        }
    }
    // Compares with fixed values as well, because two feeds that agree could still both be wrong.
    EXPECT_EQ(parse("\x1b[65536A\x1b[" + params24 + "m"),
              (Events{"csi A 65535", "csi m " + params24}));
}

TEST(EscapeSequenceParserTest, RisInsideAChunkParsesTheRestFromTheResetState) {
    // However the bytes after RIS arrive, they mean the same.
    const Events expected{"esc c", "csi m 31", "print x"};
    EXPECT_EQ(parse("\x1b"
                    "c\x1b[31mx"),
              expected);
    const std::string text =
        "\x1b"
        "c\x1b[31mx";
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
        EXPECT_EQ(parseChunks(text, {cut}), parseChunks(text, {})) << "cut at " << cut;
    }
    // The ESC ends the open DCS string first, so its handler gets the unhook before the reset
    // sequence is reported.
    EXPECT_EQ(parse("\x1bPqab\x1b"
                    "c"),
              (Events{"dcs hook q 0", "dcs put ab", "dcs unhook", "esc c"}));
}

TEST(EscapeSequenceParserTest, ParseErrorLineNamesTheState) {
    RecordingParserHandler handler;
    EscapeSequenceParser parser(64, kProgramStatusOscRule);
    parser.parseBorrowed(bytesOf("\x1b(\x19"), handler);
    // rfind with position 0 can match only at the start, so this checks a prefix. The 40 looked
    // for below is the decimal code of the collected "(".
    EXPECT_EQ(handler.lastErrorLine.rfind("Info: Tervix: Parsing error, state: ", 0), 0u);
    EXPECT_NE(handler.lastErrorLine.find("escapeIntermediate"), std::string::npos);
    EXPECT_NE(handler.lastErrorLine.find("collect: [40]"), std::string::npos);
}

// Without the clamp, -5 converted to an unsigned size would become an enormous limit. At 0 even
// the three bytes "0;x" are too many, and the text after the string still prints.
TEST(EscapeSequenceParserTest, NegativeOscLimitIsZero) {
    EscapeSequenceParser parser(-5, kProgramStatusOscRule);
    EXPECT_EQ(parser.maximumOscBytes(), 0u);
    EXPECT_EQ(parse("\x1b]0;x\x07z", -5), (Events{"print z"}));
}

TEST(ByteRunScannerTest, AgreesWithAByteByByteScan) {
    std::mt19937 random(11);
    for (int round = 0; round < 2000; ++round) {
        std::vector<std::uint8_t> bytes(random() % 80);
        for (auto& b : bytes) {
            // Mostly text, with the bytes either side of each boundary.
            const std::uint8_t pick[] = {'a',  'z',  0x1F, 0x20, 0x00, 0x7F, 0x80,
                                         0x9B, 0x9C, 0x9D, 0xFF, 0xE2, 0x1B};
            // Three of the 13 picks are below 0x20, so about one byte in 17 ends a C0 run, and
            // runs of many lengths occur.
            b = random() % 4 == 0 ? pick[random() % std::size(pick)] : 'x';
        }
        // The start may equal the size, where both scans must return the size itself, as they must
        // when no stopping byte is found.
        const std::size_t from = bytes.empty() ? 0 : random() % (bytes.size() + 1);
        std::size_t c0 = from;
        while (c0 < bytes.size() && bytes[c0] >= 0x20)
            ++c0;
        // This scan stops at each 0x9C, even one inside a UTF-8 character; telling the two apart
        // is not the scanner's task.
        std::size_t st = from;
        while (st < bytes.size() && bytes[st] >= 0x20 && bytes[st] != 0x9C)
            ++st;
        ASSERT_EQ(ByteRunScanner::firstC0(bytes, from), c0);
        ASSERT_EQ(ByteRunScanner::firstC0OrStringTerminator(bytes, from), st);
    }
}

}  // namespace escape_sequence_parser_test
}  // namespace
}  // namespace tervix
