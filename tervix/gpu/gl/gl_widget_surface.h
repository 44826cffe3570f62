// The widget surface: a QOpenGLWidget drawn on the main thread. It draws
// when Qt paints it (the view's frame asks with requestDisplay), and also
// at once when the view draws a frame now; it keeps its framebuffer between
// paints, so a paint with nothing new shows the last frame.
#pragma once

#include <QOpenGLWidget>
#include <QPointer>

#include <memory>

#include "tervix/gpu/gl/gl_object_graveyard.h"
#include "tervix/gpu/gl/gl_render_surface.h"

namespace tervix {

class GlWidgetCanvas;

class GlWidgetSurface final : public GlRenderSurface {
    Q_OBJECT

  public:
    GlWidgetSurface(const QRect& frame, bool opaque, std::shared_ptr<GlObjectGraveyard> graveyard);
    ~GlWidgetSurface() override;

    RenderSurfaceKind kind() const override { return RenderSurfaceKind::widget; }
    bool needsExternalDrawCall() const override { return false; }
    void requestDisplay() override;
    std::shared_ptr<GpuDrawableSurface> drawableSurface() override;
    GpuSurfaceGeometry publishedGeometry() const override;

    // The canvas's context exists (it is made when the surface is first shown).
    bool isContextReady() const;
    // The size of the canvas's own framebuffer.
    QSize windowPixels() const;
    GlWidgetCanvas* canvas() const { return canvas_; }

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void drawableChanged() override {}
    double windowPixelRatio() const override;

  private:
    class Drawable;
    friend class GlWidgetCanvas;
    void paintFromCanvas();

    GlWidgetCanvas* canvas_;
    std::shared_ptr<Drawable> drawable_;
    bool inPaint_ = false;
};

class GlWidgetCanvas final : public QOpenGLWidget {
    Q_OBJECT

  public:
    explicit GlWidgetCanvas(GlWidgetSurface& surface);

  protected:
    void paintGL() override { surface_.paintFromCanvas(); }

  private:
    GlWidgetSurface& surface_;
};

}  // namespace tervix
