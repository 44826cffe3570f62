// A render surface of the OpenGL device: a widget the view lays under its
// caret, and the drawable side the renderer draws through.
#pragma once

#include <memory>

#include "tervix/gpu/gl/gpu_drawable_surface.h"
#include "tervix/view/renderer/render_surface.h"

namespace tervix {

class GlRenderSurface : public RenderSurface {
    Q_OBJECT

  public:
    using RenderSurface::RenderSurface;
    ~GlRenderSurface() override;

    // Where drawables come from; a layer surface's is used on its render
    // thread, a widget surface's on the main thread.
    virtual std::shared_ptr<GpuDrawableSurface> drawableSurface() = 0;
    // What a drawable handed out now would be made for.
    virtual GpuSurfaceGeometry publishedGeometry() const = 0;
    // The scale and drawable size last asked for. GL sizes a window's
    // framebuffer itself: a scale other than the window's pixel ratio is
    // drawn at that scale and stretched onto the window (GlScaledDrawable).
    double requestedContentsScale() const { return requestedScale_; }
    QSizeF requestedDrawableSize() const { return requestedDrawableSize_; }

    void setRenderContentsScale(double scale) override;
    void setRenderDrawableSize(QSizeF size) override;

  protected:
    // The drawable changed: publish and ask for a frame.
    virtual void drawableChanged() = 0;
    // Pixels per point of the window the surface shows in.
    virtual double windowPixelRatio() const = 0;
    // The geometry of a drawable for bounds shown over windowPoints of a
    // window at windowRatio: drawn at the requested scale. A scale asked
    // for that equalled the window's ratio then keeps following the window
    // (another screen), as the view's own scale does.
    GpuSurfaceGeometry drawableGeometry(const QRectF& bounds, QSize windowPoints,
                                        double windowRatio) const;

  private:
    double requestedScale_ = 1;
    bool followsWindow_ = true;
    QSizeF requestedDrawableSize_;
};

}  // namespace tervix
