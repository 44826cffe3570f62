#include "tervix/render/frame_drawing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

#include "render_test_terminal.h"
#include "tervix/render/glyph_slot_fit.h"
#include "tervix/render/recording_canvas.h"
#include "tervix/render/terminal_frame.h"

namespace tervix::render {
namespace {

using testing::makeTerminal;

class FrameDrawing : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        auto loaded = FontSet::load("DejaVu Sans Mono", 12, 1);
        ASSERT_TRUE(loaded) << loaded.error().message;
        fonts = loaded.value();
    }
    static inline std::shared_ptr<FontSet> fonts;

    // Draws the terminal's screen with the given dirty rectangle (whole
    // view when none); the view is half a row taller than the rows.
    RecordingCanvas draw(Terminal& terminal, std::optional<RectF> dirty = std::nullopt,
                         std::optional<bool> caret = std::nullopt,
                         const std::function<void(SnapshotRenderContext&)>& tweak = {}) {
        context = makeRenderContext(terminal, fonts);
        if (tweak) tweak(context);
        context.computeIdentity();
        cell = context.cell;
        bounds = {0, 0, cell.width * terminal.cols(), cell.height * (terminal.rows() + 0.5)};
        RecordingCanvas canvas(1);
        TerminalFrame frame = captureTerminalFrame(terminal, context, BidiHostPolicy::respectTerminal, caret);
        renderer.draw(canvas, frame.rows, context, bounds, dirty.value_or(bounds));
        EXPECT_EQ(canvas.saveDepth(), 0);
        return canvas;
    }

    void SetUp() override { cell = fonts->cell(); }

    SnapshotRenderContext context;
    CellDimension cell;
    RectF bounds;
    FrameRenderer renderer;
};

TEST_F(FrameDrawing, OnlyRowsMeetingTheDirtyRectangleAreDrawnAndTheStripBelowIsFilled) {
    auto t = makeTerminal(8, 3, "aaa\r\n\x1b[41mbbb\x1b[0m\r\nccc");
    auto canvas = draw(*t, RectF{0, cell.height * 1 + 1, 10, 2});
    ASSERT_FALSE(canvas.ops.empty());
    EXPECT_EQ(canvas.ops[0].kind, RecordedOp::Kind::clear);
    int glyphRuns = 0;
    for (const RecordedOp& op : canvas.ops)
        if (op.kind == RecordedOp::Kind::glyphs) {
            ++glyphRuns;
            for (const PointF& p : op.positions) {
                EXPECT_GT(p.y, cell.height);
                EXPECT_LE(p.y, 2 * cell.height);
            }
        }
    EXPECT_GT(glyphRuns, 0);
    // The red background of row 1 is painted; no strip (not dirty).
    bool red = false, strip = false;
    for (const RecordedOp& op : canvas.ops) {
        if (op.kind != RecordedOp::Kind::fillRect) continue;
        red = red || (op.color == context.ansiColors[1] && op.rect.y == cell.height);
        strip = strip || op.color == context.effectiveBackgroundColor;
    }
    EXPECT_TRUE(red);
    EXPECT_FALSE(strip);

    // A dirty rectangle over the strip below the last whole row fills it.
    auto bottom = draw(*t, RectF{0, cell.height * 3.2, 10, 1});
    const auto filled = std::find_if(bottom.ops.begin(), bottom.ops.end(), [&](const RecordedOp& op) {
        return op.kind == RecordedOp::Kind::fillRect && op.color == context.effectiveBackgroundColor;
    });
    ASSERT_NE(filled, bottom.ops.end());
    EXPECT_DOUBLE_EQ(filled->rect.y, cell.height * 3);
    EXPECT_DOUBLE_EQ(filled->rect.height, cell.height * 0.5);
}

