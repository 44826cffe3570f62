#include "app/qt/panes/pane_card.h"

#include <QPainter>
#include <QPainterPath>
#include <QRegion>

#include <gtest/gtest.h>

#include <cmath>

#include "app/qt/widgets/cached_drawing.h"

namespace app {
namespace {

// A pane's card as a pane draws it: its image copied over the pane's
// rectangle at `at` (points) in a window of `ground` at `scale`.
QImage cardOver(const QImage& card, const PaneCardLook& look, QPoint at, const QColor& ground) {
    const double scale = look.scale;
    const QSize windowSize = look.size + QSize(8, 8);
    QImage window(int(std::ceil(windowSize.width() * scale)), int(std::ceil(windowSize.height() * scale)),
                  QImage::Format_ARGB32_Premultiplied);
    window.setDevicePixelRatio(scale);
    window.fill(ground);
    QPainter p(&window);
    p.translate(at);
    copyRegion(p, QRegion(QRect(QPoint(0, 0), look.size)), card);
    return window;
}

// The device pixels inside the card where what lies under it shows
// through: they differ over black and over white. How many, and the first.
struct SeeThrough {
    int count = 0;
    QPoint first;
    QColor overBlack, overWhite;
};

SeeThrough seeThroughPixels(const PaneCardLook& look, QPoint at) {
    const double scale = look.scale;
    const QImage card = drawnImage(look.size, scale, [&](QPainter& p) { paintPaneCard(p, look); });
    const QImage black = cardOver(card, look, at, Qt::black);
    const QImage white = cardOver(card, look, at, Qt::white);
    // Inside the 1-point outline, whose pixels are partly clear where the
    // card's edge lies inside one, and a device pixel more: an image copied
    // to a place between device pixels lands up to half of one off.
    const double in = 1 + 1 / scale;
    QPainterPath shape;
    shape.addRoundedRect(look.card.adjusted(in, in, -in, -in).translated(at), look.radius - in, look.radius - in);
    // The pixels it covers wholly, at full alpha.
    QImage inside(black.size(), QImage::Format_Alpha8);
    inside.setDevicePixelRatio(scale);
    inside.fill(Qt::transparent);
    {
        QPainter p(&inside);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(shape, Qt::black);
    }
    SeeThrough s;
    for (int y = 0; y < black.height(); ++y) {
        const uchar* covered = inside.constScanLine(y);
        const auto* overBlack = reinterpret_cast<const QRgb*>(black.constScanLine(y));
        const auto* overWhite = reinterpret_cast<const QRgb*>(white.constScanLine(y));
        for (int x = 0; x < black.width(); ++x) {
            if (covered[x] < 255 || overBlack[x] == overWhite[x]) continue;
            if (s.count++ == 0) {
                s.first = QPoint(x, y);
                s.overBlack = black.pixelColor(x, y);
                s.overWhite = white.pixelColor(x, y);
            }
        }
    }
    return s;
}

// At a fractional scale, wherever the pane lies, what lies under a card
// never shows through it: a floating pane's hides the text under it, a
// focused pane's (opaque at the window's full opacity) has no seams. The
// radius of 14 fills the card's inside in bands whose edges lie 5 and 14
// points inside its top and bottom, where a device pixel at 1.25, 1.5 and
// 1.75 may be shared by two bands.
TEST(PaneCard, LetsNothingThroughInsideItsOutlineAtEveryScaleAndPlace) {
    const struct {
        const char* name;
        QColor fill;
        double shadow;
    } cards[] = {
        {"floating", QColor(250, 248, 240), 0.25},
        {"focused", QColor::fromRgbF(0.13f, 0.17f, 0.2f), 0.1},
    };
    for (const auto& c : cards)
        for (double scale : {1.25, 1.5, 1.75})
            for (int y = 0; y <= 3; ++y)
                for (int x = 0; x <= 3; ++x) {
                    SCOPED_TRACE(::testing::Message() << c.name << ", scale " << scale << ", at " << x << "," << y);
                    PaneCardLook look;
                    look.size = QSize(150, 110);
                    look.scale = scale;
                    look.card = QRectF(4, 4, 142, 102);
                    look.radius = 14;
                    look.shadowOpacity = c.shadow;
                    look.shadowDrop = 1;
                    look.shadowBlur = 3;
                    look.fill = c.fill;
                    look.outline = QColor(255, 0, 0, 90);
                    const SeeThrough s = seeThroughPixels(look, QPoint(x, y));
                    EXPECT_EQ(s.count, 0) << "the first at " << s.first.x() << "," << s.first.y() << ": "
                                          << s.overBlack.name().toStdString() << " over black, "
                                          << s.overWhite.name().toStdString() << " over white";
                }
}

}  // namespace
}  // namespace app
