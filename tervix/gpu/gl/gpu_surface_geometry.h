// The geometry a drawable was made for: the view's bounds in points, the
// drawable's size in pixels and the pixels per point.
#pragma once

#include <QRectF>
#include <QSize>

namespace tervix {

struct GpuSurfaceGeometry {
    QRectF bounds;
    QSize drawableSize;
    double contentsScale = 1;

    // Bounds compare as rectangles: one spelt with a negative width equals
    // its normalised form.
    friend bool operator==(const GpuSurfaceGeometry& a, const GpuSurfaceGeometry& b) {
        return a.bounds.normalized() == b.bounds.normalized() && a.drawableSize == b.drawableSize &&
               a.contentsScale == b.contentsScale;
    }
};

}  // namespace tervix
