// Inline image sizing (requests, aspect ratio, caps), slicing into buffer
// lines with the cursor and scrolling that follow, refusals, and the kitty
// conversions.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <cmath>
#include <vector>

#include "tervix/core/tests/terminal_fixture.h"
#include "tervix/view/images/inline_image.h"
#include "tervix/view/tests/view_parts_application.h"

namespace tervix {
namespace {

using testing_support::sized;
using testing_support::TerminalFixture;
using Kind = ImageSizeRequest::Kind;

// A cell of 8 x 16 points on a screen with two device pixels to the point. Each size in the tests
// below follows from these numbers.
const ImageCellMetrics kMetrics{8, 16, 2};
const ImageSizeRequest kAuto{};

// None of these three helpers checks its number, so tests can also ask for zero and negative
// sizes.
ImageSizeRequest cells(int n) { return {Kind::cells, n}; }
ImageSizeRequest pixels(int n) { return {Kind::pixels, n}; }
ImageSizeRequest percent(int n) { return {Kind::percent, n}; }

TEST(InlineImageGeometry, RequestsAndAspectRatio) {
    // 80 columns and 25 rows make a terminal 640 points wide. The third number limits how many
    // rows an image may take, and here it is too large to matter.
    const InlineImageLimits limits{80, 25, 525};
    struct Case {
        const char* name;
        double imageWidth, imageHeight;
        ImageSizeRequest width, height;
        bool preserve;
        // The size expected, in points, and the rows it takes. Rows are rounded up: 50 points at
        // 16 a row are 3.125, so 4.
        double w, h;
        int rows;
    };
    // Requests in pixels are taken as points and not divided by the scale: 32 gives a height of 32
    // and, at 2 to 1, a width of 64. Half of the terminal's 640 points gives 320 x 160, which is
    // 10 rows.
    const Case cases[] = {
        // Natural size: device pixels over the scale.
        {"auto", 200, 100, kAuto, kAuto, true, 100, 50, 4},
        // 10 cells wide, the height following: 80 x 40 points, 3 rows.
        {"cells keep aspect", 200, 100, cells(10), kAuto, true, 80, 40, 3},
        {"height in pixels", 200, 100, kAuto, pixels(32), true, 64, 32, 2},
        {"percent of the terminal", 200, 100, percent(50), kAuto, true, 320, 160, 10},
        {"stretched", 200, 100, cells(10), cells(5), false, 80, 80, 5},
        {"auto axis without aspect", 200, 100, cells(10), kAuto, false, 80, 50, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto g = inlineImageGeometry(c.imageWidth, c.imageHeight, kMetrics, limits, c.width,
                                           c.height, c.preserve);
        ASSERT_TRUE(g);
        EXPECT_DOUBLE_EQ(g->width, c.w);
        EXPECT_DOUBLE_EQ(g->height, c.h);
        EXPECT_EQ(g->rows, c.rows);
    }
    // Both sides given with the aspect kept: the box as asked, the picture
    // fitted inside it and centred.
    const auto boxed = inlineImageGeometry(200, 100, kMetrics, limits, cells(10), cells(10), true);
    ASSERT_TRUE(boxed);
    EXPECT_DOUBLE_EQ(boxed->width, 80);
    EXPECT_DOUBLE_EQ(boxed->height, 160);
    EXPECT_DOUBLE_EQ(boxed->picture.y, 60);
    EXPECT_DOUBLE_EQ(boxed->picture.height, 40);
    // Nothing to insert.
    EXPECT_FALSE(inlineImageGeometry(200, 100, kMetrics, limits, kAuto, pixels(0), false));
    EXPECT_FALSE(inlineImageGeometry(200, 100, kMetrics, limits, cells(-3), kAuto, true));
    EXPECT_FALSE(inlineImageGeometry(0, 100, kMetrics, limits, kAuto, kAuto, true));
}

TEST(InlineImageGeometry, CapsSidesAndRowsKeepingTheShape) {
    // 10,000 device pixels a side at scale 2: 5,000 points.
    const auto huge = inlineImageGeometry(100, 100, kMetrics, {80, 25, 100000},
                                          pixels(2'000'000'000), pixels(1'000'000'000), false);
    ASSERT_TRUE(huge);
    EXPECT_NEAR(huge->width, 5000, 1e-6);
    EXPECT_NEAR(huge->height, 2500, 1e-6);
    // No taller than the ring: 100 rows of 16 points.
    const auto tall = inlineImageGeometry(100, 100, kMetrics, {80, 25, 100}, cells(40),
                                          cells(1'000'000), false);
    ASSERT_TRUE(tall);
    EXPECT_EQ(tall->rows, 100);
    EXPECT_NEAR(tall->height, 1600, 1e-6);
    // The ratio itself is just 0.00002, hence the very small tolerance.
    EXPECT_NEAR(tall->width / tall->height, 320.0 / 16'000'000.0, 1e-12);
}

// A terminal to insert images into, with helpers to work under its lock and to list what was
// attached. The Qt application is set up along with it.
struct ImageTerminal {
    explicit ImageTerminal(const TerminalOptions& options) : fixture(options) {
        testing_support::widgetApplication();
    }
    // Runs the body under the terminal lock and hands back its result. The tests insert images
    // inside it, since an insertion changes lines and cursor together.
    template <typename Body>
    decltype(auto) locked(Body&& body) {
        return fixture.t().terminalLock().withLock(std::forward<Body>(body));
    }
    // The slices attached to screen rows, as (screen row, column, point size).
    std::vector<std::vector<int>> slices() {
        // Walks the whole ring, scrollback included. Rows count from yBase, so a slice that had
        // scrolled off the screen would show a negative row.
        std::vector<std::vector<int>> out;
        Buffer& b = fixture.t().buffer();
        for (int i = 0; i < b.lines().count(); ++i) {
            const BufferLine* line = b.lines().existingLine(i);
            // Lines may not exist yet, or may have no images; both are skipped.
            if (!line || !line->images()) continue;
            for (const auto& image : *line->images()) {
                // A line's images are held by a base type, so those that are not inline slices are
                // passed over.
                auto slice = std::dynamic_pointer_cast<const InlineImageSlice>(image);
                if (slice)
                    out.push_back({i - b.yBase(), slice->col, slice->pixelWidth,
                                   slice->pixelHeight});
            }
        }
        return out;
    }
    TerminalFixture fixture;
};

// Red above and blue below, so that a slice's colour tells which part of the picture it came from.
QImage twoBands(int width, int height) {
    QImage image(width, height, QImage::Format_RGBA8888);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixelColor(x, y, y < height / 2 ? QColor(255, 0, 0) : QColor(0, 0, 255));
    return image;
}

TEST(InlineImageInsertion, SlicesGoOneARowAndTheCursorReturnsToItsColumnBelow) {
    ImageTerminal t(sized(80, 25));
    // The sequence counts from 1, the buffer from 0: row 3, column 5 is row 2, column 4.
    t.fixture.feed("\x1b[3;5H");
    // 10 cells wide, the height following: 80 x 80 points, 5 rows.
    const bool inserted = t.locked([&] {
        return insertImage(t.fixture.t(), twoBands(32, 32), kMetrics, cells(10), kAuto, true);
    });
    ASSERT_TRUE(inserted);
    // Five slices of one row each, all starting at the cursor's column. 80 points at 16 a row
    // divide evenly.
    const std::vector<std::vector<int>> expected = {
        {2, 4, 80, 16}, {3, 4, 80, 16}, {4, 4, 80, 16}, {5, 4, 80, 16}, {6, 4, 80, 16}};
    EXPECT_EQ(t.slices(), expected);
    // Five rows below the start at row 2, with the column kept rather than reset to 0.
    EXPECT_EQ(t.fixture.t().buffer().y(), 7);
    EXPECT_EQ(t.fixture.t().buffer().x(), 4);
    EXPECT_EQ(t.fixture.t().buffer().linesWithImagesCount(), 5);

    // The slices show the picture from the top down, in device pixels.
    Buffer& b = t.fixture.t().buffer();
    // Goes straight to the first image of the row, so it may be used just for rows known to have
    // one.
    auto sliceAt = [&](int screenRow) {
        return std::dynamic_pointer_cast<const InlineImageSlice>(
            b.lines()[b.yBase() + screenRow].images()->front());
    };
    const auto& top = *sliceAt(2)->pixels;
    const auto& bottom = *sliceAt(6)->pixels;
    // 80 x 16 points at two device pixels to the point.
    EXPECT_EQ(top.width, 160);
    EXPECT_EQ(top.height, 32);
    // The byte offset of the pixel in row 16, column 80 of a slice 160 wide, with four bytes to a
    // pixel. The red byte is first and the blue one is two further on.
    const std::size_t middle = (16 * 160 + 80) * 4;
    EXPECT_EQ(top.rgba[middle], 255);  // red
    EXPECT_EQ(top.rgba[middle + 2], 0);
    EXPECT_EQ(bottom.rgba[middle], 0);
    EXPECT_EQ(bottom.rgba[middle + 2], 255);  // blue
}

TEST(InlineImageInsertion, OnTheBottomRowEachSliceScrollsAndTheScreenIsRedrawn) {
    ImageTerminal t(sized(20, 5));
    // The last row of the five, third column: row 4, column 2 counted from 0.
    t.fixture.feed("\x1b[5;3H");
    ASSERT_TRUE(t.locked([&] {
        // 16 x 48 device pixels are 8 x 24 points, one and a half rows, which are rounded up to
        // two. The second slice is still listed at a full 16 points.
        return insertImage(t.fixture.t(), twoBands(16, 48), kMetrics, kAuto, kAuto, true);
    }));
    // 8 x 24 points: 2 rows, so the screen scrolled twice.
    EXPECT_EQ(t.fixture.t().buffer().yBase(), 2);
    // The slices were placed on the bottom row and moved up by the scrolls after them: the first
    // ends on row 2, the second on row 3, and the cursor is back on row 4.
    EXPECT_EQ(t.slices(), (std::vector<std::vector<int>>{{2, 2, 8, 16}, {3, 2, 8, 16}}));
    EXPECT_EQ(t.fixture.t().buffer().y(), 4);
    EXPECT_EQ(t.fixture.t().buffer().x(), 2);
    // Scrolling moves all rows, so the range to redraw has to cover the whole screen and not just
    // the rows with slices.
    EXPECT_EQ(t.fixture.t().refreshStart(), 0);
    EXPECT_EQ(t.fixture.t().refreshEnd(), 5);
}

TEST(InlineImageInsertion, NothingHappensWithoutMetricsOrSizeOrAValidBuffer) {
    ImageTerminal t(sized(20, 5));
    t.fixture.feed("ab");
    // Four bytes for each pixel of a 4 x 2 image: 32 bytes.
    std::vector<std::uint8_t> pixels4x2(4 * 2 * 4, 200);
    t.locked([&] {
        Terminal& term = t.fixture.t();
        EXPECT_FALSE(insertImage(term, twoBands(4, 4), std::nullopt, kAuto, kAuto, true));
        EXPECT_FALSE(insertImage(term, twoBands(4, 4), kMetrics, kAuto, pixels(0), true));
        // Three rows would need 48 bytes, more than there are.
        EXPECT_FALSE(createImageFromBitmap(term, pixels4x2, 4, 3, kMetrics));
        EXPECT_FALSE(createImageFromBitmap(term, pixels4x2, 0, 2, kMetrics));
        // The product of the two negative sides is 8, the right number of pixels for the buffer,
        // so the signs have to be checked and not just the byte count.
        EXPECT_FALSE(createImageFromBitmap(term, pixels4x2, -4, -2, kMetrics));
        // The same buffer with its right size: only the missing metrics stand in the way.
        EXPECT_FALSE(createImageFromBitmap(term, pixels4x2, 4, 2, std::nullopt));
        const std::vector<std::uint8_t> garbage = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i'};
        EXPECT_FALSE(createImage(term, garbage, kAuto, kAuto, true, kMetrics));
    });
    // A refusal must leave no trace: no slices, and the cursor still just after "ab".
    EXPECT_TRUE(t.slices().empty());
    EXPECT_EQ(t.fixture.t().buffer().x(), 2);
    EXPECT_EQ(t.fixture.t().buffer().y(), 0);
}

TEST(InlineImageInsertion, SixelAtNaturalSizeOrTheTerminalWidth) {
    ImageTerminal t(sized(10, 20));
    // 80 points of terminal width. 40 pixels: natural, 20 points wide.
    std::vector<std::uint8_t> narrow(40 * 20 * 4, 255);
    // 400 x 100 device pixels are 200 x 50 points, too wide for the 80 the terminal has.
    std::vector<std::uint8_t> wide(400 * 100 * 4, 255);
    t.locked([&] {
        EXPECT_TRUE(createImageFromBitmap(t.fixture.t(), narrow, 40, 20, kMetrics));
        // Wider than the terminal: 100 percent of it, the height following.
        EXPECT_TRUE(createImageFromBitmap(t.fixture.t(), wide, 400, 100, kMetrics));
    });
    const auto slices = t.slices();
    ASSERT_EQ(slices.size(), 3U);
    // 20 x 10 points take one row, so the second image starts on row 1, again at column 0.
    EXPECT_EQ(slices[0], (std::vector<int>{0, 0, 20, 16}));
    // 80 x 20 points: 2 rows.
    EXPECT_EQ(slices[1], (std::vector<int>{1, 0, 80, 16}));
    EXPECT_EQ(slices[2], (std::vector<int>{2, 0, 80, 16}));
}

TEST(InlineImageInsertion, EncodedFilesAreDecoded) {
    ImageTerminal t(sized(20, 10));
    QByteArray png;
    QBuffer device(&png);
    device.open(QIODevice::WriteOnly);
    ASSERT_TRUE(twoBands(16, 16).save(&device, "PNG"));
    // A view into the byte array without a copy, so png has to stay alive and unchanged until the
    // image has been decoded.
    const std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(png.data()),
                                             static_cast<std::size_t>(png.size()));
    ASSERT_TRUE(t.locked(
        [&] { return createImage(t.fixture.t(), data, cells(2), cells(1), false, kMetrics); }));
    // Two cells by one are 16 x 16 points: a single slice at the top left.
    EXPECT_EQ(t.slices(), (std::vector<std::vector<int>>{{0, 0, 16, 16}}));
}

TEST(KittyImages, RgbaConversion) {
    // Two pixels of four bytes each, which fit 2 x 1 and nothing larger.
    const std::vector<std::uint8_t> rgba = {1, 2, 3, 4, 5, 6, 7, 8};
    const auto image = kittyImageFromRgba(rgba, 2, 1);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->rgba, rgba);
    // 2 x 2 would need 16 bytes; the conversion refuses and does not read past the eight it has.
    EXPECT_FALSE(kittyImageFromRgba(rgba, 2, 2));
    EXPECT_FALSE(kittyImageFromRgba(rgba, 0, 1));

}

}  // namespace
}  // namespace tervix
