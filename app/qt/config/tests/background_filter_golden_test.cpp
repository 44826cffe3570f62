// The background picture's looks against golden images at 2 x 2, 100 x 50
// and 4000 x 3000: the six-level dither and every filter look of a fixed
// test picture (a colour ramp with a transparent corner). A golden image
// that is missing is written when ORVANE_WRITE_GOLDEN is set, for a person
// to look at and commit.
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cstdlib>

#include "app/qt/config/background_image_store.h"

namespace app {
namespace {

QImage testPicture(int w, int h) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const int r = w > 1 ? 255 * x / (w - 1) : 128;
            const int g = h > 1 ? 255 * y / (h - 1) : 128;
            const int b = (w + h > 2) ? 255 - (r + g) / 2 : 64;
            const bool clear = x < w / 8 && y < h / 8;
            row[x] = clear ? qRgba(0, 0, 0, 0) : qRgb(r, g, b);
        }
    }
    return image;
}

// Pixels whose channels differ by more than 8 (resampling may differ a
// little between Qt builds); the looks snap to palettes, so a real fault
// changes many.
double differing(const QImage& a, const QImage& b) {
    const QImage x = a.convertToFormat(QImage::Format_RGBA8888);
    const QImage y = b.convertToFormat(QImage::Format_RGBA8888);
    long long off = 0;
    for (int row = 0; row < x.height(); ++row) {
        const uchar* p = x.constScanLine(row);
        const uchar* q = y.constScanLine(row);
        for (int i = 0; i < x.width(); ++i)
            for (int c = 0; c < 4; ++c)
                if (std::abs(p[4 * i + c] - q[4 * i + c]) > 8) {
                    ++off;
                    break;
                }
    }
    return double(off) / (double(x.width()) * x.height());
}

TEST(BackgroundFilterGolden, EveryLookOfTheTestPictureMatchesItsGoldenImage) {
    const BackgroundImageStore store("/nonexistent");
    const std::pair<const char*, std::optional<BackgroundFilter>> looks[] = {
        {"dither", std::nullopt},
        {"floyd-steinberg", BackgroundFilter::floydSteinberg},
        {"atkinson", BackgroundFilter::atkinson},
        {"bayer", BackgroundFilter::bayer},
        {"pico-8", BackgroundFilter::pico8},
        {"c64", BackgroundFilter::c64},
    };
    const bool write = std::getenv("ORVANE_WRITE_GOLDEN") != nullptr;
    for (QSize size : {QSize(2, 2), QSize(100, 50), QSize(4000, 3000)}) {
        const QImage picture = testPicture(size.width(), size.height());
        for (const auto& [name, filter] : looks) {
            const std::optional<QImage> got =
                filter ? store.dithered(picture, *filter) : BackgroundImageStore::dither(picture);
            ASSERT_TRUE(got) << name;
            const QString file = QStringLiteral(ORVANE_SETTINGS_GOLDEN "/%1x%2-%3.png")
                                     .arg(size.width())
                                     .arg(size.height())
                                     .arg(QString::fromUtf8(name));
            QImage golden(file);
            if (golden.isNull()) {
                if (write) got->save(file);
                ADD_FAILURE() << "no golden image " << file.toStdString()
                              << (write ? " (written)" : "");
                continue;
            }
            ASSERT_EQ(got->size(), golden.size()) << file.toStdString();
            EXPECT_LT(differing(*got, golden), 0.002) << file.toStdString();
        }
    }
}

}  // namespace
}  // namespace app
