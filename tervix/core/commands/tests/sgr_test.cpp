/*
 * Feeds SGR sequences to a terminal and compares the attribute they leave behind with an expected
 * one. The helpers start from a default Attribute and change a single aspect, so comparing whole
 * attributes also shows that nothing else moved. The table test reads the terminal's current
 * attribute, using a new terminal for each case. The later tests read cells back to see what
 * printing and erasing store, and capture standard output to see what is logged for an unknown
 * code.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tervix/core/tests/terminal_fixture.h"

namespace tervix {
namespace {

using testing_support::sized;
using testing_support::TerminalFixture;
using C = Attribute::Color;

// The underline bit and the underline style are separate fields, so a case that expects an
// underline must pass both. A braced list of styles gives a combination of bits.
Attribute withStyle(CharacterStyle style, UnderlineStyle underline = UnderlineStyle::none) {
    Attribute a;
    a.style = style;
    a.underlineStyle = underline;
    return a;
}

Attribute withFg(C fg) {
    Attribute a;
    a.fg = fg;
    return a;
}

Attribute withBg(C bg) {
    Attribute a;
    a.bg = bg;
    return a;
}

// Sets the colour without the underline bit. That is the state expected after code 24, which
// removes the underline but leaves its colour.
Attribute withUnderlineColor(C color) {
    Attribute a;
    a.underlineColor = color;
    return a;
}

TEST(Sgr, AttributeTable) {
    struct Case {
        const char* name;
        // May hold several sequences; just the attribute after the last byte is compared, so the
        // earlier ones serve to set up something for the last to change.
        std::string bytes;
        Attribute expected;
    };
    const CharacterStyle bold = CharacterStyle::bold;
    // A colon and a semicolon after 4 mean different things: 4:3 is one code with a sub-parameter
    // and gives a curly underline, while 4;3 is two codes, a single underline and then italic.
    const CharacterStyle underline = CharacterStyle::underline;
    // Shared by the cases that spell the same colour in different ways, so they are held to one
    // result.
    const C rgb = C::trueColor(10, 20, 30);
    // A colon group is consumed whole. With six values the third is a colour space, so
    // 38:2:7:10:20:30 gives (10, 20, 30); with five there is none. In 38:2:1:2:3:4:5:6 the 1 is
    // the colour space, (2, 3, 4) the colour, and the rest is dropped. A semicolon form that is
    // too short consumes just 38 and the selector: in 38;2;1 the 1 is then read as bold, and the 2
    // does not turn on dim.
    const std::vector<Case> cases = {
        {"each style bit", "\x1b[1;2;3;5;7;8;9m",
         withStyle({bold, CharacterStyle::dim, CharacterStyle::italic, CharacterStyle::blink,
                    CharacterStyle::inverse, CharacterStyle::invisible,
                    CharacterStyle::crossedOut})},
        {"each style bit removed", "\x1b[1;3;4;5;7;8;9m\x1b[22;23;24;25;27;28;29m", Attribute()},
        {"22 keeps the colour", "\x1b[1;31m\x1b[22m", withFg(C::ansi256(1))},
        {"22 clears bold and dim", "\x1b[2;1m\x1b[22m", Attribute()},
        {"plain 4 is single", "\x1b[4m", withStyle(underline, UnderlineStyle::single)},
        {"4:3 is curly", "\x1b[4:3m", withStyle(underline, UnderlineStyle::curly)},
        {"4:2 double", "\x1b[4:2m", withStyle(underline, UnderlineStyle::double_)},
        {"4:4 dotted", "\x1b[4:4m", withStyle(underline, UnderlineStyle::dotted)},
        {"4:5 dashed", "\x1b[4:5m", withStyle(underline, UnderlineStyle::dashed)},
        {"4:9 falls back to single", "\x1b[4:9m", withStyle(underline, UnderlineStyle::single)},
        {"4:0 removes the underline", "\x1b[4:3m\x1b[4:0m", Attribute()},
        {"4:3 consumes its sub-parameter", "\x1b[4:3;1m",
         withStyle({underline, bold}, UnderlineStyle::curly)},
        {"4;3 is underline then italic", "\x1b[4;3m",
         withStyle({underline, CharacterStyle::italic}, UnderlineStyle::single)},
        {"21 is double", "\x1b[21m", withStyle(underline, UnderlineStyle::double_)},
        {"24 clears the style too", "\x1b[4:3m\x1b[24m", Attribute()},
        {"24 keeps the underline colour", "\x1b[4;58;5;9m\x1b[24m",
         withUnderlineColor(C::ansi256(9))},
        {"basic fg", "\x1b[37m", withFg(C::ansi256(7))},
        {"bright fg", "\x1b[90m", withFg(C::ansi256(8))},
        {"bright bg", "\x1b[107m", withBg(C::ansi256(15))},
        {"basic bg", "\x1b[40m", withBg(C::ansi256(0))},
        {"39 and 49 restore defaults", "\x1b[31;41m\x1b[39;49m", Attribute()},
        {"256 colours", "\x1b[38;5;208m", withFg(C::ansi256(208))},
        {"palette index cut to 255", "\x1b[38;5;300m", withFg(C::ansi256(255))},
        {"colon 256 colours", "\x1b[48:5:17m", withBg(C::ansi256(17))},
        {"semicolon true colour", "\x1b[38;2;10;20;30m", withFg(rgb)},
        {"colon true colour with colour space", "\x1b[38:2::10:20:30m", withFg(rgb)},
        {"colon true colour with a colour-space id", "\x1b[38:2:7:10:20:30m", withFg(rgb)},
        {"colon true colour without colour space", "\x1b[38:2:10:20:30m", withFg(rgb)},
        {"components cut to 255", "\x1b[48;2;999;256;255m", withBg(C::trueColor(255, 255, 255))},
        {"true colour then more codes", "\x1b[38;2;10;20;30;1m",
         Attribute(rgb, C::defaultColor(), bold)},
        {"colon group consumed whole", "\x1b[38:2:1:2:3:4:5:6;1m",
         Attribute(C::trueColor(2, 3, 4), C::defaultColor(), bold)},
        {"colon group of unknown selector sets nothing", "\x1b[38:7:1:3m", Attribute()},
        {"short colon 256 group sets nothing", "\x1b[38:5m", Attribute()},
        {"short colon true colour sets nothing", "\x1b[38:2:1:2m", Attribute()},
        {"short semicolon true colour reads the rest as codes", "\x1b[38;2;10m", Attribute()},
        {"short semicolon true colour with a code", "\x1b[38;2;1m", withStyle(bold)},
        {"5 at the end sets nothing", "\x1b[38;5m", Attribute()},
        {"extended colour with nothing after", "\x1b[1;48m", withStyle(bold)},
        {"unknown selector consumes one", "\x1b[38;3;1m", withStyle(bold)},
        {"underline colour", "\x1b[58;2;10;20;30m", withUnderlineColor(rgb)},
        {"underline colour colon form", "\x1b[58:5:4m", withUnderlineColor(C::ansi256(4))},
        {"59 clears the underline colour", "\x1b[58;5;4m\x1b[59m", Attribute()},
        {"0 inside a list resets", "\x1b[1;31;0;4m", withStyle(underline, UnderlineStyle::single)},
        {"empty SGR resets", "\x1b[1;4:3;38;5;2;58;5;3;41m\x1b[m", Attribute()},
        {"empty parameter is 0", "\x1b[1m\x1b[;3m", withStyle(CharacterStyle::italic)},
        {"unknown codes change nothing", "\x1b[6;10;20;26;53;60;65;999m", Attribute()},
        {"an intermediate makes it a different command", "\x1b[1m\x1b[>4;1m", withStyle(bold)},
    };
    for (const Case& c : cases) {
        // The current attribute outlives a sequence, so a shared terminal would let one case leak
        // into the next.
        TerminalFixture f(sized(20, 5));
        f.feed(c.bytes);
        EXPECT_EQ(f.t().currentAttribute(), c.expected) << c.name;
    }
}

TEST(Sgr, PrintedCellsCarryTheAttribute) {
    TerminalFixture f(sized(20, 5));
    // One sequence sets bold, a foreground, a curly underline and its colour. The neighbours "a"
    // and "c" show that it neither restyles a cell already printed nor survives the 0 code.
    f.feed("a\x1b[1;38:2::1:2:3;4:3;58;5;9mb\x1b[0mc");
    // The arguments are foreground, background, style bits, underline style and underline colour.
    const Attribute styled(C::trueColor(1, 2, 3), C::defaultColor(),
                           {CharacterStyle::bold, CharacterStyle::underline}, UnderlineStyle::curly,
                           C::ansi256(9));
    EXPECT_EQ(f.t().getCharData(0, 0)->attribute, Attribute());
    EXPECT_EQ(f.t().getCharData(1, 0)->attribute, styled);
    EXPECT_EQ(f.t().getCharData(2, 0)->attribute, Attribute());
}

// Erase fills with the background of the last SGR that changed it, and with
// no other part of the attribute.
TEST(Sgr, EraseCellsFollowTheBackgroundOnly) {
    TerminalFixture f(sized(10, 4));
    Terminal& t = f.t();
    // Goes to the given zero-based row, erases it and returns the attribute of column 5, where
    // nothing was ever printed, so what it finds comes from the erase. Each call below takes a row
    // not used before, so an earlier fill cannot be mistaken for the new one.
    const auto erasedAttribute = [&](int row) {
        f.feed("\x1b[" + std::to_string(row + 1) + ";1H\x1b[2K");
        return t.getCharData(5, row)->attribute;
    };
    f.feed("\x1b[41m");
    EXPECT_EQ(erasedAttribute(0), withBg(C::ansi256(1)));
    f.feed("\x1b[7;1;32m");  // background unchanged: the erase cell stays
    EXPECT_EQ(erasedAttribute(1), withBg(C::ansi256(1)));
    // A true colour background must reach the erased cells as it is, not just a palette index.
    f.feed("\x1b[48;2;1;2;3m");
    EXPECT_EQ(erasedAttribute(2), withBg(C::trueColor(1, 2, 3)));
    // Resetting the attribute also resets the background, so the next erase goes back to plain
    // default cells.
    f.feed("\x1b[0m");
    EXPECT_EQ(erasedAttribute(3), Attribute());
}

TEST(Sgr, UnknownCodesAreLoggedOnlyWhenAsked) {
    TerminalFixture f(sized(10, 4));
    ::testing::internal::CaptureStdout();
    // Logging is still silent here. The exact comparison below would fail if this sequence wrote a
    // line too.
    f.feed("\x1b[53m");
    f.t().setSilentLog(false);
    f.feed("\x1b[1;53m");
    const std::string out = ::testing::internal::GetCapturedStdout();
    // The message names the unknown code first and then the full parameter list it came in, here 1
    // and 53.
    EXPECT_EQ(out, "Unknown SGR attribute: 53 [1;53]\n");
    // The unknown code does not void its sequence: the 1 beside it still turned on bold.
    EXPECT_EQ(f.t().currentAttribute(), withStyle(CharacterStyle::bold));
}

}  // namespace
}  // namespace tervix
