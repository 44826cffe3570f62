// The shared text rules of the configuration files: numbers in the C locale
// whatever the process locale, the line breaks, colours.
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "app/core/config/config_text.h"

namespace app {
namespace {

// The whole text has to be a number. Blanks at either end, a trailing remark or a decimal comma
// give no value, and so does "1e", where strtod alone would stop after the 1. Hexadecimal floats
// count: 0x1p3 is 1 times 2 to the 3rd, so 8.
TEST(ConfigText, NumbersReadAsStrtodInTheCLocale) {
    struct Case {
        const char* text;
        std::optional<double> value;
    };
    const Case cases[] = {
        {"13", 13},      {"+13", 13},       {"-1.5", -1.5},    {"1e1", 10},       {".5", 0.5},
        {"0x1p3", 8},    {"0X10", 16},      {"inf", INFINITY}, {"-Infinity", -INFINITY},
        {" 1", {}},      {"1 ", {}},        {"13 # big", {}},  {"0,55", {}},      {"", {}},
        {"--1", {}},     {"+-1", {}},       {"0x", {}},        {"1e", {}},        {"abc", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(parseConfigNumber(c.text), c.value) << c.text;
    // NaN is unequal to itself, so the table's EXPECT_EQ could not check it.
    auto nan = parseConfigNumber("nan");
    ASSERT_TRUE(nan.has_value());
    EXPECT_TRUE(std::isnan(*nan));
}

TEST(ConfigText, EveryKindOfLineBreakCutsAndCrLfIsOne) {
    const std::string text = "a\r\nb\rc\vd\fe\u0085f\u2028g\u2029h\n\n i \n";
    std::vector<std::string> lines;
    for (std::string_view l : configLines(text)) lines.emplace_back(l);
    // The empty line between h and i is dropped, while the blanks around i are kept.
    EXPECT_EQ(lines, (std::vector<std::string>{"a", "b", "c", "d", "e", "f", "g", "h", " i "}));
    // The writer's view puts the text back together exactly.
    std::string joined;
    for (const ConfigLine& l : configLinesWithEnds(text)) joined += std::string(l.text) + std::string(l.end);
    EXPECT_EQ(joined, text);
    // No-break and ideographic spaces are trimmed like ASCII blanks; the space between x and y
    // stays.
    EXPECT_EQ(trimConfigBlanks("\t\u00a0 x y\u3000 "), "x y");
}

TEST(ConfigText, ColoursAreSixHexDigitsAfterTrimming) {
    struct Case {
        std::optional<std::string_view> text;
        std::optional<std::uint32_t> colour;
    };
    // Hash signs are trimmed at both ends, but a blank between digits, a three-digit short form or
    // eight digits with alpha give no colour.
    const Case cases[] = {{"#ff8800", 0xFF8800}, {"##ff8800#", 0xFF8800}, {" aAbB0c ", 0xAABB0C},
                          {"#fff", {}},          {"#ff880080", {}},       {"red", {}},
                          {"#ff88 00", {}},      {std::nullopt, {}},      {"", {}}};
    for (const Case& c : cases) EXPECT_EQ(parseHexColour(c.text), c.colour) << c.text.value_or("(none)");
    EXPECT_EQ(formatHexColour(0x0a0b0c), "#0A0B0C");
}

TEST(ConfigText, ControlCharactersAndLineSeparatorsAreFound) {
    // A byte that is not valid UTF-8, such as 0xff, is reported as well, while accented letters
    // and dashes below are accepted.
    for (const char* bad : {"a\nb", "a\rb", "\x1b[31m", "a\tb", "\x7f", "a\u0085b", "a\u2028b", "\xff"})
        EXPECT_TRUE(holdsControlCharacter(bad)) << bad;
    for (const char* good : {"JetBrains Mono", "Catppuccin Latte", "th\u00e9me \u2014 x", ""})
        EXPECT_FALSE(holdsControlCharacter(good)) << good;
}

}  // namespace
}  // namespace app
