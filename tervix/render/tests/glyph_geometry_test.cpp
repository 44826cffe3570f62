// Box-drawing, block-element and Powerline geometry at several device pixel
// ratios, read back from the recording canvas as device-pixel masks.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tervix/render/block_elements.h"
#include "tervix/render/box_drawing.h"
#include "tervix/render/device_pixels.h"
#include "tervix/render/powerline.h"
#include "tervix/render/recording_canvas.h"

namespace tervix::render {
namespace {

const FrameColor white{1, 1, 1, 1};

bool onPixelGrid(double v) { return std::abs(v - std::round(v)) < 1e-9; }

// The pixels the plain rectangle fills cover, '#' filled and '.' empty.
std::vector<std::string> mask(const RecordingCanvas& canvas, int W, int H) {
    std::vector<std::string> rows(static_cast<std::size_t>(H), std::string(static_cast<std::size_t>(W), '.'));
    for (const RecordedOp& op : canvas.ops) {
        if (op.kind != RecordedOp::Kind::fillRect) continue;
        const FrameRect d = op.deviceRect(canvas.scale());
        for (int y = static_cast<int>(std::round(d.top())); y < static_cast<int>(std::round(d.bottom())); ++y)
            for (int x = static_cast<int>(std::round(d.left())); x < static_cast<int>(std::round(d.right())); ++x)
                if (x >= 0 && x < W && y >= 0 && y < H)
                    rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = '#';
    }
    return rows;
}

std::vector<std::string> boxMask(char32_t cp, double scale, int W, int H, int base) {
    RecordingCanvas canvas(scale);
    drawBoxDrawing(canvas, cp, {0, 0}, W / scale, H / scale, scale, white, base);
    for (const RecordedOp& op : canvas.ops)
        if (op.kind == RecordedOp::Kind::fillRect) {
            const FrameRect d = op.deviceRect(scale);
            EXPECT_TRUE(onPixelGrid(d.left()) && onPixelGrid(d.right()) && onPixelGrid(d.top()) &&
                        onPixelGrid(d.bottom()))
                << "U+" << std::hex << static_cast<unsigned>(cp) << " at scale " << scale;
        }
    return mask(canvas, W, H);
}

// Rows (or columns) of the mask that are filled across the whole cell.
std::vector<int> fullRows(const std::vector<std::string>& m) {
    std::vector<int> out;
    for (std::size_t y = 0; y < m.size(); ++y)
        if (m[y].find('.') == std::string::npos) out.push_back(static_cast<int>(y));
    return out;
}

TEST(BoxDrawing, ExactShapesOfCornersAndCrossings) {
    struct Case {
        char32_t cp;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {0x2554,  // double down and right: an outer and an inner corner
         {"........", "........", "..######", "..#.....", "..#.####", "..#.#...", "..#.#...",
          "..#.#..."}},
        {0x256C,  // double cross: the four inner corners stay open
         {"..#.#...", "..#.#...", "###.####", "........", "###.####", "..#.#...", "..#.#...",
          "..#.#..."}},
        {0x253C, {"...#....", "...#....", "...#....", "########", "...#....", "...#....",
                  "...#....", "...#...."}},
        {0x2538,  // heavy up stops at the light line's top edge
         {"...##...", "...##...", "...##...", "########", "........", "........", "........",
          "........"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(boxMask(c.cp, 1, 8, 8, 1), c.expected) << "U+" << std::hex << static_cast<unsigned>(c.cp);
}

TEST(BoxDrawing, StrokeWidthsAndDashesAtEachScale) {
    for (double scale : {1.0, 1.25, 2.0}) {
        const int W = static_cast<int>(std::round(8 * scale)), H = static_cast<int>(std::round(16 * scale));
        const int t = std::max(1, static_cast<int>(std::lround(scale)));
        SCOPED_TRACE(scale);
        const auto light = fullRows(boxMask(0x2500, scale, W, H, 1));
        ASSERT_EQ(static_cast<int>(light.size()), t);
        EXPECT_EQ(light.front(), (H - t) / 2);
        EXPECT_EQ(static_cast<int>(fullRows(boxMask(0x2501, scale, W, H, 1)).size()), 2 * t);
        const auto twin = fullRows(boxMask(0x2550, scale, W, H, 1));
        ASSERT_EQ(static_cast<int>(twin.size()), 2 * t);
        EXPECT_EQ(twin[static_cast<std::size_t>(t)] - twin[static_cast<std::size_t>(t - 1)], t + 1);

        const auto dashed = boxMask(0x2504, scale, W, H, 1)[static_cast<std::size_t>((H - t) / 2)];
        int runs = 0;
        for (std::size_t x = 0; x < dashed.size(); ++x)
            if (dashed[x] == '#' && (x == 0 || dashed[x - 1] == '.')) ++runs;
        EXPECT_EQ(runs, W < 6 ? 1 : 3) << dashed;

        // A rounded corner: two stubs and one antialiased ring.
        RecordingCanvas canvas(scale);
        drawBoxDrawing(canvas, 0x256D, {0, 0}, W / scale, H / scale, scale, white, 1);
        int rings = 0, stubs = 0;
        for (const RecordedOp& op : canvas.ops) {
            if (op.kind == RecordedOp::Kind::fillPath) {
                ++rings;
                EXPECT_TRUE(op.antialias);
                ASSERT_TRUE(op.clip);
            }
            if (op.kind == RecordedOp::Kind::fillRect) ++stubs;
        }
        EXPECT_EQ(rings, 1);
        EXPECT_EQ(stubs, 2);
    }
}

TEST(BoxDrawing, SpecifiedDashAndStrokeFigures) {
    // 16 x 34 pixels at scale 2 with a 1-point underline: 3-pixel strokes,
    // U+2500 on rows 15-17 across all 16 columns.
    RecordingCanvas row(2);
    const BoxDrawingRenderItem item{0, 1, 0x2500, white};
    drawBoxDrawings(row, {&item, 1}, {0, 0}, {8, 17}, 1.0);
    EXPECT_EQ(fullRows(mask(row, 16, 34)), (std::vector<int>{15, 16, 17}));
    for (const RecordedOp& op : row.ops) EXPECT_FALSE(op.antialias);

    // U+2504 in 48 pixels with t = 3: dashes of 12 with gaps of 4 from x = 2.
    const auto dashes = boxMask(0x2504, 1, 48, 20, 3)[8];
    EXPECT_EQ(dashes, std::string("..############....############....############..")); 
    // Too narrow for dashes: a solid line.
    EXPECT_EQ(boxMask(0x2504, 1, 5, 20, 1)[9], "#####");
    // U+2506 in a 30-pixel cell with t = 3: dashes of 6 at y 0, 10, 20.
    const auto vertical = boxMask(0x2506, 1, 9, 30, 3);
    std::string column;
    for (const auto& r : vertical) column += r[4];
    EXPECT_EQ(column, "######....######....######....");
    // Not a box-drawing character: nothing.
    RecordingCanvas none(1);
    drawBoxDrawing(none, 0x2580, {0, 0}, 8, 8, 1, white, 1);
    EXPECT_TRUE(none.ops.empty());
}

TEST(BlockElements, SnappedOutwardAtEachScaleWithShadesAsAlpha) {
    for (double scale : {1.0, 1.25, 2.0}) {
        SCOPED_TRACE(scale);
        RecordingCanvas canvas(scale);
        const std::vector<BlockElementRenderItem> items = {
            {0, 1, 0x2588, blockElementRects(0x2588), white},
            {1, 1, 0x2588, blockElementRects(0x2588), white},
            {2, 1, 0x2591, blockElementRects(0x2591), withAlpha(white, 0.5)},
            {3, 2, 0x2580, blockElementRects(0x2580), white},
        };
        drawBlockElements(canvas, items, {0, 0}, {7.3, 15.1}, false);
        ASSERT_EQ(canvas.ops.size(), 4u);
        for (const RecordedOp& op : canvas.ops) {
            const FrameRect d = op.deviceRect(scale);
            EXPECT_TRUE(onPixelGrid(d.left()) && onPixelGrid(d.right()) && onPixelGrid(d.top()) &&
                        onPixelGrid(d.bottom()));
            EXPECT_FALSE(op.antialias);
        }
        // Neighbouring full blocks touch or overlap, never leave a gap.
        EXPECT_LE(canvas.ops[1].deviceRect(scale).left(), canvas.ops[0].deviceRect(scale).right());
        EXPECT_EQ(canvas.ops[0].deviceRect(scale).bottom(), std::ceil(15.1 * scale));
        EXPECT_FLOAT_EQ(canvas.ops[2].color.alpha, 0.125);
        // A double-width upper half covers both columns.
        EXPECT_GE(canvas.ops[3].rect.width, 2 * 7.3 - 1e-9);
        EXPECT_LE(canvas.ops[3].rect.height, 15.1 / 2 + 1 / scale);
    }
    // Antialiased blocks are not snapped.
    RecordingCanvas aa(2);
    const BlockElementRenderItem full{0, 1, 0x2588, blockElementRects(0x2588), white};
    drawBlockElements(aa, {&full, 1}, {0, 0}, {7.3, 15.1}, true);
    ASSERT_EQ(aa.ops.size(), 1u);
    EXPECT_TRUE(aa.ops[0].antialias);
    EXPECT_DOUBLE_EQ(aa.ops[0].rect.width, 7.3);
    EXPECT_EQ(blockElementRects(0x2599).size(), 3u);
    EXPECT_TRUE(blockElementRects(0x25A0).empty());
    EXPECT_EQ(blockAlphaFromValue(0.75), BlockAlpha::dark);
    EXPECT_FALSE(blockAlphaFromValue(0.3));
}

TEST(Powerline, ShapesFillTheirCellWithASeamStrip) {
    for (double scale : {1.0, 1.25, 2.0}) {
        SCOPED_TRACE(scale);
        RecordingCanvas canvas(scale);
        const std::vector<PowerlineRenderItem> items = {{0, 1, 0xE0B0, white}, {1, 1, 0xE0B6, white},
                                                        {2, 1, 0xE0B1, white}};
        drawPowerlineGlyphs(canvas, items, {0, 0}, BufferLine::RenderLineMode::single, {9, 19});
        ASSERT_EQ(canvas.ops.size(), 4u);  // strip and shape for two glyphs; the outline is skipped
        // Right triangle: strip one device pixel left of the cell.
        EXPECT_EQ(canvas.ops[0].kind, RecordedOp::Kind::fillRect);
        EXPECT_DOUBLE_EQ(canvas.ops[0].rect.x, -1 / scale);
        EXPECT_DOUBLE_EQ(canvas.ops[0].rect.width, 1 / scale);
        EXPECT_FALSE(canvas.ops[0].antialias);
        const auto& triangle = canvas.ops[1].path.elements();
        ASSERT_EQ(triangle.size(), 4u);
        EXPECT_EQ(triangle[0].points[0], (FramePoint{0, std::ceil(19 * scale) / scale}));
        EXPECT_DOUBLE_EQ(triangle[1].points[0].x, std::ceil(9 * scale) / scale);
        EXPECT_TRUE(onPixelGrid(triangle[1].points[0].y * scale));  // tip on a whole pixel
        EXPECT_TRUE(canvas.ops[1].antialias);
        // Left half disc: strip right of its cell, bulging to the left edge.
        EXPECT_DOUBLE_EQ(canvas.ops[2].rect.x, std::ceil(18 * scale) / scale);
        const auto& disc = canvas.ops[3].path.elements();
        ASSERT_EQ(disc[1].op, Path::Op::cubicTo);
        EXPECT_LT(disc[1].points[0].x, 9);
    }
    // On a double-width row the strip is half as wide in points.
    RecordingCanvas doubled(2);
    const PowerlineRenderItem right{0, 1, 0xE0B0, white};
    drawPowerlineGlyphs(doubled, {&right, 1}, {0, 0}, BufferLine::RenderLineMode::doubleWidth, {9, 19});
    EXPECT_DOUBLE_EQ(doubled.ops[0].rect.width, 0.25);

    EXPECT_EQ(powerlineDevicePixelJoinRect(0xE0B4, {100, 40, 18, 38}), (FrameRect{99, 40, 1, 38}));
    EXPECT_EQ(powerlineDevicePixelJoinRect(0xE0B2, {100, 40, 18, 38}), (FrameRect{118, 40, 1, 38}));
    EXPECT_FALSE(powerlineGlyph(0xE0B1));
}

TEST(DevicePixels, CountsAndIndicesClamp) {
    EXPECT_EQ(terminalPixelCount(0, 8, 2), 1);
    EXPECT_EQ(terminalPixelCount(80, 7.3, 2), 80 * 15);
    EXPECT_EQ(terminalPixelCount(3, 0, 2), 3);
    EXPECT_EQ(terminalPixelCount(1LL << 62, 1e6, 1), std::numeric_limits<long long>::max());
    EXPECT_EQ(terminalDevicePixelIndex(-3, 2, 100), 0);
    EXPECT_EQ(terminalDevicePixelIndex(1000, 2, 100), 99);
    EXPECT_EQ(terminalDevicePixelIndex(10.6, 2, 100), 21);
    EXPECT_EQ(terminalDevicePixelIndex(NAN, 2, 100), 0);
}

}  // namespace
}  // namespace tervix::render