TEST_F(FrameDrawing, SelectionPaintsDefaultBackgroundsAndMarksKeepTheirOffset) {
    auto t = makeTerminal(8, 2, "ab e\u0301");
    auto canvas = draw(*t, std::nullopt, std::nullopt, [](SnapshotRenderContext& c) {
        c.selection = {true, 0, 0, 2, 0, 8};
    });
    const auto selected = std::find_if(canvas.ops.begin(), canvas.ops.end(), [&](const RecordedOp& op) {
        return op.kind == RecordedOp::Kind::fillRect && op.color == context.selectedTextBackgroundColor;
    });
    ASSERT_NE(selected, canvas.ops.end());
    EXPECT_DOUBLE_EQ(selected->rect.width, 2 * cell.width);

    // e and its combining acute: the mark is drawn in the e's cell.
    for (const RecordedOp& op : canvas.ops) {
        if (op.kind != RecordedOp::Kind::glyphs || op.glyphs.size() < 5) continue;
        const FontFace& face = *fonts->normal();
        const std::uint32_t e = face.glyphFor(U'e');
        for (std::size_t i = 0; i + 1 < op.glyphs.size(); ++i)
            if (op.glyphs[i] == e) {
                EXPECT_DOUBLE_EQ(op.positions[i].x, 3 * cell.width);
                EXPECT_GE(op.positions[i + 1].x, 3 * cell.width);
                EXPECT_LT(op.positions[i + 1].x, 4 * cell.width);
            }
    }
}

TEST_F(FrameDrawing, DoubleSizeRowsAreScaled) {
    auto t = makeTerminal(8, 3, "\x1b#6wide\r\n\x1b#3top\r\n\x1b#4top");
    auto canvas = draw(*t);
    double wideScale = 0, topScale = 0;
    for (const RecordedOp& op : canvas.ops) {
        if (op.kind != RecordedOp::Kind::glyphs) continue;
        if (op.positions[0].y < cell.height) wideScale = op.transform.sx;
        else if (op.positions[0].y < 2 * cell.height) {
            topScale = op.transform.sy;
            ASSERT_TRUE(op.clip);
            EXPECT_DOUBLE_EQ(op.clip->y, cell.height);
            EXPECT_DOUBLE_EQ(op.clip->height, cell.height);
        }
    }
    EXPECT_EQ(wideScale, 2);
    EXPECT_EQ(topScale, 2);
}

TEST_F(FrameDrawing, WideGlyphsAreCentredAndShrunkToTheirSlot) {
    const FontFace& normal = *fonts->normal();
    const CellDimension c = fonts->cell();
    const std::uint32_t m = normal.glyphFor(U'M');
    // Narrower than two cells: centred, unscaled.
    const GlyphSlotFit narrow = glyphSlotFit(normal, m, 2, c, normal.metrics());
    EXPECT_EQ(narrow.scaleX, 1);
    EXPECT_DOUBLE_EQ(narrow.dx, (2 * c.width - normal.advance(m)) * 0.5);
    EXPECT_EQ(glyphSlotFit(normal, m, 1, c, normal.metrics()), GlyphSlotFit{});
    // An emoji taller than the cell is shrunk uniformly, never below 0.1.
    const FontFace& emoji = fonts->faceFor(normal, 0x1F600, true);
    ASSERT_TRUE(emoji.isColor());
    const GlyphSlotFit fit = glyphSlotFit(emoji, emoji.glyphFor(0x1F600), 2, c, normal.metrics());
    EXPECT_LT(fit.scaleX, 1);
    EXPECT_GE(fit.scaleX, 0.1);
    EXPECT_EQ(fit.scaleX, fit.scaleY);
    const GlyphSlotFit tiny = glyphSlotFit(emoji, emoji.glyphFor(0x1F600), 2, {1, 0.5}, normal.metrics());
    EXPECT_EQ(tiny.scaleX, 0.1);
}

