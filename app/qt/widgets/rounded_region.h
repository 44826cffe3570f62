// The pixels inside a rounded rectangle: what a card or a panel covers of
// the view under it.
#pragma once

#include <QRectF>
#include <QRegion>

namespace app {

// The pixels whose centres lie inside the rectangle with its corners
// rounded by `radius`: steps of a pixel that follow the arcs, so a card's
// corners show the same colour inside and out. Its edges are the card's
// own: what lies on the card and touches its edge (a header's labels) is
// inside.
QRegion roundedInterior(const QRectF& rect, double radius);

}  // namespace app
