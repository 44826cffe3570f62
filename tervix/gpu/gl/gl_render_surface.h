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
    // The scale and drawable size last asked for (GL sizes a window's
    // framebuffer itself: the geometry tells what is drawn).
    double requestedContentsScale() const { return requestedScale_; }
    QSizeF requestedDrawableSize() const { return requestedDrawableSize_; }

    void setRenderContentsScale(double scale) override;
    void setRenderDrawableSize(QSizeF size) override;

  protected:
    // The drawable changed: publish and ask for a frame.
    virtual void drawableChanged() = 0;

  private:
    double requestedScale_ = 1;
    QSizeF requestedDrawableSize_;
};

}  // namespace tervix
