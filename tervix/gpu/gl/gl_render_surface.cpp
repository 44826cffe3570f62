#include "tervix/gpu/gl/gl_render_surface.h"

#include <cmath>

namespace tervix {

GlRenderSurface::~GlRenderSurface() = default;

void GlRenderSurface::setRenderContentsScale(double scale) {
    // Not a number, zero and negative scales are ignored; the current one
    // changes nothing.
    if (!(scale > 0) || scale == requestedScale_) return;
    requestedScale_ = scale;
    drawableChanged();
}

void GlRenderSurface::setRenderDrawableSize(QSizeF size) {
    if (size.width() > 0 && size.height() > 0) requestedDrawableSize_ = size;
    drawableChanged();
}

}  // namespace tervix
