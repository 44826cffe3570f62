#include "tervix/render/frame_drawing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <set>
#include <thread>

#include "render_test_terminal.h"
#include "tervix/render/glyph_slot_fit.h"
#include "tervix/render/caret_drawing.h"
#include "tervix/render/canvas_view_image.h"
#include "tervix/render/recording_canvas.h"

#ifdef ORVANE_COUNTS_ALLOCATIONS
#include "bench/allocation_counter.h"
#endif

namespace tervix::render {
namespace {

using testing::makeTerminal;

class FrameDrawingTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        auto loaded = FontSet::load("DejaVu Sans Mono", 12, 1);
        ASSERT_TRUE(loaded) << loaded.error().message;
        fonts = loaded.value();
    }
    static inline std::shared_ptr<FontSet> fonts;

    // Draws the terminal's screen with the given dirty rectangle (whole
    // view when none); the view is half a row taller than the rows.
    // The terminal's snapshot drawn with the given dirty rectangle (whole
    // view when none), then the caret when asked for; the view is half a
    // row taller than the rows.
    RecordingCanvas draw(Terminal& terminal, std::optional<FrameRect> dirty = std::nullopt,
                         std::optional<bool> caret = std::nullopt,
                         const testing::FrameSettings& settings = {}) {
        testing::refresh(*snapshot, terminal, fonts, settings);
        return drawSnapshot(terminal.cols(), terminal.rows(), dirty, caret);
    }
    RecordingCanvas drawSnapshot(int cols, int rows, std::optional<FrameRect> dirty = std::nullopt,
                                 std::optional<bool> caret = std::nullopt) {
        context = *snapshot->renderContext;
        cell = context.cellDimension;
        bounds = {0, 0, cell.width * cols, cell.height * (rows + 0.5)};
        RecordingCanvas canvas(1);
        drawing.drawTerminalContents(canvas, *snapshot, context, bounds, dirty.value_or(bounds));
        if (caret) drawSnapshotCaret(canvas, *snapshot, cell, *caret, drawing.shaper());
        EXPECT_EQ(canvas.saveDepth(), 0);
        return canvas;
    }
    const SnapshotNativeColors& native() const { return *context.nativeColors; }

    void SetUp() override { cell = fonts->cell(); }

    std::unique_ptr<TerminalSnapshot> snapshot = testing::makeSnapshot();
    SnapshotRenderContext context;
    FrameSize cell;
    FrameRect bounds;
    ::tervix::render::FrameDrawing drawing;
};

TEST_F(FrameDrawingTest, OnlyRowsMeetingTheDirtyRectangleAreDrawnAndTheStripBelowIsFilled) {
    auto t = makeTerminal(8, 3, "aaa\r\n\x1b[41mbbb\x1b[0m\r\nccc");
    auto canvas = draw(*t, FrameRect{0, cell.height * 1 + 1, 10, 2});
    ASSERT_FALSE(canvas.ops.empty());
    EXPECT_EQ(canvas.ops[0].kind, RecordedOp::Kind::clear);
    int glyphRuns = 0;
    for (const RecordedOp& op : canvas.ops)
        if (op.kind == RecordedOp::Kind::glyphs) {
            ++glyphRuns;
            for (const FramePoint& p : op.positions) {
                EXPECT_GT(p.y, cell.height);
                EXPECT_LE(p.y, 2 * cell.height);
            }
        }
    EXPECT_GT(glyphRuns, 0);
    // The red background of row 1 is painted; no strip (not dirty).
    bool red = false, strip = false;
    for (const RecordedOp& op : canvas.ops) {
        if (op.kind != RecordedOp::Kind::fillRect) continue;
        red = red || (op.color == native().ansiColors[1] && op.rect.y == cell.height);
        strip = strip || op.color == native().effectiveBackgroundColor;
    }
    EXPECT_TRUE(red);
    EXPECT_FALSE(strip);

    // A dirty rectangle over the strip below the last whole row fills it.
    auto bottom = draw(*t, FrameRect{0, cell.height * 3.2, 10, 1});
    const auto filled = std::find_if(bottom.ops.begin(), bottom.ops.end(), [&](const RecordedOp& op) {
        return op.kind == RecordedOp::Kind::fillRect && op.color == native().effectiveBackgroundColor;
    });
    ASSERT_NE(filled, bottom.ops.end());
    EXPECT_DOUBLE_EQ(filled->rect.y, cell.height * 3);
    EXPECT_DOUBLE_EQ(filled->rect.height, cell.height * 0.5);
}

