// Kitty Unicode placeholder cells painted: the picture a virtual placement
// shows through its cells is the one a direct placement of the same image
// shows over the same cells, also when cropped and partly scrolled away.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "render_test_terminal.h"
#include "support/base64.h"
#include "tervix/render/frame_drawing.h"
#include "tervix/render/qpainter_canvas.h"
#include "tervix/render/recording_canvas.h"

#ifndef ORVANE_RENDER_ARTIFACTS
#define ORVANE_RENDER_ARTIFACTS "test-artifacts/render"
#endif

namespace tervix::render {
namespace {

const std::string kPlaceholder = "\xF4\x8E\xBB\xAE";  // U+10EEEE
// Row diacritics 0, 1 and 2.
const std::string kRows[] = {"\xCC\x85", "\xCC\x8D", "\xCC\x8E"};

std::string apc(const std::string& control, const std::string& payload = {}) {
    return "\x1b_G" + control + (payload.empty() ? "" : ";" + payload) + "\x1b\\";
}

// A width x height image transmitted as image 1 in chunks; every pixel
// differs from its neighbours so a shifted or stretched copy shows.
std::string transmitImage(int width, int height) {
    std::string rgba;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            rgba += {static_cast<char>(x * 37 % 256), static_cast<char>(y * 53 % 256),
                     static_cast<char>(((x / 3 + y / 3) % 2) * 255), '\xff'};
    const std::string text = base64::encode(rgba);
    std::string out;
    for (std::size_t at = 0; at < text.size(); at += 4096) {
        const bool more = at + 4096 < text.size();
        const std::string keys = at == 0 ? "a=t,f=32,s=" + std::to_string(width) + ",v=" +
                                               std::to_string(height) + ",i=1,q=2,"
                                         : std::string();
        out += apc(keys + "m=" + (more ? "1" : "0"), text.substr(at, 4096));
    }
    return out;
}

struct Painted {
    QImage image;
    int cellWidth = 0;
    int cellHeight = 0;
};

class PlaceholderDrawingTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        auto loaded = FontSet::load("DejaVu Sans Mono", 12, 1);
        ASSERT_TRUE(loaded) << loaded.error().message;
        fonts = loaded.value();
    }
    static inline std::shared_ptr<FontSet> fonts;

    // The terminal fed with text, painted at the given scale.
    Painted paint(const std::string& text, double scale, const std::string& artifact) {
        auto terminal = testing::makeTerminal(10, 6);
        testing::feed(*terminal, text);
        auto snapshot = testing::makeSnapshot();
        terminal->terminalLock().withLock([&] {
            FrameViewState state = headlessViewState(*terminal, fonts, scale);
            snapshot->refresh(*terminal, state, {}, false);
        });
        const SnapshotRenderContext context = *snapshot->renderContext;
        const FrameSize cell = context.cellDimension;
        const FrameRect bounds{0, 0, cell.width * 10, cell.height * 6};
        Painted painted;
        painted.cellWidth = snapshot->kitty.placeholderCellPixelWidth;
        painted.cellHeight = snapshot->kitty.placeholderCellPixelHeight;
        painted.image = QImage(static_cast<int>(std::ceil(bounds.width * scale)),
                               static_cast<int>(std::ceil(bounds.height * scale)),
                               QImage::Format_RGBA8888_Premultiplied);
        painted.image.fill(Qt::transparent);
        {
            GlyphImageCache glyphs;
            QPainterCanvas canvas(painted.image, scale, glyphs);
            FrameDrawing drawing;
            drawing.drawTerminalContents(canvas, *snapshot, context, bounds, bounds);
        }
        const QString dir = QString::fromUtf8(ORVANE_RENDER_ARTIFACTS);
        QDir().mkpath(dir);
        painted.image.save(dir + "/" + QString::fromStdString(artifact) + ".png");
        return painted;
    }
};

// The placeholder cells of a columns x rows grid of image 1, from the
// cursor, each row's first cell naming its row.
std::string placeholderCells(int columns, int rows, int firstRow) {
    std::string out = "\x1b[38;5;1m";
    for (int r = 0; r < rows; ++r) {
        out += "\x1b[" + std::to_string(firstRow + r + 1) + ";3H" + kPlaceholder + kRows[r];
        for (int c = 1; c < columns; ++c) out += kPlaceholder;
    }
    return out + "\x1b[m";
}

