/*
 * Feeds byte streams to a terminal and checks the screen text, the cursor, the replies and the
 * calls to the host. Rows on the expected screens are joined with "|", and cursors are pairs of
 * row and column. The central rule is that the parser keeps its state between feeds, so the way a
 * stream is cut must not change its result. The other cases fix single controls, wrapping,
 * malformed text and notifications, and a seeded random run checks the limits of the cursor and
 * regions.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tervix/core/tests/terminal_fixture.h"

namespace tervix {
namespace {

using testing_support::CountingTerminal;
using testing_support::RecordingDelegate;
using testing_support::sized;
using testing_support::TerminalFixture;

// The defaulted comparison covers every member, so two runs are equal only if the text, the cursor
// and the replies all agree.
struct Observed {
    std::string screen;
    std::string lines;
    std::pair<int, int> cursor;
    std::vector<std::string> replies;
    bool operator==(const Observed&) const = default;
};

Observed observe(TerminalFixture& f) {
    return {f.screen(), f.allLines(), f.cursor(), f.host->replies};
}

// Mixed program output: text, UTF-8, controls, CSI with parameters and
// intermediates, OSC, DCS and APC strings, device status requests.
std::string mixedCorpus() {
    std::string s;
    s += "plain text line\r\n";
    // Characters of two, three and four bytes, so the splits also fall inside each length.
    s += "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 end\r\n";
    // The status request is answered with the cursor position, here row 2, column 11 after the six
    // letters. A split that moved the cursor would change the reply as well as the screen.
    s += "\x1b[2;5Hplaced\x1b[6n";
    s += "\x1b[1;31mred\x1b[0m \x1b[38:2::10:20:30mtrue\x1b[m\r\n";
    s += "\x1b]0;a title\x07\x1b]8;;http://x\x1b\\link\x1b]8;;\x1b\\\r\n";
    s += "\x1bP1$r0m\x1b\\\x1b_Gi=1;AAAA\x1b\\";
    // The region asks for row 20, while the screens in the test below have only 12 rows.
    s += "\x1b[?25l\x1b[?6n\x1b[3;20r\x1b[20;1H";
    for (int i = 0; i < 30; ++i)
        s += "scroll " + std::to_string(i) + "\n\r";
    s += "\x1b[r\x1b[5n\x1b[?1049h\x1b[1;1Halt\x1b[?1049l";
    s += "tab\there\x08\x08X\x1b[3@ins\x1b[2P\x1b[K";
    // The literals are split because a hex escape takes every hex digit after it: "\x1b7" in one
    // piece would be read as a single value too large for a char. "D" and "E" are hex digits too,
    // while "M" is not and can follow directly.
    s += "\x1b"
         "7\x1b[10;10H\x1b"
         "8saved\x1b"
         "D\x1bM\x1b"
         "E";
    // Switches to the line-drawing set, where "q" is a horizontal line, and back. The two shift
    // controls then change the active set and restore it.
    s += "\x1b(0qqq\x1b(B\x0e\x0f";
    s += "\x1b[5;5H\x1b[1J\x1b[2L\x1b[1M\x1b[3S\x1b[2T\x1b[4X\x1b[2b";
    s += "\xe4\xb8";  // a character cut at the very end
    return s;
}

TEST(TerminalFeed, EverySplitPointGivesTheSameScreenCursorAndReplies) {
    const std::string corpus = mixedCorpus();
    TerminalFixture whole(sized(40, 12, 50));
    whole.feed(corpus);
    const Observed expected = observe(whole);
    // With no replies on either side the comparison of replies would hold trivially, so the corpus
    // has to produce some.
    ASSERT_FALSE(expected.replies.empty());

    // Runs from 1 to size - 1, so neither part is ever empty. Each split gets a new terminal,
    // since state from an earlier run would hide or cause differences.
    for (std::size_t split = 1; split < corpus.size(); ++split) {
        TerminalFixture parts(sized(40, 12, 50));
        parts.feed(corpus.substr(0, split));
        parts.feed(corpus.substr(split));
        ASSERT_EQ(observe(parts), expected) << "split at " << split;
    }
    // Byte by byte, too.
    TerminalFixture bytes(sized(40, 12, 50));
    // Here every sequence and every multi-byte character is spread over as many feeds as it has
    // bytes.
    for (char c : corpus)
        bytes.feed(std::string(1, c));
    EXPECT_EQ(observe(bytes), expected);
}

TEST(TerminalFeed, Utf8CutBetweenFeedsPrintsOneCharacter) {
    TerminalFixture f;
    f.feed("a\xc3").feed(
        "\xa9"
        "b");
    EXPECT_EQ(f.screen(),
              "a\xc3\xa9"
              "b");
    EXPECT_EQ(f.cursor(), std::make_pair(0, 3));
}

// An invalid sequence shows its lead byte as Latin-1 and takes only the
// continuation bytes that follow it: the "(" after a cut sequence survives.
TEST(TerminalFeed, MalformedUtf8ShowsTheLeadByteAndKeepsWhatFollows) {
    TerminalFixture f;
    // The byte FF can start no character and shows as ÿ. C3 is followed by "(", so it shows as Ã
    // and the bracket stays. ED A0 80 encodes a surrogate, which UTF-8 forbids, so it shows as one
    // í and its two continuation bytes are consumed.
    f.feed(
        "a\xff"
        "b\xc3(c\xed\xa0\x80"
        "d");
    EXPECT_EQ(f.screen(),
              "a\xC3\xBF"
              "b\xC3\x83(c\xC3\xAD"
              "d");
}

TEST(TerminalFeed, EightyColumnWrapIsDeferredUntilTheNextCharacter) {
    TerminalFixture f;
    f.feed(std::string(80, 'x'));
    // A full row leaves the cursor at 80, one past the last column, and nothing has moved to row 1
    // yet.
    EXPECT_EQ(f.cursor(), std::make_pair(0, 80));  // pending wrap
    EXPECT_EQ(f.screen(), std::string(80, 'x'));
    f.feed("\r");
    EXPECT_EQ(f.cursor(), std::make_pair(0, 0));  // CR cancels the pending wrap
    f.feed(std::string(80, 'y') + "z");
    EXPECT_EQ(f.screen(), std::string(80, 'y') + "|z");
    // The mark sits on the continuation row, not on the row that overflowed.
    EXPECT_TRUE(f.t().buffer().lines()[1].isWrapped());
    EXPECT_EQ(f.cursor(), std::make_pair(1, 1));
}

TEST(TerminalFeed, AutowrapOffOverwritesTheLastColumn) {
    TerminalFixture f(sized(10, 3));
    // The digits fill columns 0 to 9, then "a", "b" and "c" each overwrite column 9, so only the
    // last one remains.
    f.feed("\x1b[?7l0123456789abc");
    EXPECT_EQ(f.screen(), "012345678c");
    EXPECT_EQ(f.cursor(), std::make_pair(0, 10));
}

TEST(TerminalFeed, InsertModeShiftsTheRestOfTheLine) {
    TerminalFixture f(sized(10, 3));
    // In insert mode "XY" pushes the line to "XYabcdef". After the mode is switched off, "Z"
    // replaces the "a" instead of shifting it.
    f.feed("abcdef\r\x1b[4hXY\x1b[4lZ");
    EXPECT_EQ(f.screen(), "XYZbcdef");
}

TEST(TerminalFeed, ControlsTable) {
    struct Case {
        const char* name;
        // A std::string rather than a pointer, so that the NUL case can carry its zero byte. That
        // entry passes its length, 5, since the constructor would otherwise stop at the zero.
        std::string bytes;
        std::string screen;
        std::pair<int, int> cursor;
    };
    // The screen is 80 columns wide. From column 74 the last stop, 72, is already behind, so the
    // tab goes to column 79. In pending wrap the cursor counts as 80: a backspace lands on 78, so
    // "b" replaces the last but one "a", and a line feed ends on 79.
    const std::vector<Case> cases = {
        {"tab stops every 8", "a\tb\tc", "a       b       c", {0, 17}},
        {"tab at the last stop goes to the last column",
         "\x1b[75G\tX",
         std::string(79, ' ') + "X",
         {0, 80}},
        {"backspace at column 0 stays",
         "\x08\x08"
         "a",
         "a",
         {0, 1}},
        {"backspace in the pending-wrap column lands on cols-2",
         std::string(80, 'a') + "\x08"
                                "b",
         std::string(78, 'a') + "ba",
         {0, 79}},
        {"line feed keeps the column", "ab\ncd", "ab|  cd", {1, 4}},
        {"vertical tab and form feed are line feeds",
         "a\x0b"
         "b\x0c"
         "c",
         "a| b|  c",
         {2, 3}},
        {"line feed in pending wrap ends on the last column",
         std::string(80, 'a') + "\n",
         std::string(80, 'a'),
         {1, 79}},
        {"carriage return", "abc\rX", "Xbc", {0, 1}},
        {"NEL (ESC E) goes to column 0 of the next row",
         "abc\x1b"
         "Ed",
         "abc|d",
         {1, 1}},
        {"8-bit IND inside an escape acts, in ground it is text",
         "ab\x1b\x84"
         "c",
         "ab|  c",
         {1, 3}},
        {"NUL and unknown controls change nothing",
         std::string("a\0\x01\x1a"
                     "b",
                     5),
         "ab",
         {0, 2}},
        {"LNM makes line feed return", "\x1b[20hab\ncd", "ab|cd", {1, 2}},
    };
    for (const Case& c : cases) {
        TerminalFixture f;
        f.feed(c.bytes);
        EXPECT_EQ(f.screen(), c.screen) << c.name;
        EXPECT_EQ(f.cursor(), c.cursor) << c.name;
    }
}

TEST(TerminalFeed, BellReachesTheDelegate) {
    TerminalFixture f;
    f.feed(
        "a\x07"
        "b\x07");
    EXPECT_EQ(f.host->bells, 2);
    // The bell takes no cell, so the letters stay next to each other.
    EXPECT_EQ(f.screen(), "ab");
}

TEST(TerminalFeed, TerminalWithoutItsHostStillPrintsAndDropsReplies) {
    auto host = std::make_shared<RecordingDelegate>();
    CountingTerminal terminal(host, sized(20, 5));
    host.reset();
    // The status request and the bell both call for the host, which is already gone by then. The
    // text must still arrive.
    const std::string bytes = "hello\x1b[6n\x07";
    terminal.feedWithLock({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    terminal.terminalLock().withLock([&] { EXPECT_EQ(terminal.rowText(0), "hello"); });
}

TEST(TerminalFeed, ScrollNotificationIsDeliveredOncePerFeedAfterTheParse) {
    TerminalFixture f(sized(10, 3));
    // On three rows the first two line feeds only move the cursor and the last three scroll. The
    // three scrolls give one notification.
    f.feed("1\n2\n3\n4\n5\n");
    EXPECT_EQ(f.terminal->scrollNotifications, 1);
    f.feed("\rno scroll");
    EXPECT_EQ(f.terminal->scrollNotifications, 1);
}

// Hostile streams built from pieces of sequences keep the cursor and the
// regions inside the screen whatever order they come in.
TEST(TerminalFeed, RandomSequenceSoupKeepsTheCursorAndRegionsInsideTheScreen) {
    // Pieces are parts of sequences rather than whole ones, so a run can break one off, nest
    // another or join digits into huge parameters. "?", "69" and "h" can also meet to turn on the
    // left and right margins.
    const std::vector<std::string> pieces = {"x",
                                             "\xc3\xa9",
                                             "\n",
                                             "\r",
                                             "\b",
                                             "\t",
                                             "\x1b",
                                             "[",
                                             "?",
                                             ";",
                                             "0",
                                             "1",
                                             "5",
                                             "9",
                                             "99999",
                                             "H",
                                             "A",
                                             "B",
                                             "C",
                                             "D",
                                             "J",
                                             "K",
                                             "L",
                                             "M",
                                             "P",
                                             "S",
                                             "T",
                                             "X",
                                             "@",
                                             "b",
                                             "r",
                                             "s",
                                             "u",
                                             "h",
                                             "l",
                                             "69",
                                             "6",
                                             "7",
                                             "45",
                                             "'~",
                                             "#8",
                                             "#6",
                                             "D",
                                             "E",
                                             "M",
                                             "c",
                                             "(0",
                                             "Z",
                                             "I",
                                             "g",
                                             "d",
                                             "e",
                                             "`",
                                             "a",
                                             "f",
                                             "G",
                                             "n",
                                             "\x1b"
                                             "6",
                                             "\x1b"
                                             "9"};
    for (unsigned seed = 1; seed <= 40; ++seed) {
        // The generator's output is fixed by the standard for a given seed, so a failing seed,
        // printed with the assertion, can be run again with the same stream.
        std::mt19937 random(seed);
        std::string stream;
        for (int i = 0; i < 4000; ++i)
            stream += pieces[random() % pieces.size()];
        // Odd seeds run with 20 lines of scrollback and even ones with none, which covers both a
        // growing buffer and a fixed one.
        TerminalFixture f(sized(12, 6, seed % 2 ? 20 : 0));
        f.feed(stream);
        const Buffer& b = f.t().buffer();
        ASSERT_GE(b.x(), 0) << seed;
        // The column may equal cols(), the pending-wrap position, while the row below must stay
        // strictly inside the screen.
        ASSERT_LE(b.x(), f.t().cols()) << seed;
        ASSERT_GE(b.y(), 0) << seed;
        ASSERT_LT(b.y(), f.t().rows()) << seed;
        ASSERT_LE(0, b.scrollTop()) << seed;
        // The scroll region keeps at least two rows, so this bound is strict. The margins may meet
        // in a single column.
        ASSERT_LT(b.scrollTop(), b.scrollBottom()) << seed;
        ASSERT_LT(b.scrollBottom(), f.t().rows()) << seed;
        ASSERT_LE(b.marginLeft(), b.marginRight()) << seed;
        ASSERT_LT(b.marginRight(), f.t().cols()) << seed;
        // The buffer ends exactly at the bottom of the screen: the lines scrolled off plus the
        // visible rows, with none missing or left over.
        ASSERT_EQ(b.lines().count(), b.yBase() + f.t().rows()) << seed;
    }
}

}  // namespace
}  // namespace tervix
