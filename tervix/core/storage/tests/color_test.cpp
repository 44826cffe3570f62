/*
 * Checks colours with 16-bit channels as they pass between numbers and X11 text. Two readers share
 * the same scaling but differ in strictness: parseColor makes do with incomplete or stray input,
 * while parse refuses it. What formatAsXcolor writes must come back unchanged through parse. The
 * remaining tests cover widening from 8 and 4 bits, the built-in palettes, and hashing.
 */
#include "tervix/core/storage/color.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <unordered_set>

namespace tervix {
namespace {

std::string describe(const std::optional<Color>& color) {
    // Formatted colours start with "rgb:", so "nothing" cannot be mistaken for one, and a failed
    // comparison prints readable text.
    return color ? color->formatAsXcolor() : "nothing";
}

TEST(Color, FormatsAsX11Text) {
    const struct {
        Color color;
        const char* text;
    } cases[] = {
        {{0, 10, 65535}, "rgb:0000/000a/ffff"},
        {{65535, 0, 4660}, "rgb:ffff/0000/1234"},
        {{0xabcd, 0xef01, 0x0023}, "rgb:abcd/ef01/0023"},
        {Color::defaultForeground, "rgb:8a3d/8a3d/8a3d"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.color.formatAsXcolor(), c.text);
        EXPECT_EQ(c.color.formatted(), c.text);
    }
}

// The lenient reader that colour OSC commands use.
TEST(Color, ParseColorReadsEveryX11Form) {
    // Short channels are widened by combining two shifted copies of the digits. One digit 1
    // becomes 0x1000 | 0x0010 = 0x1010, so "#fff" stops at 0xF0F0; two digits ff become 0xFFFF;
    // three digits abc become 0xABC0 | 0x00AB = 0xABEB. Four digits are taken as they are.
    const struct {
        const char* text;
        std::optional<Color> expected;
    } cases[] = {
        // "#" forms: 4, 8, 12 and 16 bits per channel.
        {"#fff", Color(0xF0F0, 0xF0F0, 0xF0F0)},
        {"#FfF", Color(0xF0F0, 0xF0F0, 0xF0F0)},
        {"#123", Color(0x1010, 0x2020, 0x3030)},
        {"#ffffff", Color(65535, 65535, 65535)},
        {"#ff0080", Color(0xFFFF, 0, 0x8080)},
        {"#abcabcabc", Color(0xABEB, 0xABEB, 0xABEB)},
        {"#fff000001", Color(0xFFFF, 0, 0x0010)},
        {"#123456789abc", Color(0x1234, 0x5678, 0x9ABC)},
        // A stray byte ends its channel's digits early.
        {"#1z3", Color(0x1010, 0, 0x3030)},
        {"#1z2233", Color(0x0101, 0x2222, 0x3333)},
        {"#12", std::nullopt},
        {"#12345", std::nullopt},
        {"#1234567890abc", std::nullopt},
        {"#", std::nullopt},
        // "rgb:" forms are scaled by their longest component.
        {"rgb:f/ff/fff", Color(0x00F0, 0x0FFF, 0xFFFF)},
        {"rgb:1/2/3", Color(0x1010, 0x2020, 0x3030)},
        {"rgb:12/34/56", Color(0x1212, 0x3434, 0x5656)},
        {"rgb:abc/def/012", Color(0xABEB, 0xDEFE, 0x0121)},
        {"rgb:ffff/0000/0000", Color(65535, 0, 0)},
        {"rgb:FFFF/8000/0001", Color(0xFFFF, 0x8000, 0x0001)},
        {"rgb:12345/6/7", Color(0x1234, 0x0005, 0x0006)},
        {"rgb:1/2", Color(0x1010, 0x2020, 0)},
        {"rgb:1/2/3junk", Color(0x1010, 0x2020, 0x3030)},
        {"rgb:", std::nullopt},
        {"rgb:/ /", std::nullopt},
        {"", std::nullopt},
        {"red", std::nullopt},
        {"RGB:1/2/3", std::nullopt},
        {"rgbi:1/1/1", std::nullopt},
    };
    // In "rgb:f/ff/fff" the longest component has three digits, so f counts as 0x00F and becomes
    // 0x00F0, and ff becomes 0x0FF0 | 0x000F = 0x0FFF. A component ends after four digits:
    // "12345/6/7" reads as 1234, 5 and 6, and the 7 is left over. A missing component is 0, but
    // text without any digit gives no colour.
    for (const auto& c : cases) {
        EXPECT_EQ(describe(Color::parseColor(std::string_view(c.text))), describe(c.expected))
            << c.text;
    }
}

TEST(Color, ParseAcceptsOnlyWellFormedText) {
    // Rows that also appear in the lenient table with a colour here have the same value there, so
    // a change to the scaling affects both readers. "rgb:1/2" and "#1z3" are read leniently but
    // refused here.
    const struct {
        const char* text;
        std::optional<Color> expected;
    } cases[] = {
        {"rgb:0/0/0", Color(0, 0, 0)},
        {"rgb:f/ff/fff", Color(0x00F0, 0x0FFF, 0xFFFF)},
        {"rgb:ffff/8000/0001", Color(0xFFFF, 0x8000, 0x0001)},
        {"#fff", Color(0xF0F0, 0xF0F0, 0xF0F0)},
        {"#abcabcabc", Color(0xABEB, 0xABEB, 0xABEB)},
        {"#123456789abc", Color(0x1234, 0x5678, 0x9ABC)},
        {"rgb:1/2", std::nullopt},
        {"rgb:1/2/3/4", std::nullopt},
        {"rgb:1//3", std::nullopt},
        {"rgb:12345/0/0", std::nullopt},
        {"rgb:1/2/3 ", std::nullopt},
        {"rgb:1/2/g", std::nullopt},
        {"#1z3", std::nullopt},
        {"#12", std::nullopt},
        {" #fff", std::nullopt},
        {"red", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(describe(Color::parse(c.text)), describe(c.expected)) << c.text;
    }
}

TEST(Color, WrittenTextParsesBackToTheSameColour) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> channel(0, 65535);
    for (int i = 0; i < 1000; ++i) {
        // The three draws may be evaluated in any order, which does not matter because the round
        // trip must hold for whatever colour results. It is lossless because four digits are
        // written per channel and those are not rescaled.
        const Color color(channel(random), channel(random), channel(random));
        EXPECT_EQ(Color::parse(color.formatAsXcolor()), color);
    }
}

TEST(Color, NarrowChannelsAreClampedAndWidened) {
    // 300 is clamped to 255 before widening. An 8-bit value is multiplied by 257, which repeats
    // its byte: 1 becomes 257 and 0x80 becomes 0x8080.
    EXPECT_EQ(Color::fromRgb8(255, 300, 1), Color(65535, 65535, 257));
    EXPECT_EQ(Color::fromRgb8(0, 0x80, 0xAB), Color(0, 0x8080, 0xABAB));
    // Four-bit channels agree with the one-digit "#" form.
    EXPECT_EQ(Color::fromRgb4(15, 16, 1), Color(0xF0F0, 0xF0F0, 0x1010));
    EXPECT_EQ(Color::fromRgb4(1, 2, 3), *Color::parse("#123"));
}

TEST(Color, DefaultForegroundIsNoWidenedEightBitColour) {
    // Widened 8-bit channels are multiples of 257. 0x8a3d is 35389, which leaves 180, so no colour
    // from fromRgb8 can equal the default foreground.
    EXPECT_NE(Color::defaultForeground.red % 257, 0);
    EXPECT_EQ(Color::defaultBackground, Color(0, 0, 0));
    // The built-in palettes are all 8-bit colours.
    for (const auto* palette : {&Color::paleColors, &Color::vgaColors, &Color::terminalAppColors,
                                &Color::xtermColors, &Color::defaultInstalledColors}) {
        for (const Color& c : *palette) {
            // Remainders of non-negative channels cannot cancel out, so the sum is 0 only when all
            // three are.
            EXPECT_EQ(c.red % 257 + c.green % 257 + c.blue % 257, 0) << c.formatAsXcolor();
        }
    }
    EXPECT_EQ(Color::terminalAppColors[1], Color::fromRgb8(194, 54, 33));
    EXPECT_EQ(Color::xtermColors[12], Color::fromRgb8(92, 92, 255));
}

TEST(Color, HashesByAllThreeChannels) {
    // The repeated {1, 2, 3} must collapse, which needs equal colours to hash alike, while {3, 2,
    // 1} has to stay apart although it holds the same numbers.
    std::unordered_set<Color> colours{{1, 2, 3}, {3, 2, 1}, {1, 2, 3}, {0, 0, 0}};
    EXPECT_EQ(colours.size(), 3u);
    EXPECT_TRUE(colours.contains(Color(3, 2, 1)));
}

}  // namespace
}  // namespace tervix
