/*
 * Checks how a short list of base colours grows into the larger indexed palette, by the fixed
 * xterm rule and by the Lab variant that takes optional background and foreground colours. Base
 * entries and xterm results are compared exactly, while cube entries of the Lab variant go through
 * withinOneStep. cubeIndex turns cube coordinates into palette indexes for both.
 */
#include "tervix/core/storage/palette.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace tervix {
namespace {

// Lab conversions reduce to 8 bits; one 8-bit step is 257 in a channel.
bool withinOneStep(const Color& a, const Color& b) {
    return std::abs(a.red - b.red) <= 257 && std::abs(a.green - b.green) <= 257 &&
           std::abs(a.blue - b.blue) <= 257;
}

int cubeIndex(int r, int g, int b) {
    // Coordinates run from 0 to 5 with blue changing fastest, after 16 base colours: (1, 2, 3) is
    // 16 + 36 + 12 + 3 = 67 and (5, 5, 5) is 231.
    return 16 + 36 * r + 6 * g + b;
}

TEST(Palette, XtermPaletteAppendsTheCubeAndGreyRamp) {
    const auto palette = generateXtermPalette(Color::xtermColors);
    // 16 base, 216 cube and 24 grey entries; asserted because the checks below index up to 255.
    ASSERT_EQ(palette.size(), 256u);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(palette[i], Color::xtermColors[i]);
    EXPECT_EQ(palette[16], Color(0, 0, 0));
    EXPECT_EQ(palette[231], Color(65535, 65535, 65535));
    // Grey n of the ramp is 8 + 10n, so index 240 (n = 8) gives 88 and index 255 (n = 23) gives
    // 238.
    EXPECT_EQ(palette[232], Color::fromRgb8(8, 8, 8));
    EXPECT_EQ(palette[255], Color::fromRgb8(238, 238, 238));
    EXPECT_EQ(palette[cubeIndex(1, 2, 3)], Color::fromRgb8(95, 135, 175));
    EXPECT_EQ(palette[cubeIndex(5, 0, 4)], Color::fromRgb8(255, 0, 215));
    EXPECT_EQ(palette[240], Color::fromRgb8(88, 88, 88));
}

TEST(Palette, LabCubeCornersAreTheBaseColours) {
    const auto& base = Color::terminalAppColors;
    const Color background(0, 0, 0);
    const Color foreground = Color::fromRgb8(255, 255, 255);
    const auto palette = generateBase16LabPalette(base, background, foreground, false);
    ASSERT_EQ(palette.size(), 256u);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(palette[i], base[i]);

    // Corner c[R + 2G + 4B] stands at cube position (5R, 5G, 5B).
    for (int corner = 1; corner < 7; ++corner) {
        // Corner 3 has red and green set, so it is read at (5, 5, 0), index 226. Corners 0 and 7
        // are checked apart, against background and foreground.
        const int r = corner & 1, g = (corner >> 1) & 1, b = (corner >> 2) & 1;
        const Color found = palette[cubeIndex(5 * r, 5 * g, 5 * b)];
        EXPECT_TRUE(withinOneStep(found, base[corner]))
            << "corner " << corner << ": " << found.formatAsXcolor() << " vs "
            << base[corner].formatAsXcolor();
    }
    EXPECT_TRUE(withinOneStep(palette[16], background)) << palette[16].formatAsXcolor();
    EXPECT_TRUE(withinOneStep(palette[231], foreground)) << palette[231].formatAsXcolor();

    // The grey ramp runs from dark to light, both ends excluded.
    for (int i = 233; i < 256; ++i)
        EXPECT_GT(palette[i].red, palette[i - 1].red) << i;
    EXPECT_GT(palette[232].red, palette[16].red);
    EXPECT_LT(palette[255].red, palette[231].red);
}

TEST(Palette, LightThemeCubeStillRunsFromDarkToLightUnlessHarmonious) {
    const auto& base = Color::terminalAppColors;
    const Color black(0, 0, 0);
    const Color white(65535, 65535, 65535);
    const auto dark = generateBase16LabPalette(base, black, white, false);
    const auto light = generateBase16LabPalette(base, white, black, false);
    // Without the last flag, swapping background and foreground changes nothing: the darker one
    // still lands at 16.
    EXPECT_EQ(light, dark);

    const auto harmonious = generateBase16LabPalette(base, white, black, true);
    EXPECT_TRUE(withinOneStep(harmonious[16], white)) << harmonious[16].formatAsXcolor();
    EXPECT_TRUE(withinOneStep(harmonious[231], black)) << harmonious[231].formatAsXcolor();
    EXPECT_GT(harmonious[232].red, harmonious[255].red);
}

TEST(Palette, LabWithoutDefaultColoursUsesTheBaseCorners) {
    const auto& base = Color::xtermColors;
    const auto palette = generateBase16LabPalette(base, std::nullopt, std::nullopt, true);
    // base[0] and base[7] fill in for the missing background and foreground.
    EXPECT_TRUE(withinOneStep(palette[16], base[0]));
    EXPECT_TRUE(withinOneStep(palette[231], base[7])) << palette[231].formatAsXcolor();
}

TEST(Palette, LabWithTooFewBaseColoursIsTheXtermPalette) {
    const std::vector<Color> seven(Color::vgaColors.begin(), Color::vgaColors.begin() + 7);
    const auto palette = generateBase16LabPalette(seven, Color(0, 0, 0), Color(1, 1, 1), false);
    // 7 + 216 + 24: the generated colours follow the base list directly, with no padding to 16.
    EXPECT_EQ(palette.size(), 247u);
    EXPECT_EQ(palette, generateXtermPalette(seven));
}

}  // namespace
}  // namespace tervix
