#include "app/qt/widgets/cached_drawing.h"

#include <QPainter>
#include <QRegion>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace app {
namespace {

// A translucent drawing whose every row of points differs, so a row of
// device pixels left out, drawn twice or taken from the wrong place shows.
QImage rowsImage(double scale) {
    return drawnImage(QSize(40, 120), scale, [](QPainter& p) {
        for (int y = 0; y < 120; ++y)
            p.fillRect(QRect(0, y, 40, 1), QColor(y * 2, 255 - y * 2, (y * 37) % 256, 150));
    });
}

// What a widget at `at` (points, in a window at `scale`) shows of `image`
// over an opaque window where its paint event's region is `region`.
QImage painted(double scale, QPoint at, const QRegion& region,
               const std::function<void(QPainter&)>& draw) {
    QImage window(int(std::ceil(60 * scale)), int(std::ceil(140 * scale)),
                  QImage::Format_ARGB32_Premultiplied);
    window.setDevicePixelRatio(scale);
    window.fill(Qt::black);
    QPainter p(&window);
    p.translate(at);
    p.setClipRegion(region);
    draw(p);
    return window;
}

// Over any region, at any place in the window, the copy shows what the
// whole image drawn at once shows there: a repaint of part of a card shows
// what a repaint of all of it shows.
TEST(CopyRegion, ShowsWhatTheWholeImageShowsThereWhereverItLies) {
    const struct {
        const char* name;
        QRegion region;
    } regions[] = {
        {"one small rectangle", QRegion(0, 3, 40, 3)},
        {"rectangles on each other's edges",
         QRegion(0, 2, 40, 5) + QRegion(0, 7, 20, 9) + QRegion(20, 7, 13, 9)},
        {"a tall one in bands", QRegion(1, 1, 37, 110)},
        {"steps like a rounded corner",
         QRegion(5, 10, 30, 1) + QRegion(3, 11, 34, 1) + QRegion(2, 12, 36, 2) +
             QRegion(1, 14, 38, 3)},
    };
    for (double scale : {1.0, 1.25, 1.5, 1.75, 2.0}) {
        const QImage image = rowsImage(scale);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                for (const auto& r : regions) {
                    SCOPED_TRACE(::testing::Message()
                                 << r.name << " at " << x << "," << y << " scale " << scale);
                    const QPoint at(x + 3, y + 5);
                    const QImage whole = painted(scale, at, r.region, [&](QPainter& p) {
                        p.drawImage(QRectF(0, 0, 40, 120), image);
                    });
                    const QImage copied = painted(scale, at, r.region, [&](QPainter& p) {
                        copyRegion(p, r.region, image);
                    });
                    EXPECT_EQ(copied, whole);
                }
    }
}

}  // namespace
}  // namespace app
