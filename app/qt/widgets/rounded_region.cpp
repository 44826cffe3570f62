#include "app/qt/widgets/rounded_region.h"

#include <QRect>

#include <algorithm>
#include <cmath>

namespace app {

namespace {

// The whole pixels inside a rectangle.
QRect pixelsInside(const QRectF& r) {
    const QPoint topLeft(int(std::ceil(r.left())), int(std::ceil(r.top())));
    const QPoint bottomRight(int(std::floor(r.right())) - 1, int(std::floor(r.bottom())) - 1);
    return QRect(topLeft, bottomRight);
}

}  // namespace

QRegion roundedInterior(const QRectF& rect, double radius) {
    const QRectF inner = rect.adjusted(1, 1, -1, -1);
    if (inner.isEmpty()) return {};
    const double r = std::clamp(radius - 1, 0.0, std::min(inner.width(), inner.height()) / 2);
    // Three rectangles, few enough that the regions made from them stay
    // cheap to repaint: a cross clear of the corners, and the square whose
    // corners touch the arcs.
    const double diagonal = r * (1 - std::sqrt(0.5));
    QRegion interior(pixelsInside(inner.adjusted(r, 0, -r, 0)));
    interior += pixelsInside(inner.adjusted(0, r, 0, -r));
    interior += pixelsInside(inner.adjusted(diagonal, diagonal, -diagonal, -diagonal));
    return interior;
}

}  // namespace app
