#include "app/qt/widgets/cached_drawing.h"

#include <QPainter>
#include <QRegion>
#include <QTransform>

#include <algorithm>
#include <cmath>

namespace app {

QImage drawnImage(QSize size, double scale, const std::function<void(QPainter&)>& draw) {
    QImage image;
    redrawImage(image, size, scale, draw);
    return image;
}

void redrawImage(QImage& image, QSize size, double scale,
                 const std::function<void(QPainter&)>& draw) {
    const QSize pixels =
        QSize(int(std::ceil(size.width() * scale)), int(std::ceil(size.height() * scale)))
            .expandedTo(QSize(1, 1));
    if (image.size() != pixels || image.format() != QImage::Format_ARGB32_Premultiplied ||
        !image.isDetached())
        image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    QPainter p(&image);
    draw(p);
}

namespace {

// A paint event's painter clips to its update region, and where that is
// more than one rectangle Qt's raster engine blends span by span and hands
// any area of 96 rows or more to its thread pool: for the thin strips a
// repaint is made of (the gaps and margins round the cards) the hand-off
// costs several times the drawing. In bands of at most 64 rows the work
// stays on the painting thread. Bands start on whole device pixels only at
// scales that are a multiple of 1/64; elsewhere rectangles go whole.
constexpr int kBandRows = 64;

template <typename Draw>
void forEachBand(const QRegion& region, double scale, Draw&& draw) {
    const bool banded = std::floor(kBandRows * scale) == kBandRows * scale;
    for (const QRect& r : region) {
        if (!banded) {
            draw(r);
            continue;
        }
        for (int y = r.top(); y <= r.bottom(); y += kBandRows)
            draw(QRect(r.left(), y, r.width(), std::min(kBandRows, r.bottom() + 1 - y)));
    }
}

bool onWholePixels(const QRectF& device) {
    const auto whole = [](double v) { return std::abs(v - std::round(v)) < 1e-9; };
    return whole(device.left()) && whole(device.top()) && whole(device.right()) &&
           whole(device.bottom());
}

}  // namespace

void copyRegion(QPainter& painter, const QRegion& region, const QImage& image) {
    const double scale = image.devicePixelRatio();
    const QTransform toDevice = painter.deviceTransform();
    const bool scaledOnly = toDevice.type() <= QTransform::TxScale;
    // The image's whole points: a source reaching past it would be cut and
    // the target scaled to match.
    const QRect inImage(0, 0, int(image.width() / scale), int(image.height() / scale));
    const auto copy = [&](const QRect& r) {
        painter.drawImage(
            QRectF(r), image,
            QRectF(r.x() * scale, r.y() * scale, r.width() * scale, r.height() * scale));
    };
    forEachBand(region, scale, [&](const QRect& r) {
        if (!scaledOnly || onWholePixels(toDevice.mapRect(QRectF(r)))) {
            copy(r);
            return;
        }
        // An edge inside a device pixel: Qt clips to the pixels whose centres
        // lie inside the rectangle, but draws the image over the pixels of
        // its corner and size rounded apart, one row or column more or less.
        // A row left out shows what was painted under it (text under a
        // floating pane's card); one drawn twice doubles a translucent
        // card's tint. Drawn a point larger and clipped to the rectangle, it
        // covers what the clip does.
        painter.save();
        painter.setClipRect(r, Qt::IntersectClip);
        copy((r.adjusted(-1, -1, 1, 1) & inImage) | r);
        painter.restore();
    });
}

void fillRegion(QPainter& painter, const QRegion& region, const QColor& colour) {
    const double scale = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    forEachBand(region, scale, [&](const QRect& r) { painter.fillRect(r, colour); });
}

}  // namespace app
