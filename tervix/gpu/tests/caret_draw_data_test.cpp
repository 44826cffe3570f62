// The caret's vertices: its shapes and the character under a focused block
// drawn by the CPU executor as the painter's caret drawing draws them, and
// the cases that draw nothing or a fixed geometry.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <cmath>
#include <string>

#include "gpu_artifacts.h"
#include "gpu_test_screen.h"
#include "tervix/gpu/cpu_gpu_backend.h"
#include "tervix/gpu/frame_draw_data.h"
#include "tervix/render/caret_drawing.h"
#include "tervix/render/headless_view_state.h"
#include "tervix/render/qpainter_canvas.h"
#include "tervix/render/terminal_bidi.h"

namespace tervix::gpu {
namespace {

// A terminal with the snapshot taken of it; members are destroyed in reverse order, so the
// snapshot goes first.
struct Screen {
    std::unique_ptr<Terminal> terminal;
    std::unique_ptr<TerminalSnapshot> snapshot;
};

// A 12 x 3 terminal fed with text (which leaves the cursor where the
// caret is wanted).
Screen screenOf(const std::string& text, const std::shared_ptr<render::FontSet>& fonts,
                double scale, bool focus) {
    TerminalOptions options;
    options.cols = 12;
    options.rows = 3;
    Screen s;
    s.terminal = std::make_unique<Terminal>(std::weak_ptr<TerminalDelegate>(), options);
    testing::feed(*s.terminal, text);
    s.snapshot = std::make_unique<TerminalSnapshot>(render::UnicodeTerminalBidi::shared());
    // The snapshot reads the terminal while its lock is held, and the tests then build their
    // frames from the snapshot.
    s.terminal->terminalLock().withLock([&] {
        s.snapshot->refresh(*s.terminal,
                            render::headlessViewState(*s.terminal, fonts, scale, focus),
                            SnapshotSelectionState(), false);
    });
    return s;
}

QColor qcolor(const FrameColor& c) {
    return QColor::fromRgbF(static_cast<float>(c.red), static_cast<float>(c.green),
                            static_cast<float>(c.blue), static_cast<float>(c.alpha));
}

// One caret to compare. The text picks the caret's shape with CSI Ps SP q (2 steady block, 4
// steady underline, 6 steady bar), writes the character and homes the cursor with CSI 1;1H, so the
// caret ends on the first cell, over what was just written.
struct PainterCase {
    const char* name;
    const char* text;
    bool focus;
};

// Steady styles: a blinking one draws the same in its visible phase.
const PainterCase painterCases[] = {
    {"block-letter", "\x1b[2 qW\x1b[1;1H", true},
    {"block-descender", "\x1b[2 qgy\x1b[1;1H", true},
    {"block-wide", "\x1b[2 q中\x1b[1;1H", true},
    {"block-emoji", "\x1b[2 q🚀\x1b[1;1H", true},
    {"block-powerline", "\x1b[2 q\ue0b0\x1b[1;1H", true},
    {"block-box-drawing", "\x1b[2 q╭─\x1b[1;1H", true},
    {"block-combining", "\x1b[2 qe\xcc\x81\x1b[1;1H", true},
    {"underline", "\x1b[4 qW\x1b[1;1H", true},
    {"bar", "\x1b[6 qW\x1b[1;1H", true},
    {"unfocused", "\x1b[2 qW\x1b[1;1H", false},
    {"unfocused-wide", "\x1b[2 q中\x1b[1;1H", false},
};

class CaretPainterMatchTest : public ::testing::TestWithParam<double> {};

// Draws each case's caret twice over a plain background, once with the painter and once through
// GpuFrameBuilder and the CPU backend, then counts the pixels of the top-left crop that differ. An
// ASSERT that fails leaves the whole test, so the later cases are not run and the sheet is not
// saved; the EXPECT checks let the loop go on.
TEST_P(CaretPainterMatchTest, CaretShapesMatchThePainter) {
    const double scale = GetParam();
    auto fonts = render::FontSet::load("DejaVu Sans Mono", 12, scale).value();
    const FrameSize cell = fonts->cell();
    // Each case: the caret's neighbourhood, painter | executor | difference,
    // four times enlarged.
    const int cropW = static_cast<int>(std::ceil(4 * cell.width * scale));
    // The crop is four cells by two, wider than the widest caret here, two cells, so its
    // bottom-right pixel is left as background.
    const int cropH = static_cast<int>(std::ceil(2 * cell.height * scale));
    constexpr int zoom = 4;
    // Three enlarged panels side by side with a gap of 4 pixels after the first two, hence the 8;
    // each case's band is one enlarged crop high plus 4.
    QImage sheet(3 * cropW * zoom + 8,
                 static_cast<int>(std::size(painterCases)) * (cropH * zoom + 4),
                 QImage::Format_RGB32);
    sheet.fill(Qt::darkGray);
    QPainter sheetPainter(&sheet);

    int row = 0;
    for (const PainterCase& k : painterCases) {
        SCOPED_TRACE(k.name);
        Screen s = screenOf(k.text, fonts, scale, k.focus);
        const TerminalSnapshot& snapshot = *s.snapshot;
        const SnapshotRenderContext& context = *snapshot.renderContext;
        ASSERT_TRUE(snapshot.cursor);
        const int width = static_cast<int>(std::ceil(context.viewBounds.width * scale));
        const int height = static_cast<int>(std::ceil(context.viewBounds.height * scale));
        const FrameColor bg = context.nativeColors->effectiveBackgroundColor;

        QImage painted(width, height, QImage::Format_RGBA8888_Premultiplied);
        painted.fill(qcolor(bg));
        {
            render::GlyphImageCache glyphs;
            render::QPainterCanvas canvas(painted, scale, glyphs);
            render::TextShaper shaper;
            render::drawSnapshotCaret(canvas, snapshot, context.cellDimension,
                                      context.cursorHasFocus, shaper);
        }

        CpuGpuBackend backend;
        auto builder = GpuFrameBuilder::create(backend);
        const DrawData built = builder->build(snapshot, context);
        ASSERT_FALSE(built.caret.empty());
        // The size, clear colour and caret are carried over. The rows stay out, as the painter
        // drew the caret alone too; with them the character cells would count as differences.
        DrawData caretOnly;
        caretOnly.width = built.width;
        caretOnly.height = built.height;
        caretOnly.clearColor = built.clearColor;
        caretOnly.caret = built.caret;
        builder->encode(caretOnly);
        const QImage executed = testing::rgbaImage(backend.frameRGBA(), width, height);

        // Within the caret's neighbourhood (the top-left cells). A pixel
        // differs when it is off by more than 60 % of the contrast between
        // the caret and the background: a half-covered edge pixel of the
        // painter's anti-aliasing does not, a shape a pixel off does.
        const FrameColor cc = snapshot.cursor->renderData.cursorColor;
        // The largest gap of one channel between caret and background, brought from the range 0 to
        // 1 up to byte values.
        const double contrast =
            255 * std::max({std::abs(cc.red - bg.red), std::abs(cc.green - bg.green),
                            std::abs(cc.blue - bg.blue)});
        // A white caret on black gives a contrast of 255 and a tolerance of 153. At a contrast of
        // 30 the share would be 18, so the floor of 24 applies.
        const int tolerance = std::max(24, static_cast<int>(0.6 * contrast));
        int differing = 0, inked = 0;
        QImage diff(cropW, cropH, QImage::Format_RGB32);
        for (int y = 0; y < cropH; ++y) {
            const auto* a = reinterpret_cast<const std::uint8_t*>(painted.constScanLine(y));
            const auto* b = reinterpret_cast<const std::uint8_t*>(executed.constScanLine(y));
            for (int x = 0; x < cropW; ++x) {
                int worst = 0;
                for (int ch = 0; ch < 3; ++ch)
                    worst = std::max(worst, std::abs(a[x * 4 + ch] - b[x * 4 + ch]));
                if (worst > tolerance) ++differing;
                // The crop's far corner serves as the background colour to compare with.
                if (painted.pixel(x, y) != painted.pixel(cropW - 1, cropH - 1)) ++inked;
                diff.setPixel(
                    x, y,
                    worst > tolerance ? qRgb(255, 0, 0) : qRgb(worst * 4, worst * 4, worst * 4));
            }
        }
        // Without ink an empty painting would match an empty frame and prove nothing. With 500
        // inked pixels 20 may differ; below 75 the floor of 2 holds.
        EXPECT_GT(inked, 0);
        // Anti-aliased glyph edges may differ; shapes may not.
        EXPECT_LE(differing, std::max(2, inked / 25))
            << differing << " of " << inked << " caret pixels differ";
        const int y = row * (cropH * zoom + 4);
        sheetPainter.drawImage(QRect(0, y, cropW * zoom, cropH * zoom),
                               painted.copy(0, 0, cropW, cropH));
        sheetPainter.drawImage(QRect(cropW * zoom + 4, y, cropW * zoom, cropH * zoom),
                               executed.copy(0, 0, cropW, cropH));
        sheetPainter.drawImage(QRect(2 * (cropW * zoom + 4), y, cropW * zoom, cropH * zoom), diff);
        ++row;
    }
    sheetPainter.end();
    sheet.save(testing::artifactPath("caret-painter-executor-difference@" +
                                     std::to_string(static_cast<int>(scale)) + "x.png"));
}

INSTANTIATE_TEST_SUITE_P(Scales, CaretPainterMatchTest, ::testing::Values(1.0, 2.0));

class CaretDrawDataTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // Loaded once for the suite, at scale 2. The expected pixel values below are derived from
        // its cell size with the same factor, so the two have to change together.
        fonts = render::FontSet::load("DejaVu Sans Mono", 12, 2).value();
    }
    static inline std::shared_ptr<render::FontSet> fonts;
    CpuGpuBackend backend;
};

