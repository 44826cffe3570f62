/*
 * Checks how numeric parameters of CSI and DCS sequences are read: omitted and capped values,
 * colon-separated sub-parameters, the limit of 24, and the view that exposes them. The event tests
 * feed text to a parser and compare the strings its recording handler collects, such as "csi H
 * 0;5", with an exact list. A parser keeps its state between feeds, so two tests hold one parser
 * across several calls to examine split numbers and the colon mask. The last test builds the view
 * directly, without a parser.
 */
#include "tervix/core/parser/csi_parameters.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "tervix/core/parser/escape_sequence_parser.h"
#include "tervix/core/tests/recording_parser_handler.h"

namespace tervix {
namespace {

using testing::RecordingParserHandler;
using Events = std::vector<std::string>;

// The span borrows the storage behind text, so that string must outlive each use of the span.
std::span<const std::uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

Events parse(std::string_view text) {
    EscapeSequenceParser parser(1024);
    RecordingParserHandler handler;
    parser.parseBorrowed(bytesOf(text), handler);
    return handler.events;
}

// numbered(3, ';') gives "1;2;3". No separator trails, so count is exactly the number of
// parameters, and appending one more ';' opens an empty parameter count + 1.
std::string numbered(int count, char separator) {
    std::string out;
    for (int k = 1; k <= count; ++k) {
        if (k > 1) out += separator;
        out += std::to_string(k);
    }
    return out;
}

TEST(CsiParametersTest, CollectedValues) {
    struct Case {
        std::string input;
        Events expected;
    };
    // 65539 tells capping from wrapping: kept in 16 bits it would read as 3. In "38:2::255:0:0"
    // the empty third field still takes a place and reads as 0, which makes six parameters.
    const std::vector<Case> cases{
        // Omitted and explicit 0 read alike; there is always one parameter.
        {"\x1b[m", {"csi m 0"}},
        {"\x1b[0m", {"csi m 0"}},
        {"\x1b[;5H", {"csi H 0;5"}},
        {"\x1b[5;H", {"csi H 5;0"}},
        {"\x1b[;;r", {"csi r 0;0;0"}},
        {"\x1b[0000012A", {"csi A 12"}},
        // Saturation at the largest value, exactly at and past the edge.
        {"\x1b[65535A", {"csi A 65535"}},
        {"\x1b[65536A", {"csi A 65535"}},
        {"\x1b[65539A", {"csi A 65535"}},
        {"\x1b[99999A", {"csi A 65535"}},
        {"\x1b[6553A", {"csi A 6553"}},
        {"\x1b[99999999999999999999;2H", {"csi H 65535;2"}},
        // Sub-parameters.
        {"\x1b[38:2::255:0:0m", {"csi m 38:2:0:255:0:0"}},
        {"\x1b[38;2;255;0;0m", {"csi m 38;2;255;0;0"}},
        {"\x1b[4:3;1m", {"csi m 4:3;1"}},
        {"\x1b[:5m", {"error csiEntry :", "print 5m"}},
        // DCS parameters use the same collector (no colons there).
        {"\x1bP1;22q\x1b\\", {"dcs hook q 1;22", "dcs unhook", "esc \\"}},
        // The limit: 24 are dispatched, a 25th drops the sequence and the
        // text after it prints.
        {"\x1b[" + numbered(24, ';') + "m", {"csi m " + numbered(24, ';')}},
        {"\x1b[" + numbered(25, ';') + "mafter", {"print after"}},
        {"\x1b[" + numbered(25, ':') + "mafter", {"print after"}},
        {"\x1b[" + numbered(24, ';') + ";mafter", {"print after"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse(c.input), c.expected) << tervix::testing::escapeBytes(bytesOf(c.input));
    }
}

// A sequence whole in the chunk is collected in one pass, which reads the
// first digits of a number without a bound check when the chunk goes on;
// byte by byte it goes through the table. Both must collect the same, for
// numbers of every length, wherever the chunk ends.
TEST(CsiParametersTest, WholeSequenceCollectsAsByteAtATime) {
    const std::vector<std::string> sequences{
        "\x1b[m",
        "\x1b[1;31m",
        "\x1b[38;5;208m",
        "\x1b[38;2;255;128;0m",
        "\x1b[38:2::255:128:0m",
        "\x1b[4:3m",
        "\x1b[;;5;;H",
        "\x1b[1234;12345;123456;9999;65535;65536H",
        "\x1b[00000000001;0009999A",
        "\x1b[?1049h",
        "\x1b[>4;2m",
        "\x1b[1 q",
        "\x1b[" + numbered(24, ';') + "m",
        "\x1b[" + numbered(24, ':') + "m",
        "\x1b[" + numbered(25, ';') + "m",
    };
    for (const std::string& sequence : sequences) {
        // The empty tail puts the final byte at the very end of the chunk, while the longer tails
        // leave one or nine bytes after it.
        for (const std::string& tail :
             {std::string(), std::string("x"), std::string("tail text")}) {
            const std::string input = sequence + tail;
            EscapeSequenceParser parser(1024);
            RecordingParserHandler handler;
            // Each span covers only the loop variable, which is gone after the iteration, so
            // nothing may keep the pointer past the call. The comparison also needs the handler to
            // join neighbouring print runs, since the tail arrives here one character at a time.
            for (const std::uint8_t b : bytesOf(input))
                parser.parseBorrowed({&b, 1}, handler);
            EXPECT_EQ(parse(input), handler.events) << tervix::testing::escapeBytes(bytesOf(input));
        }
    }
}

// Bit k of the mask is set when parameter k is followed by a colon. "38:2::255:0:0" has six
// parameters and five colons, hence bits 0 to 4; "4:3" sets bit 0 alone.
TEST(CsiParametersTest, ColonMaskOfTheLastSgrOutlivesOtherSequences) {
    EscapeSequenceParser parser(1024);
    RecordingParserHandler handler;
    parser.parseBorrowed(bytesOf("\x1b[38:2::255:0:0m"), handler);
    EXPECT_EQ(parser.sgrColonMask(), 0b11111u);
    parser.parseBorrowed(bytesOf("\x1b[4:3m"), handler);
    EXPECT_EQ(parser.sgrColonMask(), 0b1u);
    parser.parseBorrowed(bytesOf("\x1b[5;6H\x1b[2:3Jtext\x1b]0;t\x07"), handler);
    EXPECT_EQ(parser.sgrColonMask(), 0b1u) << "only an SGR replaces it";
    // An SGR with semicolons alone must store 0 and not leave the old mask, or its parameters
    // would pass for sub-parameters.
    parser.parseBorrowed(bytesOf("\x1b[38;2;255;0;0m"), handler);
    EXPECT_EQ(parser.sgrColonMask(), 0u);
}

TEST(CsiParametersTest, ValuesSplitAcrossFeedsAccumulate) {
    EscapeSequenceParser parser(1024);
    RecordingParserHandler handler;
    // The digits join across feeds: "1" and "2" make 12, "34" and "5" make 345. The last value
    // reaches 65536 after "5536", is held at 65535, and must stay there when one more "0" arrives.
    for (std::string_view piece : {"\x1b[", "1", "2", ":", "34", "5", ";6", "5536", "0", "m"}) {
        parser.parseBorrowed(bytesOf(piece), handler);
    }
    EXPECT_EQ(handler.events, (Events{"csi m 12:345;65535"}));
    EXPECT_EQ(parser.sgrColonMask(), 0b1u);
}

TEST(CsiParametersTest, ViewBoundsAndSlices) {
    const int values[] = {38, 2, 0, 255, 0, 0};
    const CsiParameters p(values, 6, 0b11111);
    EXPECT_EQ(p.count(), 6);
    EXPECT_EQ(p[3], 255);
    EXPECT_EQ(std::vector<int>(p.begin(), p.end()), (std::vector<int>{38, 2, 0, 255, 0, 0}));
    // The end is exclusive, so this holds the values at 2 to 5 and tail[1] is p[3]. The colon bits
    // move along with the values: index 0 answers for the original 2, and index 3 for the last
    // value, which no colon follows.
    const CsiParameters tail = p.slice(2, 6);
    EXPECT_EQ(tail.count(), 4);
    EXPECT_EQ(tail[1], 255);
    EXPECT_TRUE(tail.isFollowedByColon(0));
    EXPECT_FALSE(tail.isFollowedByColon(3));
    EXPECT_TRUE(p.slice(6, 6).isEmpty());
    EXPECT_TRUE(CsiParameters::empty().isEmpty());
    EXPECT_EQ(CsiParameters::empty().begin(), CsiParameters::empty().end());

    // An index or slice outside the view must end the process, not return a value. The slices
    // cover an end past the count and a start after the end; slice(6, 6) above is still valid.
    EXPECT_DEATH((void)p[6], "");
    EXPECT_DEATH((void)p[-1], "");
    EXPECT_DEATH((void)p.slice(3, 7), "");
    EXPECT_DEATH((void)p.slice(4, 3), "");
}

}  // namespace
}  // namespace tervix
