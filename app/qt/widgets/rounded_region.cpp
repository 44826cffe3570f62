#include "app/qt/widgets/rounded_region.h"

#include <QPainterPath>
#include <QPolygon>

namespace app {

QRegion roundedInterior(const QRectF& rect, double radius) {
    if (rect.isEmpty()) return {};
    QPainterPath shape;
    shape.addRoundedRect(rect, radius, radius);
    return QRegion(shape.toFillPolygon().toPolygon());
}

}  // namespace app