TEST_F(PlaceholderDrawingTest, PlaceholderCellsDrawTheSamePixelsAsADirectPlacement) {
    struct Case {
        const char* name;
        double scale;
        int cropX, cropY;   // the source's origin in the image, device pixels
        int scrolledRows;   // rows scrolled off the top after placing
    };
    const Case cases[] = {
        {"whole", 1, 0, 0, 0},
        {"whole-2x", 2, 0, 0, 0},
        {"cropped-and-scrolled", 1, 5, 3, 2},
        {"cropped-and-scrolled-2x", 2, 7, 4, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The device-pixel cell as the view sizes it: the source is
        // exactly a 4 x 3 grid of cells, so neither path rescales.
        const FrameSize points = fonts->cell();
        const int cw = std::max(1, static_cast<int>(std::lround(points.width * c.scale)));
        const int ch = std::max(1, static_cast<int>(std::lround(points.height * c.scale)));
        const int sourceW = 4 * cw, sourceH = 3 * ch;
        const std::string image = transmitImage(sourceW + c.cropX + 6, sourceH + c.cropY + 5);
        const std::string crop = ",x=" + std::to_string(c.cropX) + ",y=" + std::to_string(c.cropY) +
                                 ",w=" + std::to_string(sourceW) + ",h=" + std::to_string(sourceH);
        const std::string scroll = "\x1b[6;1H" + std::string(static_cast<std::size_t>(c.scrolledRows), '\n');

        const Painted direct =
            paint(image + "\x1b[3;3H" + apc("a=p,i=1,c=4,r=3,C=1,q=2" + crop) + scroll, c.scale,
                  std::string("placeholder-direct-") + c.name);
        const Painted cells =
            paint(image + apc("a=p,U=1,i=1,c=4,r=3,q=2" + crop) + placeholderCells(4, 3, 2) + scroll,
                  c.scale, std::string("placeholder-cells-") + c.name);
        ASSERT_EQ(cells.cellWidth, cw);
        ASSERT_EQ(cells.cellHeight, ch);
        ASSERT_EQ(direct.image.size(), cells.image.size());

        // Equal pixels, but for resampling on the lines between cells
        // (each cell is a piece of its own there); and the image was drawn.
        const double pointW = points.width * c.scale, pointH = points.height * c.scale;
        auto nearCellEdge = [](int at, double size) {
            const double offset = std::fmod(at + 0.5, size);
            return offset < 1.5 || size - offset < 1.5;
        };
        int differing = 0, drawn = 0;
        for (int y = 0; y < direct.image.height(); ++y)
            for (int x = 0; x < direct.image.width(); ++x) {
                const QRgb a = direct.image.pixel(x, y), b = cells.image.pixel(x, y);
                if (qAlpha(a) != 0) ++drawn;
                if (a == b || nearCellEdge(x, pointW) || nearCellEdge(y, pointH)) continue;
                if (++differing <= 5)
                    ADD_FAILURE() << "pixel " << x << "," << y << ": direct " << std::hex << a
                                  << ", cells " << b;
            }
        EXPECT_EQ(differing, 0);
        // All rows of the grid that are still on the screen were painted.
        EXPECT_GT(drawn, sourceW * (3 - c.scrolledRows) * ch / 2);
    }
}

// The vertical pixel offset moves the picture down inside its grid, and a
// piece reaches no further than its own cell.
TEST_F(PlaceholderDrawingTest, PixelOffsetsMoveThePictureDownAndRightWithinItsCells) {
    auto terminal = testing::makeTerminal(10, 6);
    const FrameSize cell = fonts->cell();
    const int cw = static_cast<int>(std::lround(cell.width)), ch = static_cast<int>(std::lround(cell.height));
    testing::feed(*terminal, transmitImage(2 * cw, ch) + apc("a=p,U=1,i=1,c=2,r=1,q=2") +
                                 placeholderCells(2, 1, 0));
    auto snapshot = testing::makeSnapshot();
    testing::refresh(*snapshot, *terminal, fonts);
    // Offsets of 2 and 4 device pixels (a headless terminal knows no cell
    // pixels to take them from a command), the pieces taken again.
    KittyGraphicsRenderSnapshot& kitty = snapshot->kitty.renderSnapshot;
    ASSERT_EQ(kitty.placements.size(), 1u);
    kitty.placements[0].pixelOffsetX = 2;
    kitty.placements[0].pixelOffsetY = 4;
    terminal->terminalLock().withLock([&] {
        snapshot->kitty.placeholderPlacements =
            terminal->visibleKittyPlaceholderPlacements(kitty, cw, ch);
    });
    FrameDrawing drawing;
    RecordingCanvas canvas(1);
    const FrameRect bounds{0, 0, cell.width * 10, cell.height * 6};
    drawing.drawTerminalContents(canvas, *snapshot, *snapshot->renderContext, bounds, bounds);
    std::vector<const RecordedOp*> pieces;
    for (const RecordedOp& op : canvas.ops)
        if (op.kind == RecordedOp::Kind::image) pieces.push_back(&op);
    ASSERT_EQ(pieces.size(), 2u);
    const double toX = cell.width / cw, toY = cell.height / ch;
    // Column 2 onwards; 2 right and 4 down, cut at the cells' bottom edge.
    EXPECT_NEAR(pieces[0]->rect.x, 2 * cell.width + 2 * toX, 1e-9);
    EXPECT_NEAR(pieces[0]->rect.y, 4 * toY, 1e-9);
    EXPECT_NEAR(pieces[0]->rect.height, (ch - 4) * toY, 1e-9);
    EXPECT_EQ(pieces[0]->imageSource, (FrameRect{0, 0, static_cast<double>(cw - 2),
                                                 static_cast<double>(ch - 4)}));
    EXPECT_NEAR(pieces[1]->rect.x, 3 * cell.width, 1e-9);
    EXPECT_EQ(pieces[1]->imageSource, (FrameRect{static_cast<double>(cw - 2), 0,
                                                 static_cast<double>(cw), static_cast<double>(ch - 4)}));
}

}  // namespace
}  // namespace tervix::render
