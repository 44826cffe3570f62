#include "tervix/gpu/gl/gl_layer_surface.h"

#include <QChildEvent>
#include <QEvent>
#include <QOpenGLFunctions_3_3_Core>
#include <QResizeEvent>

#include <cmath>

#include "tervix/gpu/gl/gl_context.h"
#include "tervix/gpu/gl/gl_fence.h"
#include "tervix/gpu/gl/gl_framebuffer_readback.h"

namespace tervix {

// ---- The window ----

GlLayerWindow::GlLayerWindow() {
    setSurfaceType(QSurface::OpenGLSurface);
    // The render thread never waits for a vertical blank: frames are paced
    // by the frame driver, and a swap must not hold the render-state lock.
    setFormat(glCoreFormat(0));
    setFlag(Qt::WindowTransparentForInput);
    // Another screen may have another pixel ratio.
    connect(this, &QWindow::screenChanged, this, [this] {
        if (onChanged) onChanged();
    });
}

void GlLayerWindow::exposeEvent(QExposeEvent* event) {
    QWindow::exposeEvent(event);
    if (onChanged) onChanged();
}

void GlLayerWindow::resizeEvent(QResizeEvent* event) {
    QWindow::resizeEvent(event);
    if (onChanged) onChanged();
}

// ---- The drawable side ----

GlLayerRenderSurface::~GlLayerRenderSurface() {
    // Not current anywhere: every frame ends with doneCurrent.
    context_.reset();
}

void GlLayerRenderSurface::publish(const Published& published) {
    published_.withLock([&](Published& p) { p = published; });
}

std::optional<GpuDrawableFrame> GlLayerRenderSurface::acquireDrawableFrame() {
    const Published published = this->published();
    if (!published.window || !published.exposed) return std::nullopt;
    if (published.geometry.drawableSize.width() <= 0 ||
        published.geometry.drawableSize.height() <= 0)
        return std::nullopt;
    if (!context_) {
        auto context = std::make_unique<QOpenGLContext>();
        context->setFormat(glCoreFormat(0));
        context->setShareContext(QOpenGLContext::globalShareContext());
        if (!context->create() || !isGlCoreContext(*context)) return std::nullopt;
        context_ = std::move(context);
    }
    if (!context_->makeCurrent(published.window)) return std::nullopt;
    drawingWindow_ = published.window;
    graveyard_->drain();
    return GpuDrawableFrame{context_->defaultFramebufferObject(), published.geometry};
}

QImage GlLayerRenderSurface::readDrawableFrame(const GpuDrawableFrame& frame) {
    return readFramebufferBgra(frame.framebuffer, frame.geometry.drawableSize,
                               frame.framebuffer == 0 ? GL_BACK : GL_COLOR_ATTACHMENT0);
}

std::unique_ptr<GpuFence> GlLayerRenderSurface::presentDrawableFrame(const GpuDrawableFrame&) {
    std::unique_ptr<GpuFence> fence = GlFence::place(graveyard_);
    context_->swapBuffers(drawingWindow_);
    context_->doneCurrent();
    drawingWindow_ = nullptr;
    return fence;
}

void GlLayerRenderSurface::discardDrawableFrame(const GpuDrawableFrame&) {
    context_->doneCurrent();
    drawingWindow_ = nullptr;
}

// ---- The surface widget ----

GlLayerSurface::GlLayerSurface(const QRect& frame, bool opaque,
                               std::shared_ptr<GlObjectGraveyard> graveyard)
    : window_(new GlLayerWindow),
      renderSurface_(std::make_shared<GlLayerRenderSurface>(std::move(graveyard))) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_OpaquePaintEvent, opaque);
    // The container owns the window from here on.
    container_ = QWidget::createWindowContainer(window_, this);
    container_->setAttribute(Qt::WA_TransparentForMouseEvents);
    container_->setFocusPolicy(Qt::NoFocus);
    window_->onChanged = [this] {
        // The GL window may be mapped after the siblings were raised.
        if (window_->isExposed() && !renderSurface_->published().exposed) keepSiblingsAbove();
        publishGeometry();
        if (onNeedsDisplay) onNeedsDisplay();
    };
    setGeometry(frame);
    container_->setGeometry(rect());
    publishGeometry();
}

GlLayerSurface::~GlLayerSurface() {
    if (QWidget* parent = parentWidget()) parent->removeEventFilter(this);
    window_->onChanged = nullptr;
    // The render thread sees no window from now on.
    renderSurface_->publish({});
}

void GlLayerSurface::requestDisplay() {
    if (onNeedsDisplay) onNeedsDisplay();
}

void GlLayerSurface::resizeEvent(QResizeEvent* event) {
    GlRenderSurface::resizeEvent(event);
    container_->setGeometry(rect());
    publishGeometry();
    if (onNeedsDisplay) onNeedsDisplay();
}

void GlLayerSurface::showEvent(QShowEvent* event) {
    GlRenderSurface::showEvent(event);
    keepSiblingsAbove();
}

bool GlLayerSurface::event(QEvent* event) {
    if (event->type() == QEvent::ParentAboutToChange && parentWidget())
        parentWidget()->removeEventFilter(this);
    const bool handled = GlRenderSurface::event(event);
    if (event->type() == QEvent::ParentChange) watchParent();
    return handled;
}

void GlLayerSurface::watchParent() {
    if (QWidget* parent = parentWidget()) {
        parent->installEventFilter(this);
        keepSiblingsAbove();
    }
}

bool GlLayerSurface::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::ChildPolished) {
        auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child());
        if (child && child != this && !child->isWindow()) child->setAttribute(Qt::WA_NativeWindow);
    }
    return GlRenderSurface::eventFilter(watched, event);
}

void GlLayerSurface::keepSiblingsAbove() {
    QWidget* parent = parentWidget();
    if (!parent) return;
    bool above = false;
    for (QObject* object : parent->children()) {
        if (object == this) {
            above = true;
            continue;
        }
        auto* sibling = qobject_cast<QWidget*>(object);
        if (!sibling || sibling->isWindow()) continue;
        sibling->setAttribute(Qt::WA_NativeWindow);
        // Children come in stacking order, bottom first: raising those
        // above the surface in turn keeps their order.
        if (above && sibling->isVisible()) sibling->raise();
    }
}

void GlLayerSurface::publishGeometry() {
    const double scale = window_->devicePixelRatio();
    const QSize points = window_->size();
    const QSize pixels(static_cast<int>(std::lround(points.width() * scale)),
                       static_cast<int>(std::lround(points.height() * scale)));
    GlLayerRenderSurface::Published published;
    published.window = window_;
    published.exposed = window_->isExposed();
    published.geometry = GpuSurfaceGeometry{QRectF(rect()), pixels, scale};
    renderSurface_->publish(published);
}

}  // namespace tervix