// Each case feeds a text, sets the blink phases and checks the vertices: how many there are, where
// the first quad starts and how wide it is, and whether a glyph lies over it. The counts follow
// from the quads: none for a hidden caret, 6 for a filled shape and 24 for the four edges of the
// hollow box.
TEST_F(CaretDrawDataTest, GeometryByStyleFocusBlinkAndLine) {
    constexpr double scale = 2;
    struct Case {
        const char* name;
        const char* text;
        bool focus;
        bool blinkOn;
        bool textBlinkVisible;
        std::size_t colorVertices;  // 6 per quad
        bool glyph;                 // the character drawn under the block
        // Counted in normal cells: on a double-width line a column takes two, so the caret in
        // column 3, counted from 0, starts at 3 * 2 = 6.
        double x0InCells;           // left edge, in cells
        double widthPx;             // of the first quad
    };
    const double cw = fonts->cell().width * scale;
    const Case cases[] = {
        {"blinking bar, hidden phase", "\x1b[5 qW\x1b[1;1H", true, false, true, 0, false, 0, 0},
        {"blinking bar, visible phase", "\x1b[5 qW\x1b[1;1H", true, true, true, 6, false, 0,
         2 * scale},
        {"steady bar ignores the phase", "\x1b[6 qW\x1b[1;1H", true, false, true, 6, false, 0,
         2 * scale},
        {"unfocused blinking caret ignores the phase", "\x1b[1 qW\x1b[1;1H", false, false, true, 24,
         false, 0, cw},
        {"block with its character", "\x1b[2 qW\x1b[1;1H", true, true, true, 6, true, 0, cw},
        {"blinking text in its hidden phase", "\x1b[2 q\x1b[5mW\x1b[0m\x1b[1;1H", true, true, false,
         6, false, 0, cw},
        {"blinking text in its shown phase", "\x1b[2 q\x1b[5mW\x1b[0m\x1b[1;1H", true, true, true,
         6, true, 0, cw},
        {"double-width line, column 3", "\x1b#6\x1b[2 qabcd\x1b[1;4H", true, true, true, 6, true, 6,
         2 * cw},
        {"hidden caret", "\x1b[?25lW\x1b[1;1H", true, true, true, 0, false, 0, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Screen s = screenOf(k.text, fonts, scale, k.focus);
        // Set on the finished snapshot, since the text's blink phase is separate from the caret's,
        // which build takes as an argument.
        s.snapshot->style.textBlinkVisible = k.textBlinkVisible;
        auto builder = GpuFrameBuilder::create(backend);
        const DrawData data = builder->build(*s.snapshot, *s.snapshot->renderContext, k.blinkOn);
        const CaretDrawData& caret = data.caret;
        EXPECT_EQ(caret.colorVertices.size(), k.colorVertices);
        EXPECT_EQ(!caret.glyphVerticesGray.empty(), k.glyph);
        EXPECT_TRUE(caret.glyphVerticesColor.empty());
        // A hidden caret has no vertices to index below.
        if (caret.colorVertices.empty()) continue;
        // Vertices 0 and 4 are opposite corners of a quad's two triangles, so their difference
        // gives its width and height.
        const ColorVertex& a = caret.colorVertices[0];
        const ColorVertex& b = caret.colorVertices[4];
        EXPECT_FLOAT_EQ(a.position.x, static_cast<float>(k.x0InCells * cw));
        EXPECT_FLOAT_EQ(b.position.x - a.position.x, static_cast<float>(k.widthPx));
        // Quads follow each other in sixes, so the third, the left edge, begins at vertex 12 and
        // has its opposite corner at 16. At scale 2 both thicknesses are 3 pixels.
        if (k.colorVertices == 24) {
            // A hollow box 1.5 points thick: bottom, top, left, right edges.
            EXPECT_FLOAT_EQ(b.position.y - a.position.y, static_cast<float>(1.5 * scale));
            EXPECT_FLOAT_EQ(caret.colorVertices[16].position.x - caret.colorVertices[12].position.x,
                            static_cast<float>(1.5 * scale));
        }
        // Every glyph stays inside the caret.
        for (const GlyphVertex& v : caret.glyphVerticesGray) {
            EXPECT_GE(v.position.x, a.position.x);
            EXPECT_LE(v.position.x, b.position.x);
        }
    }
}

// The row and the caret must take the separator from one rasterised glyph, or the caret's copy
// could differ in shape from the row's. The test compares texture coordinates, which agree when
// both point at the same area of the atlas.
TEST_F(CaretDrawDataTest, APowerlineCaretSharesTheRowsPixelExactGlyph) {
    Screen s = screenOf("\x1b[2 q\ue0b0\x1b[1;1H", fonts, 2, true);
    auto builder = GpuFrameBuilder::create(backend);
    const DrawData data = builder->build(*s.snapshot, *s.snapshot->renderContext);
    const RowDrawData* row = builder->cachedRow(s.snapshot->firstRow);
    ASSERT_TRUE(row);
    // One cell in the row and one quad of six vertices for the caret, which the fixed indices
    // below rely on.
    ASSERT_EQ(row->glyphCellsGray.size(), 1u);
    ASSERT_EQ(data.caret.glyphVerticesGray.size(), 6u);
    // The same atlas region: the caret's texture corners are the row's.
    const TextCell& cellGlyph = row->glyphCellsGray[0];
    const GlyphVertex& first = data.caret.glyphVerticesGray[0];
    const GlyphVertex& opposite = data.caret.glyphVerticesGray[4];
    EXPECT_FLOAT_EQ(first.texCoord.x, cellGlyph.texOrigin.x);
    EXPECT_FLOAT_EQ(first.texCoord.y, cellGlyph.texOrigin.y);
    EXPECT_FLOAT_EQ(opposite.texCoord.x, cellGlyph.texOrigin.x + cellGlyph.texSize.x);
    EXPECT_FLOAT_EQ(opposite.texCoord.y, cellGlyph.texOrigin.y + cellGlyph.texSize.y);
    // In the caret's text colour.
    EXPECT_EQ(first.color, float4(s.snapshot->cursor->renderData.textColor));
}

}  // namespace
}  // namespace tervix::gpu
