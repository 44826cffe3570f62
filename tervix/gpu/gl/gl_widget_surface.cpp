/*
 * Draws frames into a child QOpenGLWidget, either inside Qt's paint or from a call made outside
 * one. A paint reaches paintFromCanvas, which raises inPaint_ around onDraw; the drawable reads
 * that flag to tell whether Qt already holds the context current or whether it must take and
 * release it itself. Each successful acquire is to be followed by one present or discard, and the
 * window framebuffer and size that acquire stores are what present resolves into.
 */
#include "tervix/gpu/gl/gl_widget_surface.h"

#include <QOpenGLFunctions_3_3_Core>
#include <QResizeEvent>

#include <cmath>

#include "tervix/gpu/gl/gl_context.h"
#include "tervix/gpu/gl/gl_fence.h"
#include "tervix/gpu/gl/gl_framebuffer_readback.h"
#include "tervix/gpu/gl/gl_scaled_drawable.h"

namespace tervix {

class GlWidgetSurface::Drawable final : public GpuDrawableSurface {
  public:
    // graveyard_ is declared before scaled_, so it takes its copy before the pointer is moved on.
    Drawable(GlWidgetSurface& surface, std::shared_ptr<GlObjectGraveyard> graveyard)
        : surface_(&surface), graveyard_(graveyard), scaled_(std::move(graveyard)) {}

    std::optional<GpuDrawableFrame> acquireDrawableFrame() override {
        GlWidgetSurface* surface = surface_.data();
        if (!surface || !surface->isContextReady()) return std::nullopt;
        const GpuSurfaceGeometry geometry = surface->publishedGeometry();
        if (geometry.drawableSize.isEmpty()) return std::nullopt;
        // Outside a paint (a frame drawn at once) the context is made current
        // here and the result composed by the paint that present asks for.
        if (!surface->inPaint_) surface->canvas_->makeCurrent();
        // Each failure from here on must undo the makeCurrent above, but only outside a paint:
        // within one the context is Qt's to release.
        if (!currentGlFunctions()) {
            if (!surface->inPaint_) surface->canvas_->doneCurrent();
            return std::nullopt;
        }
        graveyard_->drain();
        // Asked for on each frame, because QOpenGLWidget replaces its framebuffer when it is
        // resized.
        windowFramebuffer_ = surface->canvas_->defaultFramebufferObject();
        windowPixels_ = surface->windowPixels();
        const std::optional<unsigned> target =
            scaled_.target(windowFramebuffer_, windowPixels_, geometry.drawableSize);
        if (!target) {
            if (!surface->inPaint_) surface->canvas_->doneCurrent();
            return std::nullopt;
        }
        return GpuDrawableFrame{*target, geometry};
    }

    QImage readDrawableFrame(const GpuDrawableFrame& frame) override {
        return readFramebufferBgra(frame.framebuffer, frame.geometry.drawableSize,
                                   GL_COLOR_ATTACHMENT0);
    }

    std::unique_ptr<GpuFence> presentDrawableFrame(const GpuDrawableFrame& frame) override {
        // The fence follows the resolve so that it covers those commands too, and finish() comes
        // last because outside a paint it gives up the context both need.
        scaled_.resolve(frame.framebuffer, windowFramebuffer_, windowPixels_);
        std::unique_ptr<GpuFence> fence = GlFence::place(graveyard_);
        finish();
        return fence;
    }

    void discardDrawableFrame(const GpuDrawableFrame&) override { finish(); }

  private:
    // Within a paint Qt composes the canvas by itself; outside one, update() schedules the paint
    // that shows the result.
    void finish() {
        GlWidgetSurface* surface = surface_.data();
        if (!surface || surface->inPaint_) return;
        surface->canvas_->doneCurrent();
        surface->canvas_->update();
    }

    // The drawable is shared and may outlive the widget; this pointer then turns null, and acquire
    // and finish return early.
    QPointer<GlWidgetSurface> surface_;
    std::shared_ptr<GlObjectGraveyard> graveyard_;
    // Between acquire and present, on the main thread.
    GlScaledDrawable scaled_;
    unsigned windowFramebuffer_ = 0;
    QSize windowPixels_;
};

GlWidgetCanvas::GlWidgetCanvas(GlWidgetSurface& surface)
    : QOpenGLWidget(&surface), surface_(surface) {
    setFormat(glCoreFormat());
    // The last frame stays when a paint draws nothing new.
    setUpdateBehavior(QOpenGLWidget::PartialUpdate);
    // Input goes to the terminal view underneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
}

GlWidgetSurface::GlWidgetSurface(const QRect& frame, bool opaque,
                                 std::shared_ptr<GlObjectGraveyard> graveyard)
    : canvas_(new GlWidgetCanvas(*this)),
      drawable_(std::make_shared<Drawable>(*this, std::move(graveyard))) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_OpaquePaintEvent, opaque);
    setGeometry(frame);
    // Qt holds back the resize event of a hidden widget, so the canvas gets its first size here
    // and not through resizeEvent.
    canvas_->setGeometry(rect());
}

GlWidgetSurface::~GlWidgetSurface() = default;

void GlWidgetSurface::requestDisplay() {
    canvas_->update();
}

std::shared_ptr<GpuDrawableSurface> GlWidgetSurface::drawableSurface() {
    return drawable_;
}

bool GlWidgetSurface::isContextReady() const {
    return canvas_->isValid() && canvas_->context() && isGlCoreContext(*canvas_->context());
}

double GlWidgetSurface::windowPixelRatio() const {
    return canvas_->devicePixelRatioF();
}

GpuSurfaceGeometry GlWidgetSurface::publishedGeometry() const {
    return drawableGeometry(QRectF(rect()), canvas_->size(), windowPixelRatio());
}

// Rounds to the nearest pixel, halves upwards: 101 units at ratio 1.5 give 151.5, hence 152.
QSize GlWidgetSurface::windowPixels() const {
    const double ratio = windowPixelRatio();
    return QSize(static_cast<int>(std::lround(canvas_->width() * ratio)),
                 static_cast<int>(std::lround(canvas_->height() * ratio)));
}

void GlWidgetSurface::resizeEvent(QResizeEvent* event) {
    RenderSurface::resizeEvent(event);
    canvas_->setGeometry(rect());
}

void GlWidgetSurface::paintFromCanvas() {
    inPaint_ = true;
    if (onDraw) onDraw();
    inPaint_ = false;
}

}  // namespace tervix
