// The pixels inside a rounded rectangle: what a card or a panel covers of
// the view under it.
#pragma once

#include <QRectF>
#include <QRegion>

namespace app {

enum class Outline {
    // Steps of a pixel that follow the arcs (the pixels whose centres lie
    // inside), so a card's corners show the same colour inside and out.
    exact,
    // Three rectangles wholly inside: a region of few rectangles, cheap to
    // repaint around.
    rough,
};

// The rectangle with its corners rounded by `radius`. Its edges are the
// card's own: what lies on the card and touches its edge (a header's
// labels) is inside.
QRegion roundedInterior(const QRectF& rect, double radius, Outline outline);

}  // namespace app
