/*
 * Checks the strokes drawn for underlines and strikethroughs by sending them to a canvas that
 * records operations. decorate fixes the font metrics and cell width and returns the recorded
 * strokes, while underlined builds the attributes, so each test varies a few inputs and compares
 * widths, paths, dashes or colours. The style test skips the canvas and asks for the resolved
 * style directly.
 */
#include "tervix/render/run_decorations.h"

#include <gtest/gtest.h>

#include "tervix/render/recording_canvas.h"

namespace tervix::render {
namespace {

const FrameColor fg{1, 1, 1, 1};

std::vector<RecordedOp> decorate(const TextAttributes& a, double scale, double thickness,
                                 std::vector<FramePoint> positions = {{10, 20}}) {
    RecordingCanvas canvas(scale);
    FontMetrics normal;
    normal.underlinePosition = -2;
    normal.underlineThickness = thickness;
    normal.xHeight = 5;
    DecorationScratch scratch;
    drawRunDecorations(canvas, a, positions, nullptr, normal, 7.5, fg, scratch);
    // Every call also checks that the drawing code left no save on the canvas without its restore.
    EXPECT_EQ(canvas.saveDepth(), 0);
    return canvas.ops;
}

TextAttributes underlined(int standard, std::optional<int> tervix = std::nullopt) {
    TextAttributes a;
    a.underlineStyle = standard;
    a.tervixUnderlineStyle = tervix;
    return a;
}

TEST(RunDecorations, ThicknessIsWholeDevicePixelsNeverBelowHalfAPoint) {
    // At scale 2, 0.7 points is 1.4 device pixels, drawn as 1, or 0.5 points; 1.2 points is 2.4
    // pixels, drawn as 2, or 1 point. At scale 1, 0.2 points is raised to the minimum.
    EXPECT_DOUBLE_EQ(decorate(underlined(1), 2, 0.7)[0].stroke.width, 0.5);
    EXPECT_DOUBLE_EQ(decorate(underlined(1), 2, 1.2)[0].stroke.width, 1.0);
    EXPECT_DOUBLE_EQ(decorate(underlined(1), 1, 0.2)[0].stroke.width, 0.5);
}

TEST(RunDecorations, StylesFromThePackageValueOrTheStandardBits) {
    struct Case {
        int standard;
        std::optional<int> tervix;
        UnderlineStyle expected;
    };
    // 0x109 is the dotted 0x101 plus bit 0x8 and resolves to double, so that bit outranks the dot
    // pattern. A package value of 3 overrides the standard single line, while 9 leaves it single.
    for (const Case& c : {Case{0x201, std::nullopt, UnderlineStyle::dashed},
                          Case{0x109, std::nullopt, UnderlineStyle::double_},
                          Case{0x101, std::nullopt, UnderlineStyle::dotted},
                          Case{1, 3, UnderlineStyle::curly}, Case{1, 9, UnderlineStyle::single},
                          Case{0, std::nullopt, UnderlineStyle::none}})
        EXPECT_EQ(resolveUnderlineStyle(underlined(c.standard, c.tervix)), c.expected) << c.standard;
}

TEST(RunDecorations, UnderlineShapes) {
    // One cell wide (rounded up), below the baseline by the position.
    auto single = decorate(underlined(1), 1, 1);
    ASSERT_EQ(single.size(), 1u);
    const auto& line = single[0].path.elements();
    EXPECT_EQ(line[0].points[0], (FramePoint{10, 22}));
    EXPECT_EQ(line[1].points[0], (FramePoint{18, 22}));
    EXPECT_FALSE(single[0].antialias);

    auto twin = decorate(underlined(9, 2), 1, 1);
    ASSERT_EQ(twin.size(), 2u);
    EXPECT_DOUBLE_EQ(twin[1].path.elements()[0].points[0].y - twin[0].path.elements()[0].points[0].y, 2);

    auto curly = decorate(underlined(1, 3), 1, 0.5);
    ASSERT_EQ(curly.size(), 1u);
    const auto& wave = curly[0].path.elements();
    // Step 1 point over 8 points: start point and 9 samples; amplitude 1,
    // period 4 (a crest a quarter period in).
    EXPECT_EQ(wave.size(), 10u);
    // Element 0 is the start point, so element 2 is the sample 1 point in, at the crest, and
    // element 3 is half a period in, back on the centre line.
    EXPECT_NEAR(wave[2].points[0].y, 22 - 1, 1e-9);
    EXPECT_NEAR(wave[3].points[0].y, 22, 1e-9);

    auto dotted = decorate(underlined(0x101, 4), 1, 0.5);
    EXPECT_EQ(dotted[0].stroke.cap, LineCap::round);
    EXPECT_EQ(dotted[0].stroke.dashes, (std::vector<double>{1, 2}));
    auto dashed = decorate(underlined(0x201, 5), 1, 0.5);
    EXPECT_EQ(dashed[0].stroke.dashes, (std::vector<double>{2}));

    // One segment per position, each one cell wide.
    EXPECT_EQ(decorate(underlined(1), 1, 1, {{0, 20}, {15, 20}}).size(), 2u);
}

TEST(RunDecorations, ColoursAndStrikethrough) {
    TextAttributes a = underlined(1);
    a.underlineColor = FrameColor{1, 0, 0, 1};
    EXPECT_EQ(decorate(a, 1, 1)[0].color, (FrameColor{1, 0, 0, 1}));
    EXPECT_EQ(decorate(underlined(1), 1, 1)[0].color, fg);

    TextAttributes strike;
    // 9 is 1 plus bit 0x8, which gives two lines here as it does for underlines.
    strike.strikethroughStyle = 9;
    auto ops = decorate(strike, 1, 1);
    ASSERT_EQ(ops.size(), 2u);
    // (x-height + thickness) / 2 above the baseline; the second thickness + 1 below.
    EXPECT_DOUBLE_EQ(ops[0].path.elements()[0].points[0].y, 20 - 3);
    EXPECT_DOUBLE_EQ(ops[1].path.elements()[0].points[0].y, 20 - 3 + 2);
}

}  // namespace
}  // namespace tervix::render
