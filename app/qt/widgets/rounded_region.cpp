#include "app/qt/widgets/rounded_region.h"

#include <QPainterPath>
#include <QPolygon>
#include <QRect>

#include <algorithm>
#include <cmath>

namespace app {

namespace {

// The whole pixels inside a rectangle.
QRect pixelsInside(const QRectF& r) {
    return QRect(QPoint(int(std::ceil(r.left())), int(std::ceil(r.top()))),
                 QPoint(int(std::floor(r.right())) - 1, int(std::floor(r.bottom())) - 1));
}

}  // namespace

QRegion roundedInterior(const QRectF& rect, double radius, Outline outline) {
    if (rect.isEmpty()) return {};
    const double r = std::clamp(radius, 0.0, std::min(rect.width(), rect.height()) / 2);
    if (outline == Outline::exact) {
        QPainterPath shape;
        shape.addRoundedRect(rect, r, r);
        return QRegion(shape.toFillPolygon().toPolygon());
    }
    // A cross clear of the corners, and the square whose corners touch the
    // arcs.
    const double diagonal = std::ceil(r * (1 - std::sqrt(0.5)));
    QRegion interior(pixelsInside(rect.adjusted(r, 0, -r, 0)));
    interior += pixelsInside(rect.adjusted(0, r, 0, -r));
    interior += pixelsInside(rect.adjusted(diagonal, diagonal, -diagonal, -diagonal));
    return interior;
}

}  // namespace app
