// At a fractional scale (1.5) a widget whose edge lies inside a device pixel
// shares that pixel with what lies beside it, and which of the two shows in
// it depends on how Qt rounds the area it repaints: a repaint of part of the
// window may show the other one than a repaint of all of it. A terminal
// placed on whole device pixels shares none.
#pragma once

#include <QRect>

namespace app {

// The part of `area` (window points) whose edges lie on whole device pixels
// at `scale`: its corner moved right and down to the next such point, its
// size cut to a multiple of their spacing that depends on `area`'s size
// alone, so moving the area never changes it. `area` itself at a whole scale
// or one whose whole pixels lie more than 8 points apart.
QRect onWholeDevicePixels(const QRect& area, double scale);

}  // namespace app