TEST_F(FrameDrawing, EmojiAndCjkComeFromFallbackFaces) {
    auto t = makeTerminal(8, 2, "a\u5B57\U0001F600");
    auto canvas = draw(*t);
    std::set<std::uint64_t> faces;
    for (const RecordedOp& op : canvas.ops)
        if (op.kind == RecordedOp::Kind::glyphs) faces.insert(op.faceId);
    EXPECT_GE(faces.size(), 3u);  // DejaVu, a CJK face, the colour emoji face
}

TEST_F(FrameDrawing, CaretStyles) {
    auto t = makeTerminal(8, 2, "A\x1b[1;1H");
    auto ops = [&](CursorStyle style, bool focused) {
        t->setCursorStyle(style);
        auto canvas = draw(*t, std::nullopt, focused);
        std::vector<RecordedOp> out;
        bool after = false;
        for (const RecordedOp& op : canvas.ops) {
            // The caret comes after the last row: everything with its clip.
            if (op.clip && op.clip->width == cell.width && op.clip->y == 0) after = true;
            if (after) out.push_back(op);
        }
        return out;
    };
    // Unfocused: a hollow rectangle whatever the style.
    for (CursorStyle style : {CursorStyle::steadyBlock, CursorStyle::steadyBar}) {
        auto hollow = ops(style, false);
        ASSERT_EQ(hollow.size(), 1u);
        EXPECT_EQ(hollow[0].kind, RecordedOp::Kind::strokePath);
        EXPECT_EQ(hollow[0].stroke.width, 3);
    }
    auto underline = ops(CursorStyle::steadyUnderline, true);
    ASSERT_EQ(underline.size(), 1u);
    EXPECT_DOUBLE_EQ(underline[0].rect.height, 2);
    EXPECT_DOUBLE_EQ(underline[0].rect.bottom(), cell.height);
    auto bar = ops(CursorStyle::steadyBar, true);
    ASSERT_EQ(bar.size(), 1u);
    EXPECT_DOUBLE_EQ(bar[0].rect.width, 2);
    // A block fills the cell and redraws the A in the caret's text colour.
    auto block = ops(CursorStyle::steadyBlock, true);
    ASSERT_EQ(block.size(), 2u);
    EXPECT_EQ(block[0].kind, RecordedOp::Kind::fillRect);
    EXPECT_EQ(block[1].kind, RecordedOp::Kind::glyphs);
    EXPECT_EQ(block[1].glyphs[0], fonts->normal()->glyphFor(U'A'));
    EXPECT_EQ(block[1].color, context.effectiveBackgroundColor);
    EXPECT_DOUBLE_EQ(block[1].positions[0].x, 0);

    // Over a solid Powerline glyph the caret draws the shape.
    testing::feed(*t, "\uE0B0\x1b[1;1H");
    auto shape = ops(CursorStyle::steadyBlock, true);
    ASSERT_GE(shape.size(), 3u);
    EXPECT_EQ(shape.back().kind, RecordedOp::Kind::fillPath);
}

TEST(CanvasImage, SourceRectanglesAreClippedToTheImage) {
    auto image = CanvasImage::make(10, 10, std::vector<std::uint8_t>(400, 255));
    auto other = CanvasImage::make(10, 10, std::vector<std::uint8_t>(400, 255));
    EXPECT_GT(other->id, image->id);
    // Half of the source lies outside: the target shrinks to match.
    auto clipped = clipImageSource({0, 0, 40, 40}, *image, {5, 5, 10, 10});
    EXPECT_EQ(clipped.source, (RectF{5, 5, 5, 5}));
    EXPECT_EQ(clipped.target, (RectF{0, 0, 20, 20}));
    EXPECT_TRUE(clipImageSource({0, 0, 4, 4}, *image, {20, 20, 5, 5}).source.isEmpty());
    RecordingCanvas canvas;
    canvas.drawImage({0, 0, 4, 4}, *image, {-5, 0, 10, 10});
    ASSERT_EQ(canvas.ops.size(), 1u);
    EXPECT_EQ(canvas.ops[0].imageSource, (RectF{0, 0, 5, 10}));
}

}  // namespace
}  // namespace tervix::render