TEST_F(FrameDrawingTest, SelectionPaintsDefaultBackgroundsAndMarksKeepTheirOffset) {
    auto t = makeTerminal(8, 2, "ab e\u0301");
    testing::FrameSettings settings;
    settings.selection.active = true;
    settings.selection.start = {0, 0};
    settings.selection.end = {2, 0};
    auto canvas = draw(*t, std::nullopt, std::nullopt, settings);
    const auto selected = std::find_if(canvas.ops.begin(), canvas.ops.end(), [&](const RecordedOp& op) {
        return op.kind == RecordedOp::Kind::fillRect && op.color == native().selectedTextBackgroundColor;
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

TEST_F(FrameDrawingTest, DoubleSizeRowsAreScaled) {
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

TEST_F(FrameDrawingTest, WideGlyphsAreCentredAndShrunkToTheirSlot) {
    const FontFace& normal = *fonts->normal();
    const FrameSize c = fonts->cell();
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

TEST_F(FrameDrawingTest, EmojiAndCjkComeFromFallbackFaces) {
    auto t = makeTerminal(8, 2, "a\u5B57\U0001F600");
    auto canvas = draw(*t);
    std::set<std::uint64_t> faces;
    for (const RecordedOp& op : canvas.ops)
        if (op.kind == RecordedOp::Kind::glyphs) faces.insert(op.faceId);
    EXPECT_GE(faces.size(), 3u);  // DejaVu, a CJK face, the colour emoji face
}

TEST_F(FrameDrawingTest, CaretStyles) {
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
    EXPECT_EQ(block[1].color, native().effectiveBackgroundColor);
    EXPECT_DOUBLE_EQ(block[1].positions[0].x, 0);

    // Over a solid Powerline glyph the caret draws the shape.
    testing::feed(*t, "\uE0B0\x1b[1;1H");
    auto shape = ops(CursorStyle::steadyBlock, true);
    ASSERT_GE(shape.size(), 3u);
    EXPECT_EQ(shape.back().kind, RecordedOp::Kind::fillPath);
}

TEST_F(FrameDrawingTest, DrawsFromTheSnapshotAloneInVisualOrder) {
    // Once refreshed, the snapshot is drawn with its terminal gone.
    auto t = makeTerminal(8, 2, "ab\u05D0\u05D1");
    testing::refresh(*snapshot, *t, fonts);
    t.reset();
    auto canvas = drawSnapshot(8, 2);
    const FontFace& face = fonts->faceFor(*fonts->normal(), 0x05D0, false);
    double alef = -1, bet = -1, a = -1;
    for (const RecordedOp& op : canvas.ops)
        if (op.kind == RecordedOp::Kind::glyphs)
            for (std::size_t i = 0; i < op.glyphs.size(); ++i) {
                if (op.faceId == face.id() && op.glyphs[i] == face.glyphFor(0x05D0)) alef = op.positions[i].x;
                if (op.faceId == face.id() && op.glyphs[i] == face.glyphFor(0x05D1)) bet = op.positions[i].x;
                if (op.faceId == fonts->normal()->id() && op.glyphs[i] == fonts->normal()->glyphFor(U'a'))
                    a = op.positions[i].x;
            }
    // Latin first, then the Hebrew reversed: bet in column 2, alef in 3.
    EXPECT_DOUBLE_EQ(a, 0);
    EXPECT_EQ(std::lround(bet / cell.width), 2);
    EXPECT_EQ(std::lround(alef / cell.width), 3);
}

// Hebrew comes from a proportional fallback face: each letter's ink sits in
// its own visual column, centred, so a word shows no gaps inside it and
// letters never reach into their neighbours; points stay on their letter.
TEST_F(FrameDrawingTest, FallbackFaceLettersSitCentredInTheirVisualColumns) {
    struct Case {
        const char* name;
        const char* text;
        int cols;
        std::vector<std::pair<char32_t, int>> columns;  // scalar, visual column
    };
    const Case cases[] = {
        {"word in a right-to-left row", "\u05E9\u05DC\u05D5\u05DD", 8,
         {{0x05E9, 7}, {0x05DC, 6}, {0x05D5, 5}, {0x05DD, 4}}},
        {"letters apart", "\u05E9 \u05DC \u05D5 \u05DD", 8,
         {{0x05E9, 7}, {0x05DC, 5}, {0x05D5, 3}, {0x05DD, 1}}},
        {"word inside Latin", "abc \u05E9\u05DC\u05D5\u05DD def", 14,
         {{0x05E9, 7}, {0x05DC, 6}, {0x05D5, 5}, {0x05DD, 4}}},
        {"pointed word", "\u05E9\u05C1\u05B8\u05DC\u05D5\u05B9\u05DD", 8,
         {{0x05B8, 7}, {0x05DC, 6}, {0x05DD, 4}}},
        {"second row", "abc\r\n\u05D0\u05D1\u05D2", 8, {{0x05D0, 7}, {0x05D1, 6}, {0x05D2, 5}}},
    };
    const FontFace& face = fonts->faceFor(*fonts->normal(), 0x05D0, false);
    ASSERT_NE(face.id(), fonts->normal()->id()) << "the terminal font has Hebrew itself";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto t = makeTerminal(c.cols, 2, c.text);
        auto canvas = draw(*t);
        for (const auto& [scalar, column] : c.columns) {
            const std::uint32_t glyph = face.glyphFor(scalar);
            const bool mark = scalar < 0x05D0;
            int seen = 0;
            for (const RecordedOp& op : canvas.ops) {
                if (op.kind != RecordedOp::Kind::glyphs || op.faceId != face.id()) continue;
                for (std::size_t i = 0; i < op.glyphs.size(); ++i) {
                    if (op.glyphs[i] != glyph) continue;
                    ++seen;
                    const GlyphBounds b = face.bounds(glyph);
                    const double left = op.positions[i].x + op.sizeScale * b.minX;
                    const double right = left + op.sizeScale * b.width;
                    const double cellLeft = cell.width * column, cellRight = cellLeft + cell.width;
                    EXPECT_GE(left, cellLeft - 0.5) << "U+" << std::hex << unsigned(scalar);
                    EXPECT_LE(right, cellRight + 0.5) << "U+" << std::hex << unsigned(scalar);
                    if (!mark) {
                        EXPECT_NEAR(left - cellLeft, cellRight - right, 1.5)
                            << "U+" << std::hex << unsigned(scalar);
                    }
                }
            }
            EXPECT_EQ(seen, 1) << "U+" << std::hex << unsigned(scalar);
        }
    }
}

// Takes every drawing call and keeps nothing, so only the drawing's own
// allocations count; it reads every image's pixels, as a painter would.
class DiscardingCanvas final : public Canvas {
  public:
    double scale() const override { return 1; }
    void save() override {}
    void restore() override {}
    void translate(double, double) override {}
    void scaleBy(double, double) override {}
    void clipRect(const FrameRect&) override {}
    void setAntialiasing(bool) override {}
    void clearRect(const FrameRect&) override {}
    void fillRect(const FrameRect&, FrameColor) override {}
    void fillPath(const Path&, FrameColor, FillRule) override {}
    void strokePath(const Path&, FrameColor, const StrokeStyle&) override {}
    void drawGlyphs(const GlyphRun&, FrameColor) override {}
    void drawImage(const FrameRect&, const CanvasImage& image, const FrameRect&) override {
        for (std::uint8_t byte : image.rgba) pixelSum += byte;
        ++images;
    }
    std::uint64_t pixelSum = 0;
    int images = 0;
};

// Allocations are counted where no sanitizer replaces operator new.
#ifdef ORVANE_COUNTS_ALLOCATIONS
TEST_F(FrameDrawingTest, RedrawingUnchangedRowsAllocatesNothing) {
    // Runs of colours (palette, true colour, inverse, bold, dim), wide and
    // combining characters, emoji, a right-to-left word inside Latin text,
    // an Arabic row, a link and a selection across two rows.
    auto t = makeTerminal(40, 8,
                          "plain ascii text \x1b[31mred\x1b[0m \x1b[1;32mbold\x1b[0m \x1b[2mdim\x1b[0m\r\n"
                          "\x1b[38;2;10;200;30mtrue\x1b[48;2;90;0;90m colour\x1b[0m \x1b[7minverse\x1b[0m\r\n"
                          "wide \u5B57\u5B58 e\u0301 \u2764 \U0001F600 end\r\n"
                          "abc \u05E9\u05DC\u05D5\u05DD def (x)\r\n"
                          "\u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645\r\n"
                          "\x1b]8;;https://example.com\x1b\\link\x1b]8;;\x1b\\ after\r\n"
                          "selected text over two rows\r\nsecond row");
    testing::FrameSettings settings;
    settings.selection.active = true;
    settings.selection.start = {3, 6};
    settings.selection.end = {5, 7};
    settings.view = [](FrameViewState& state) { state.linkHighlightMode = LinkHighlightMode::always; };
    testing::refresh(*snapshot, *t, fonts, settings);
    context = *snapshot->renderContext;
    bounds = {0, 0, context.cellDimension.width * 40, context.cellDimension.height * 8};
    DiscardingCanvas canvas;
    // The first frames fill the caches and the reused storage.
    for (int i = 0; i < 2; ++i) drawing.drawTerminalContents(canvas, *snapshot, context, bounds, bounds);
    const std::uint64_t before = bench::allocations();
    drawing.drawTerminalContents(canvas, *snapshot, context, bounds, bounds);
    EXPECT_EQ(bench::allocations() - before, 0u);
}
#endif

// A 2 x 2 image of four colours.
KittyGraphicsRenderImage kittyImage(std::uint32_t id, std::uint64_t generation = 1) {
    KittyGraphicsRenderImage image;
    image.imageId = id;
    image.width = 2;
    image.height = 2;
    image.rgba = std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{
        255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255});
    image.contentGeneration = generation;
    return image;
}

KittyGraphicsRenderPlacement kittyPlacement(std::uint64_t token, std::uint32_t imageId,
                                            std::int32_t zIndex, KittyGraphicsCellGeometry geometry) {
    KittyGraphicsRenderPlacement p;
    p.token = token;
    p.imageId = imageId;
    p.zIndex = zIndex;
    p.geometry = geometry;
    p.visibleSource = {0, 0, 2, 2};
    return p;
}

// The terminal's frame with kittyImage 1 shown by the given placements.
KittyGraphicsRenderSnapshot& refreshWithImage(TerminalSnapshot& snapshot, Terminal& terminal,
                                              const std::shared_ptr<FontSet>& fonts,
                                              std::vector<KittyGraphicsRenderPlacement> placements) {
    testing::refresh(snapshot, terminal, fonts);
    KittyGraphicsRenderSnapshot& kitty = snapshot.kitty.renderSnapshot;
    kitty.imagesById.emplace(1, kittyImage(1));
    kitty.placements = std::move(placements);
    return kitty;
}

TEST_F(FrameDrawingTest, KittyPlacementsByLayerSlicedPerRowAndCached) {
    auto t = makeTerminal(8, 3, "\x1b[41mx");
    KittyGraphicsRenderSnapshot& kitty =
        refreshWithImage(*snapshot, *t, fonts,
                         {kittyPlacement(1, 1, -1'073'741'825, {0, 0, 1, 1}),
                          kittyPlacement(2, 1, -1'073'741'824, {1, 0, 1, 1}),
                          kittyPlacement(3, 1, 0, {2, 0, 2, 3})});
    auto canvas = drawSnapshot(8, 3);
    // Row 0: image 1, the red background, image 2, the glyph x, image 3.
    std::vector<std::string> order;
    std::vector<const RecordedOp*> slices;
    for (const RecordedOp& op : canvas.ops) {
        if (op.kind == RecordedOp::Kind::image) {
            if (op.rect.x == 2 * cell.width) slices.push_back(&op);
            if (op.clip && op.clip->y == 0) order.push_back("image@" + std::to_string(static_cast<int>(op.rect.x / cell.width)));
        } else if (op.kind == RecordedOp::Kind::fillRect && op.color == native().ansiColors[1]) {
            order.push_back("background");
        } else if (op.kind == RecordedOp::Kind::glyphs && op.positions[0].y < cell.height &&
                   order.back() != "text") {
            order.push_back("text");
        }
    }
    EXPECT_EQ(order, (std::vector<std::string>{"image@0", "background", "image@1", "text", "image@2"}));
    // Three rows tall: three slices, each clipped to its row, all drawn
    // from the placement's top.
    ASSERT_EQ(slices.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(slices[i]->clip);
        EXPECT_DOUBLE_EQ(slices[i]->clip->y, cell.height * static_cast<double>(i));
        EXPECT_DOUBLE_EQ(slices[i]->clip->height, cell.height);
        EXPECT_DOUBLE_EQ(slices[i]->rect.y, 0);
        EXPECT_DOUBLE_EQ(slices[i]->rect.height, 3 * cell.height);
    }
    EXPECT_EQ(drawing.cachedPlacementImages(), 3u);
    // Cropped images are kept while their placements are, then dropped.
    const std::uint64_t firstId = slices[0]->imageId;
    canvas = drawSnapshot(8, 3);
    for (const RecordedOp& op : canvas.ops) {
        if (op.kind == RecordedOp::Kind::image && op.rect.x == 2 * cell.width) {
            EXPECT_EQ(op.imageId, firstId);
        }
    }
    kitty.placements.resize(1);
    drawSnapshot(8, 3);
    EXPECT_EQ(drawing.cachedPlacementImages(), 1u);
    kitty.placements.clear();
    drawSnapshot(8, 3);
    EXPECT_EQ(drawing.cachedPlacementImages(), 0u);
}

// The view owns the cache and every path that draws it shares it; an image
// a drawing holds stays whole while another path prunes the cache.
TEST_F(FrameDrawingTest, DrawingsShareTheViewsPlacementImageCache) {
    auto t = makeTerminal(8, 3);
    refreshWithImage(*snapshot, *t, fonts, {kittyPlacement(1, 1, 0, {0, 0, 2, 2})});
    context = *snapshot->renderContext;
    bounds = {0, 0, cell.width * 8, cell.height * 3};
    auto cache = std::make_shared<PlacementImageCache>();
    FrameDrawing first(cache), second(cache);
    auto imageIds = [&](FrameDrawing& drawing) {
        RecordingCanvas canvas(1);
        drawing.drawTerminalContents(canvas, *snapshot, context, bounds, bounds);
        std::set<std::uint64_t> ids;
        for (const RecordedOp& op : canvas.ops)
            if (op.kind == RecordedOp::Kind::image) ids.insert(op.imageId);
        return ids;
    };
    const auto cropped = imageIds(first);
    ASSERT_EQ(cropped.size(), 1u);
    EXPECT_EQ(imageIds(second), cropped);  // cropped once, for both
    EXPECT_EQ(cache->size(), 1u);

    std::atomic<bool> done{false};
    std::thread pruning([&] {
        while (!done.load()) cache->prune({});
    });
    DiscardingCanvas canvas;
    for (int i = 0; i < 200; ++i) first.drawTerminalContents(canvas, *snapshot, context, bounds, bounds);
    done = true;
    pruning.join();
    EXPECT_EQ(canvas.images, 200 * 2);  // two rows, one slice each
    // Red, green, blue and white, all opaque: 10 bytes of 255 per image.
    EXPECT_EQ(canvas.pixelSum, 200u * 2u * 255u * 10u);
}

TEST_F(FrameDrawingTest, KittySourceReachingPastTheImageIsClippedToIt) {
    auto t = makeTerminal(8, 2);
    KittyGraphicsRenderSnapshot& kitty =
        refreshWithImage(*snapshot, *t, fonts, {kittyPlacement(1, 1, 0, {0, 0, 1, 1})});
    kitty.placements[0].visibleSource = {1, 1, 5, 5};
    auto canvas = drawSnapshot(8, 2);
    const auto image = std::find_if(canvas.ops.begin(), canvas.ops.end(),
                                    [](const RecordedOp& op) { return op.kind == RecordedOp::Kind::image; });
    ASSERT_NE(image, canvas.ops.end());
    // Only the one pixel inside the image was taken.
    EXPECT_EQ(image->imageSource, (FrameRect{0, 0, 1, 1}));
    // Pixels shorter than the image draw nothing rather than read past them.
    kitty.imagesById[1].rgba = std::make_shared<const std::vector<std::uint8_t>>(8, 0);
    kitty.imagesById[1].contentGeneration = 2;
    canvas = drawSnapshot(8, 2);
    for (const RecordedOp& op : canvas.ops) EXPECT_NE(op.kind, RecordedOp::Kind::image);
}

TEST_F(FrameDrawingTest, PlaceholderCellsShowTheirPartOfTheVirtualPlacement) {
    // Two placeholder cells of image 42 (palette foreground 42), row 0,
    // columns 0 and 1 of a 2 x 1 grid.
    auto t = makeTerminal(8, 2, "x\x1b[38;5;42m\U0010EEEE\u0305\u0305\U0010EEEE\x1b[0my");
    testing::refresh(*snapshot, *t, fonts);
    KittyGraphicsRenderSnapshot& kitty = snapshot->kitty.renderSnapshot;
    kitty.imagesById.emplace(42, kittyImage(42));
    KittyGraphicsRenderPlacement virtualPlacement = kittyPlacement(7, 42, 0, {0, 0, 2, 1});
    virtualPlacement.isVirtual = true;
    kitty.placements = {virtualPlacement};
    // The pieces come from the terminal's lines, as a refresh takes them.
    const int cw = snapshot->kitty.placeholderCellPixelWidth;
    const int ch = snapshot->kitty.placeholderCellPixelHeight;
    auto takePieces = [&] {
        t->terminalLock().withLock([&] {
            snapshot->kitty.placeholderPlacements =
                t->visibleKittyPlaceholderPlacements(kitty, cw, ch);
        });
    };
    takePieces();
    auto canvas = drawSnapshot(8, 2);
    std::vector<const RecordedOp*> pieces;
    for (const RecordedOp& op : canvas.ops)
        if (op.kind == RecordedOp::Kind::image) pieces.push_back(&op);
    ASSERT_EQ(pieces.size(), 2u);  // never drawn as a placement of its own
    // The square image fitted into the two-cell grid, centred; each cell
    // shows its own half, in the view's points.
    const double side = std::min(2 * cw, ch), toX = cell.width / cw, toY = cell.height / ch;
    const double left = cw + (2 * cw - side) / 2, top = (ch - side) / 2;
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_FALSE(pieces[i]->clip);
        const double cellLeft = cw * static_cast<double>(i + 1);
        const double x = std::max(left, cellLeft), right = std::min(left + side, cellLeft + cw);
        EXPECT_NEAR(pieces[i]->rect.x, x * toX, 1e-9);
        EXPECT_NEAR(pieces[i]->rect.width, (right - x) * toX, 1e-9);
        EXPECT_NEAR(pieces[i]->rect.y, top * toY, 1e-9);
        EXPECT_NEAR(pieces[i]->rect.height, side * toY, 1e-9);
        EXPECT_NEAR(pieces[i]->imageSource.x, (x - left) * 2 / side, 1e-9);
    }
    // No virtual placement of that image: nothing but the cells.
    kitty.placements[0].imageId = 43;
    takePieces();
    canvas = drawSnapshot(8, 2);
    for (const RecordedOp& op : canvas.ops) EXPECT_NE(op.kind, RecordedOp::Kind::image);
}

TEST_F(FrameDrawingTest, InlineImagesHangFromTheirRowUnclipped) {
    auto t = makeTerminal(8, 3, "a");
    testing::refresh(*snapshot, *t, fonts);
    auto pixels = CanvasImage::make(1, 1, {1, 2, 3, 255});
    auto image = std::make_shared<CanvasViewImage>(pixels, 30, 50, 2);
    snapshot->rows[1]->images.push_back({image, 30, 50, 2});
    auto canvas = drawSnapshot(8, 3);
    const auto drawn = std::find_if(canvas.ops.begin(), canvas.ops.end(),
                                    [](const RecordedOp& op) { return op.kind == RecordedOp::Kind::image; });
    ASSERT_NE(drawn, canvas.ops.end());
    EXPECT_EQ(drawn->rect, (FrameRect{2 * cell.width, cell.height, 30, 50}));
    EXPECT_FALSE(drawn->clip);
}

TEST(CanvasImage, SourceRectanglesAreClippedToTheImage) {
    auto image = CanvasImage::make(10, 10, std::vector<std::uint8_t>(400, 255));
    auto other = CanvasImage::make(10, 10, std::vector<std::uint8_t>(400, 255));
    EXPECT_GT(other->id, image->id);
    // Half of the source lies outside: the target shrinks to match.
    auto clipped = clipImageSource({0, 0, 40, 40}, *image, {5, 5, 10, 10});
    EXPECT_EQ(clipped.source, (FrameRect{5, 5, 5, 5}));
    EXPECT_EQ(clipped.target, (FrameRect{0, 0, 20, 20}));
    EXPECT_TRUE(clipImageSource({0, 0, 4, 4}, *image, {20, 20, 5, 5}).source.isEmpty());
    RecordingCanvas canvas;
    canvas.drawImage({0, 0, 4, 4}, *image, {-5, 0, 10, 10});
    ASSERT_EQ(canvas.ops.size(), 1u);
    EXPECT_EQ(canvas.ops[0].imageSource, (FrameRect{0, 0, 5, 10}));
}

}  // namespace
}  // namespace tervix::render
