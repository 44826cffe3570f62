// Pixels that lie wholly inside a rounded rectangle: what a card or a panel
// surely covers of the view under it, its blended edge left out.
#pragma once

#include <QRectF>
#include <QRegion>

namespace app {

// Within the rectangle less a pixel all round, with its corners rounded by
// `radius` less that pixel; a few pixels by each arc are left out.
QRegion roundedInterior(const QRectF& rect, double radius);

}  // namespace app
