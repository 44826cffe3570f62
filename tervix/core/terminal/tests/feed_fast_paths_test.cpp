// The shortcuts of the feed path (style cache, line reuse in region scrolls,
// erasing only the written part of a row) must show exactly what the long
// way shows.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "tervix/core/tests/terminal_fixture.h"
#include "tervix/core/unicode/unicode_scalar.h"

namespace tervix {
namespace {

using testing_support::sized;
using testing_support::TerminalFixture;

// A style remembered before the arena was compacted names a different
// record afterwards; the cell printed with it must still be red. The
// compaction here comes from over 65,535 clusters being made, so nothing
// pushes red out of the style cache in between.
TEST(FeedFastPathsTest, RepeatedStyleAfterCompactionKeepsItsColour) {
    TerminalFixture f(sized(20, 3, 0));
    // Styles that die, so that red's index moves when the arena is compacted.
    f.feed("\x1b[32mx\x1b[33my\x1b[34mz\r\x1b[m   \r\x1b[31mA\x1b[m\r\n");
    const auto before = f.t().cellArena()->identity();
    std::string clusters;
    for (char32_t base = 'a'; base <= 'z'; ++base) {
        for (char32_t first = 0x300; first < 0x370; ++first) {
            for (char32_t second = 0x300; second < 0x318; ++second)
                clusters += utf8(std::u32string{base, first, second});
        }
        f.feed(clusters + "\r\n");
        clusters.clear();
    }
    ASSERT_NE(f.t().cellArena()->identity(), before) << "the arena was compacted";
    f.feed("\x1b[H\x1b[31mB\x1b[32mC");
    const auto red = Attribute::Color::ansi256(1);
    EXPECT_EQ(f.t().getCharData(0, 0)->getText(), "B");
    EXPECT_EQ(f.t().getCharData(0, 0)->attribute.fg, red);
    EXPECT_EQ(f.t().getCharData(1, 0)->attribute.fg, Attribute::Color::ansi256(2));
}

// A region at the top of a screen whose ring is full reuses the oldest line
// as its new bottom line: blank, with the erase colour, nothing carried over.
TEST(FeedFastPathsTest, RegionScrollIntoFullScrollbackStartsBlankLines) {
    TerminalFixture f(sized(6, 4, 2));
    f.feed("one\r\ntwo\r\nthree\r\nfour\r\nfive\r\nsix\r\nseven");
    EXPECT_EQ(f.allLines(), "two|three|four|five|six|seven");
    f.feed("\x1b[1;2r\x1b[2;1H\x1b[41m\nA\r\nB\x1b[m");
    EXPECT_EQ(f.allLines(), "four|five|A|B|six|seven");
    EXPECT_EQ(f.screen(), "A|B|six|seven");
    // The new line took the erase colour; the text written on it keeps it.
    EXPECT_EQ(f.t().getCharData(3, 1)->attribute.bg, Attribute::Color::ansi256(1));
    EXPECT_EQ(f.t().getCharData(0, 1)->getText(), "B");
}

TEST(FeedFastPathsTest, EraseToEndOfRowAfterPrintingAndRecolouring) {
    struct Case {
        const char* name;
        const char* bytes;
        const char* screen;
        Attribute::Color bgAt4;
    };
    const auto none = Attribute::Color::defaultColor();
    const auto blue = Attribute::Color::ansi256(4);
    const Case cases[] = {
        {"EL after text", "abcdefgh\r\x1b[3C\x1b[K", "abc", none},
        {"EL with a colour, then again without",
         "abcdefgh\r\x1b[2C\x1b[44m\x1b[K\x1b[m\x1b[3C\x1b[K", "ab", blue},
        {"coloured EL keeps its colour past the text", "abc\x1b[44m\x1b[K\x1b[m", "abc", blue},
        {"EL then text past the erased part", "abcdefgh\r\x1b[K\x1b[6Cxy", "      xy", none},
    };
    for (const Case& c : cases) {
        TerminalFixture f(sized(10, 2, 5));
        f.feed(c.bytes);
        EXPECT_EQ(f.screen(), c.screen) << c.name;
        EXPECT_EQ(f.t().getCharData(4, 0)->attribute.bg, c.bgAt4) << c.name;
        // The row scrolls away and comes back as a blank line of the ring.
        f.feed("\r\n\n\n\n\n\n\n\n");
        EXPECT_EQ(f.screen(), "") << c.name;
        EXPECT_EQ(f.t().getCharData(4, 1)->attribute.bg, none) << c.name;
    }
}

// An attribute met again comes from the style cache; it must print and
// erase as it did the first time, also when the one before it had another
// background.
TEST(FeedFastPathsTest, RememberedStylesPrintAndEraseLikeNewOnes) {
    using C = Attribute::Color;
    const C red = C::ansi256(1);
    const C blue = C::ansi256(4);
    const auto bgOnly = [](C bg) {
        Attribute a;
        a.bg = bg;
        return a;
    };
    const Attribute boldOnRed(C::defaultColor(), red, CharacterStyle::bold);
    const Attribute fancy(C::trueColor(1, 2, 3), blue, CharacterStyle::underline,
                          UnderlineStyle::curly, C::ansi256(9));
    Attribute fancyPlainBg = fancy;
    fancyPlainBg.bg = C::defaultColor();
    struct Step {
        const char* sgr;
        Attribute expected;
    };
    const Step steps[] = {
        {"\x1b[41m", bgOnly(red)},
        {"\x1b[1;41m", boldOnRed},
        {"\x1b[0m", Attribute()},
        {"\x1b[1;41m", boldOnRed},
        {"\x1b[0;38:2::1:2:3;4:3;58;5;9;44m", fancy},
        {"\x1b[m", Attribute()},
        {"\x1b[38;2;1;2;3;4:3;58:5:9;44m", fancy},
        {"\x1b[49m", fancyPlainBg},
        {"\x1b[44m", fancy},
        {"\x1b[41;1;4:0;39;59m", boldOnRed},
        {"\x1b[38;5;1m\x1b[39m", boldOnRed},
    };
    TerminalFixture f(sized(10, 12));
    int row = 0;
    for (const Step& s : steps) {
        f.feed("\x1b[" + std::to_string(row + 1) + ";1H" + s.sgr + "x\x1b[K");
        EXPECT_EQ(f.t().currentAttribute(), s.expected) << s.sgr;
        EXPECT_EQ(f.t().getCharData(0, row)->attribute, s.expected) << s.sgr;
        EXPECT_EQ(f.t().getCharData(5, row)->attribute, bgOnly(s.expected.bg)) << s.sgr;
        ++row;
    }
}

// Every state that keeps a short word from the direct write (a character
// set, insert mode, margins, an open link) must give it what a long run gets,
// and leaving that state must give the direct write back: the same text as
// one run and as short words between escape sequences shows the same screen.
TEST(FeedFastPathsTest, ShortWordsPrintLikeLongRunsInEveryPrintMode) {
    const struct {
        const char* name;
        const char* on;
        const char* off;
    } modes[] = {
        {"DEC graphics in G0", "\x1b(0", "\x1b(B"},
        {"DEC graphics in G1, shifted out", "\x1b)0\x0e", "\x0f"},
        {"graphics restored with the cursor",
         "\x1b(0\x1b"
         "7\x1b(B\x1b"
         "8",
         "\x1b(B"},
        {"insert mode", "\x1b[4h", "\x1b[4l"},
        {"left and right margins", "\x1b[?69h\x1b[3;30s", "\x1b[?69l"},
        {"hyperlink", "\x1b]8;;https://example.com\x1b\\", "\x1b]8;;\x1b\\"},
        {"soft reset out of insert mode and graphics", "\x1b(0\x1b[4h", "\x1b[!p"},
    };
    const std::string words[] = {"lqqqk ", "x", " mqqqqj ", "abc", "|defghijklmnop", " qrs"};
    std::string longRun;
    std::string shortRuns;
    for (const std::string& w : words) {
        longRun += w;
        shortRuns += w + "\x1b[m";
    }
    ASSERT_GT(longRun.size(), 32u) << "one run too long for the short print";
    const std::string setup = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ\r\n0123456789\r\x1b[3G";
    for (const auto& m : modes) {
        TerminalFixture whole(sized(40, 6, 0));
        TerminalFixture split(sized(40, 6, 0));
        whole.feed(setup + m.on + longRun + m.off + "\r\n" + longRun);
        split.feed(setup + m.on + shortRuns + m.off + "\r\n" + shortRuns);
        EXPECT_EQ(split.screen(), whole.screen()) << m.name;
    }
}

// CUP places and clamps in one step; origin mode counts from the region and,
// with left and right margins, from the left margin.
TEST(FeedFastPathsTest, CursorPositionAgainstRegionsAndMargins) {
    struct Case {
        const char* name;
        std::string bytes;
        std::pair<int, int> cursor;  // row, column
    };
    const Case cases[] = {
        {"origin mode without margins", "\x1b[5;10r\x1b[?6h\x1b[2;3H", {5, 2}},
        {"origin mode with margins", "\x1b[?69h\x1b[11;30s\x1b[5;10r\x1b[?6h\x1b[2;3H", {5, 12}},
        {"origin mode column past the screen", "\x1b[?69h\x1b[11;30s\x1b[?6h\x1b[1;200H", {0, 79}},
        {"origin mode row above the region", "\x1b[5;10r\x1b[?6h\x1b[0;0H", {4, 0}},
        {"margins without origin mode", "\x1b[?69h\x1b[11;30s\x1b[2;3H", {1, 2}},
        {"from a pending wrap", "\x1b[3;1H" + std::string(80, 'a') + "\x1b[3;80H", {2, 79}},
    };
    for (const Case& c : cases) {
        TerminalFixture f(sized(80, 25));
        f.feed(c.bytes);
        EXPECT_EQ(f.cursor(), c.cursor) << c.name;
    }
}

}  // namespace
}  // namespace tervix
