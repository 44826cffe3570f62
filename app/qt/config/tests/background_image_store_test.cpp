// The background picture's files and looks: sizes after fitting, the
// six-level dither's levels, the Bayer look's pattern, and the two files a
// chosen picture leaves.
#include <QImage>

#include <gtest/gtest.h>

#include <filesystem>

#include "app/qt/config/background_image_store.h"
#include "app/tests/daemon_process.h"

namespace app {
namespace {

// One colour everywhere, so any pattern in a result comes from the dither and not from the
// picture.
QImage flat(int w, int h, QColor colour) {
    QImage image(w, h, QImage::Format_RGBA8888);
    image.fill(colour);
    return image;
}

TEST(BackgroundImageStore, FitsWithoutEnlargingAndCutsFilterLooksToWholeCells) {
    BackgroundImageStore store("/nonexistent");
    struct Case {
        QSize picture, dithered, look, c64;
    };
    // Looks are cut to cells of 3 pixels, c64 to cells of 6, after the fit: 1600 wide gives 533 *
    // 3 = 1599 and 266 * 6 = 1596. The 2 x 2 picture is smaller than a cell and still comes out as
    // one whole cell.
    const Case cases[] = {
        {{1920, 1080}, {1920, 1080}, {1920, 1080}, {1920, 1080}},
        {{4000, 3000}, {1600, 1200}, {1599, 1200}, {1596, 1200}},
        {{100, 50}, {100, 50}, {99, 48}, {96, 48}},
        {{2, 2}, {2, 2}, {3, 3}, {6, 6}},
    };
    for (const Case& c : cases) {
        const QImage picture = flat(c.picture.width(), c.picture.height(), QColor(90, 140, 200));
        const auto dithered = BackgroundImageStore::dither(picture);
        ASSERT_TRUE(dithered);
        EXPECT_EQ(dithered->size(), c.dithered) << c.picture.width();
        const auto look = store.dithered(picture, BackgroundFilter::atkinson);
        ASSERT_TRUE(look);
        EXPECT_EQ(look->size(), c.look) << c.picture.width();
        const auto c64 = store.dithered(picture, BackgroundFilter::c64);
        ASSERT_TRUE(c64);
        EXPECT_EQ(c64->size(), c.c64) << c.picture.width();
    }
}

TEST(BackgroundImageStore, DitherKeepsSixLevelsAndTransparency) {
    // One premultiplied pixel at (x, y) of a picture just big enough; the
    // threshold is 0 at (0, 0) and 32 at (0, 1).
    const auto dithered = [](int x, int y, int red, int alpha) {
        // The pixel sits in the last column and row, so its place in the threshold pattern is
        // exactly (x, y).
        QImage picture(x + 1, y + 1, QImage::Format_RGBA8888_Premultiplied);
        // A new QImage holds undefined bytes; clearing them also leaves the pixel's green and blue
        // at 0.
        picture.fill(Qt::transparent);
        std::uint8_t* px = picture.scanLine(y) + 4 * x;
        // Bytes run red, green, blue, alpha in this format. Being premultiplied, red must not
        // exceed alpha.
        px[0] = std::uint8_t(red), px[3] = std::uint8_t(alpha);
        // Brought back to the input's format, so the byte offsets below hold whatever format the
        // dither returns.
        const QImage out = BackgroundImageStore::dither(picture)->convertToFormat(QImage::Format_RGBA8888_Premultiplied);
        const std::uint8_t* o = out.constScanLine(y) + 4 * x;
        return std::pair<int, int>(o[0], o[3]);
    };
    struct Case {
        int x, y, red, alpha;
        std::pair<int, int> out;  // premultiplied red, alpha
    };
    // Levels are 51 apart (255 / 5). A threshold t shifts the level by t / 64 - 0.5: 100 is 1.96
    // steps, which 32 leaves alone and 0 lowers to 1.46. In the half-transparent case level 3 is
    // 153, and 153 * 128 / 255 rounds to 77.
    const Case cases[] = {
        {0, 1, 100, 255, {102, 255}},  // level round(1.96) = 2
        {0, 0, 100, 255, {51, 255}},   // level round(1.46) = 1
        {0, 1, 128, 255, {153, 255}},  // level round(2.51) = 3
        {0, 1, 64, 128, {77, 128}},    // reads as 127.5: level 3, times alpha again
        {0, 1, 0, 0, {0, 0}},          // transparent: left alone
    };
    for (const Case& c : cases)
        EXPECT_EQ(dithered(c.x, c.y, c.red, c.alpha), c.out) << c.x << "," << c.y << " red " << c.red;
}

TEST(BackgroundImageStore, BayerOnFlatGreyIsTheThresholdPatternInOpaqueCells) {
    BackgroundImageStore store("/nonexistent");
    const auto look = store.dithered(flat(48, 48, QColor(128, 128, 128, 255)), BackgroundFilter::bayer);
    ASSERT_TRUE(look);
    ASSERT_EQ(look->size(), QSize(48, 48));
    // Indexed by row, then column, in cells and not pixels: the 48 pixel side holds 16 cells of 3,
    // so the table repeats twice each way.
    constexpr int kT[8][8] = {
        {0, 48, 12, 60, 3, 51, 15, 63},  {32, 16, 44, 28, 35, 19, 47, 31}, {8, 56, 4, 52, 11, 59, 7, 55},
        {40, 24, 36, 20, 43, 27, 39, 23}, {2, 50, 14, 62, 1, 49, 13, 61},  {34, 18, 46, 30, 33, 17, 45, 29},
        {10, 58, 6, 54, 9, 57, 5, 53},   {42, 26, 38, 22, 41, 25, 37, 21},
    };
    int white = 0;
    for (int cy = 0; cy < 16; ++cy)
        for (int cx = 0; cx < 16; ++cx) {
            // Every pixel of a cell is the cell's colour.
            const QRgb cellColour = look->pixel(3 * cx, 3 * cy);
            // Compares opposite corners of the cell: for the last one, pixels (45, 45) and (47,
            // 47).
            EXPECT_EQ(look->pixel(3 * cx + 2, 3 * cy + 2), cellColour);
            EXPECT_EQ(qAlpha(cellColour), 255);
            const bool isWhite = qRed(cellColour) == 255;
            // Mid grey turns white from threshold 32 up: cell (0, 0) with 0 stays dark, cell (1,
            // 0) with 48 is white.
            EXPECT_EQ(isWhite, kT[cy % 8][cx % 8] >= 32) << cx << "," << cy;
            white += isWhite;
        }
    // Half of the 64 thresholds are 32 or more, and the table appears four times: 4 * 32.
    EXPECT_EQ(white, 128);
}

TEST(BackgroundImageStore, SavesTheDitheredCopyAndTheSourceOrSaysWhyNot) {
    e2e::TempDir home;
    BackgroundImageStore store(home.path().string());
    EXPECT_EQ(store.ditheredFile(),
              (home.path() / "Library/Application Support/Orvane/background-dither.png").string());
    const std::string chosen = (home.path() / "chosen.png").string();
    // PNG keeps colours exactly, which the source check below relies on.
    ASSERT_TRUE(flat(300, 200, QColor(200, 60, 30)).save(QString::fromStdString(chosen)));

    Result<QImage> saved = store.saveDithered(chosen);
    // Stops here on failure, since the next line reads the image inside the result.
    ASSERT_TRUE(saved.ok()) << saved.message();
    EXPECT_EQ(saved->size(), QSize(300, 200));
    EXPECT_EQ(QImage(QString::fromStdString(store.ditheredFile())).size(), QSize(300, 200));
    // Neither 200, 60 nor 30 is a multiple of 51, so this exact colour can't come from the
    // six-level copy: the source file must hold the undithered picture.
    EXPECT_EQ(QImage(QString::fromStdString(store.sourceFile())).pixelColor(5, 5), QColor(200, 60, 30));

    // Named like a picture, so the refusal has to come from its content.
    const std::string text = (home.path() / "notes.png").string();
    std::FILE* f = std::fopen(text.c_str(), "w");
    ASSERT_TRUE(f);
    std::fputs("not a picture", f);
    // Closing flushes the text to disk before the store reads it.
    std::fclose(f);
    EXPECT_EQ(store.saveDithered(text).message(), "Could not read that image.");
    EXPECT_EQ(store.saveDithered((home.path() / "missing.png").string()).message(), "Could not read that image.");
}

}  // namespace
}  // namespace app
