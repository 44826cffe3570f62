/*
 * Keeps the scale and drawable size last asked for and turns the scale into a drawable's pixel
 * size. The setters store the request before they call drawableChanged, so the subclass sees the
 * new values there.
 */
#include "tervix/gpu/gl/gl_render_surface.h"

#include <cmath>

namespace tervix {

GlRenderSurface::~GlRenderSurface() = default;

void GlRenderSurface::setRenderContentsScale(double scale) {
    // Not a number, zero and negative scales are ignored; the current one
    // changes nothing.
    if (!(scale > 0) || scale == requestedScale_) return;
    requestedScale_ = scale;
    followsWindow_ = scale == windowPixelRatio();
    drawableChanged();
}

GpuSurfaceGeometry GlRenderSurface::drawableGeometry(const QRectF& bounds, QSize windowPoints,
                                                     double windowRatio) const {
    const double scale = followsWindow_ ? windowRatio : requestedScale_;
    // 800 x 601 points at scale 1.5 give 1200 x 902 pixels, as 901.5 rounds up.
    const QSize pixels(static_cast<int>(std::lround(windowPoints.width() * scale)),
                       static_cast<int>(std::lround(windowPoints.height() * scale)));
    return GpuSurfaceGeometry{bounds, pixels, scale};
}

void GlRenderSurface::setRenderDrawableSize(QSizeF size) {
    if (size.width() > 0 && size.height() > 0) requestedDrawableSize_ = size;
    drawableChanged();
}

}  // namespace tervix
