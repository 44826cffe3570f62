#include "tervix/gpu/gl/gl_layer_surface.h"

#include <QChildEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QOpenGLFunctions_3_3_Core>
#include <QPlatformSurfaceEvent>
#include <QResizeEvent>
#include <QSurfaceFormat>
#include <QVariant>

#include <algorithm>
#include <cmath>
#include <utility>

#include "tervix/gpu/gl/gl_context.h"
#include "tervix/gpu/gl/gl_fence.h"
#include "tervix/gpu/gl/gl_framebuffer_readback.h"

namespace tervix {

namespace {

// Sets or clears a widget's native attribute without making its siblings
// native. Qt makes a native widget's ancestors native, and each of those
// its siblings, up to the window: the app's pane cards and headers then no
// longer draw. And a parent once made to have native children gives every
// child it gets later a native window too, also a widget surface put in
// after this one has gone, whose GL widget cannot have one.
void setNativeAlone(QWidget& widget, bool on, bool createNow = true) {
    widget.setAttribute(Qt::WA_DontCreateNativeAncestors);
    const bool siblingsToo =
        !QCoreApplication::testAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
    QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings, true);
    // Native already but its window destroyed: set again, it gets a new one
    // to prepare here.
    if (on && !widget.windowHandle()) widget.setAttribute(Qt::WA_NativeWindow, false);
    widget.setAttribute(Qt::WA_NativeWindow, on);
    // A translucent widget's native window would get an alpha channel, which
    // the window's backing store (without one) cannot be copied into: it
    // would never show. The window beneath is the GL one anyway.
    if (QWindow* own = widget.windowHandle(); on && own && !widget.internalWinId()) {
        QSurfaceFormat format = own->requestedFormat();
        format.setAlphaBufferSize(-1);
        own->setFormat(format);
        // A top-level composing through OpenGL (it holds an OpenGL widget)
        // flushes its native children through its context too.
        if (QWindow* top = widget.window()->windowHandle();
            top && top != own && top->surfaceType() == QSurface::OpenGLSurface)
            own->setSurfaceType(QSurface::OpenGLSurface);
    }
    // Made now, under this guard: made later, by Qt's walk over a window
    // being created, it would make all of the parent's children native.
    QWidget* parent = widget.parentWidget();
    if (on && createNow && !widget.internalWinId() && parent &&
        parent->testAttribute(Qt::WA_WState_Created))
        (void)widget.winId();
    if (siblingsToo) QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings, false);
}

// Gives a widget made native back its place in its window's backing store.
// A native window under a widget that is not native outlives nothing: when
// the top-level's window is made again (as it is when the first OpenGL
// widget enters it), Qt deletes the child windows with it and leaves the
// widget holding a dangling one.
class NativeWindowRelease final : public QWidget {
  public:
    static void release(QWidget& widget) {
        const bool hadWindow = widget.internalWinId() != 0;
        setNativeAlone(widget, false);
        if (!hadWindow) return;
        void (QWidget::*destroyWindow)(bool, bool) = &NativeWindowRelease::destroy;
        void (QWidget::*createWidget)(WId, bool, bool) = &NativeWindowRelease::create;
        (widget.*destroyWindow)(true, true);
        // Not native, it is created without a window of its own.
        (widget.*createWidget)(0, true, true);
        widget.update();
    }
    // Deletes its window now, which Qt would otherwise delete with the
    // window it is in and leave the widget holding.
    static void destroyWindow(QWidget& widget) {
        void (QWidget::*destroyWindow)(bool, bool) = &NativeWindowRelease::destroy;
        (widget.*destroyWindow)(true, true);
    }
};

// How many layer surfaces keep a widget native: while one replaces another
// beside it, both do.
constexpr const char* kLayerSurfacesAbove = "tervixLayerSurfacesAbove";

}  // namespace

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

bool GlLayerWindow::event(QEvent* event) {
    if (event->type() == QEvent::PlatformSurface &&
        static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType() ==
            QPlatformSurfaceEvent::SurfaceAboutToBeDestroyed &&
        onSurfaceLost)
        onSurfaceLost();
    return QWindow::event(event);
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

void GlLayerRenderSurface::withdraw() {
    publish({});
    // A frame that took the window before is drawing into it still.
    std::lock_guard<std::mutex> wait(frameMutex_);
}

std::optional<GpuDrawableFrame> GlLayerRenderSurface::acquireDrawableFrame() {
    frameHeld_.lock();
    std::optional<GpuDrawableFrame> frame = acquireHeld();
    if (!frame) frameHeld_.unlock();
    return frame;
}

std::optional<GpuDrawableFrame> GlLayerRenderSurface::acquireHeld() {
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
    graveyard_->drain();
    windowPixels_ = published.windowPixels;
    const std::optional<unsigned> target = scaled_.target(
        context_->defaultFramebufferObject(), windowPixels_, published.geometry.drawableSize);
    if (!target) {
        context_->doneCurrent();
        return std::nullopt;
    }
    drawingWindow_ = published.window;
    return GpuDrawableFrame{*target, published.geometry};
}

QImage GlLayerRenderSurface::readDrawableFrame(const GpuDrawableFrame& frame) {
    return readFramebufferBgra(frame.framebuffer, frame.geometry.drawableSize,
                               frame.framebuffer == 0 ? GL_BACK : GL_COLOR_ATTACHMENT0);
}

std::unique_ptr<GpuFence> GlLayerRenderSurface::presentDrawableFrame(const GpuDrawableFrame& frame) {
    scaled_.resolve(frame.framebuffer, context_->defaultFramebufferObject(), windowPixels_);
    std::unique_ptr<GpuFence> fence = GlFence::place(graveyard_);
    context_->swapBuffers(drawingWindow_);
    context_->doneCurrent();
    drawingWindow_ = nullptr;
    frameHeld_.unlock();
    return fence;
}

void GlLayerRenderSurface::discardDrawableFrame(const GpuDrawableFrame&) {
    context_->doneCurrent();
    drawingWindow_ = nullptr;
    frameHeld_.unlock();
}

// ---- The surface widget ----

GlLayerSurface::GlLayerSurface(const QRect& frame, bool opaque,
                               std::shared_ptr<GlObjectGraveyard> graveyard)
    : window_(new GlLayerWindow),
      renderSurface_(std::make_shared<GlLayerRenderSurface>(std::move(graveyard))) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_OpaquePaintEvent, opaque);
    // The container owns the window from here on. Native itself, it holds
    // the GL window in its own window, which the view's overlays (native
    // too) can stack above; a container that is not native puts the GL
    // window straight into the top-level one, above every widget.
    container_ = QWidget::createWindowContainer(window_, this);
    container_->setAttribute(Qt::WA_TransparentForMouseEvents);
    container_->setFocusPolicy(Qt::NoFocus);
    setNativeAlone(*container_, true);
    window_->onChanged = [this] {
        // The GL window may be mapped after the siblings were raised.
        if (window_->isExposed() && !renderSurface_->published().exposed) keepSiblingsAbove();
        publishGeometry();
        if (onNeedsDisplay) onNeedsDisplay();
    };
    window_->onSurfaceLost = [this] { renderSurface_->withdraw(); };
    setGeometry(frame);
    container_->setGeometry(rect());
    publishGeometry();
}

GlLayerSurface::~GlLayerSurface() {
    if (QWidget* parent = parentWidget()) {
        parent->removeEventFilter(this);
        releaseSiblings();
    }
    if (topWindow_) topWindow_->removeEventFilter(this);
    window_->onChanged = nullptr;
    window_->onSurfaceLost = nullptr;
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
    keepContainerOutOfInput();
    keepSiblingsAbove();
    watchTopWindow();
}

void GlLayerSurface::keepContainerOutOfInput() {
    // The container's own window takes neither input nor the focus: with
    // the focus, keys would reach the view only as events the container
    // ignored, and the view's shortcuts (find) would not see them.
    if (QWindow* own = container_->windowHandle())
        own->setFlags(own->flags() | Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus);
}

void GlLayerSurface::watchTopWindow() {
    QWindow* top = QWidget::window()->windowHandle();
    if (top == topWindow_) return;
    if (topWindow_) topWindow_->removeEventFilter(this);
    topWindow_ = top;
    if (top) top->installEventFilter(this);
}

void GlLayerSurface::keepNativeWindowsThroughTopWindow() {
    // Called as the top-level's window is about to go, its children's
    // platform windows gone already (the GL window's with a frame drawing
    // into it ended). A native widget placed straight in the top-level is
    // destroyed by Qt itself before; ours, deeper, would be deleted with
    // the window and left holding it. Destroyed now, they get new windows
    // (of the surface type the top-level now needs) when shown again.
    QWindow* top = topWindow_;
    // The GL window outlives the container's: out of it, without the
    // container noticing (it would let go of the window).
    if (QWindow* own = container_->windowHandle(); own && window_->parent() == own) {
        own->removeEventFilter(container_);
        window_->setParent(nullptr);
    }
    auto drop = [top](QWidget* widget) {
        if (QWindow* own = widget ? widget->windowHandle() : nullptr; own && own->parent() == top)
            NativeWindowRelease::destroyWindow(*widget);
    };
    drop(container_);
    for (const QPointer<QWidget>& sibling : madeNative_) drop(sibling);
    topWindow_->removeEventFilter(this);
    topWindow_ = nullptr;
    QMetaObject::invokeMethod(this, [this] { reattachAfterTopWindow(); }, Qt::QueuedConnection);
}

void GlLayerSurface::reattachAfterTopWindow() {
    watchTopWindow();
    if (!topWindow_) return;
    // Qt hid them with their windows, as if asked to; shown again, they are
    // made native alone.
    if (isVisible() && !container_->isVisible()) {
        container_->hide();
        if (QWindow* own = container_->windowHandle();
            own && own->surfaceType() != topWindow_->surfaceType()) {
            own->removeEventFilter(container_);
            window_->setParent(nullptr);
            NativeWindowRelease::destroyWindow(*container_);
        }
        setNativeAlone(*container_, true);
        if (QWindow* own = container_->windowHandle(); own && !window_->parent()) {
            window_->setParent(own);
            own->installEventFilter(container_);
        }
        container_->show();
    }
    for (const QPointer<QWidget>& sibling : std::exchange(hiddenWithTopWindow_, {}))
        if (sibling && !sibling->isVisible() && sibling->parentWidget() == parentWidget()) {
            sibling->hide();
            setNativeAlone(*sibling, true);
            sibling->show();
        }
    keepContainerOutOfInput();
    window_->setGeometry(QRect(QPoint(), container_->size()));
    if (container_->isVisible() && window_->parent()) window_->show();
    keepSiblingsAbove();
    publishGeometry();
    if (onNeedsDisplay) onNeedsDisplay();
}

bool GlLayerSurface::event(QEvent* event) {
    if (event->type() == QEvent::ParentAboutToChange && parentWidget()) {
        parentWidget()->removeEventFilter(this);
        releaseSiblings();
    }
    const bool handled = GlRenderSurface::event(event);
    if (event->type() == QEvent::ParentChange) watchParent();
    return handled;
}

void GlLayerSurface::watchParent() {
    if (QWidget* parent = parentWidget()) {
        parent->installEventFilter(this);
        keepSiblingsAbove();
    }
    watchTopWindow();
}

bool GlLayerSurface::eventFilter(QObject* watched, QEvent* event) {
    if (watched == topWindow_ && event->type() == QEvent::PlatformSurface &&
        static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType() ==
            QPlatformSurfaceEvent::SurfaceAboutToBeDestroyed) {
        keepNativeWindowsThroughTopWindow();
        return false;
    }
    // A sibling hidden as its window goes with the top-level's (whose
    // widget is no longer created by then) is shown again after.
    if (event->type() == QEvent::Hide && watched != parentWidget())
        if (auto* sibling = qobject_cast<QWidget*>(watched);
            sibling && !sibling->window()->testAttribute(Qt::WA_WState_Created))
            hiddenWithTopWindow_.emplace_back(sibling);
    // Qt places a native widget under a parent that is not native at its
    // place in the parent, not in the native window it is in.
    if (event->type() == QEvent::Show || event->type() == QEvent::Move ||
        event->type() == QEvent::Resize)
        if (auto* sibling = qobject_cast<QWidget*>(watched);
            sibling && sibling != parentWidget() && sibling->windowHandle())
            if (QWidget* nativeParent = sibling->nativeParentWidget())
                sibling->windowHandle()->setGeometry(
                    QRect(sibling->mapTo(nativeParent, QPoint()), sibling->size()));
    // Should Qt have made the parent give native windows to its children
    // after all, none of them makes the parent native in turn.
    if (watched == parentWidget() && event->type() == QEvent::ChildAdded)
        if (auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child()))
            child->setAttribute(Qt::WA_DontCreateNativeAncestors);
    if (watched == parentWidget() && event->type() == QEvent::ChildPolished) {
        auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child());
        // Being shown: Qt makes its window as it shows it.
        if (child && child != this && !child->isWindow()) makeSiblingNative(*child, false);
    }
    return GlRenderSurface::eventFilter(watched, event);
}

void GlLayerSurface::makeSiblingNative(QWidget& sibling, bool createNow) {
    // Another surface (the one that replaces this) looks after its own; a
    // widget native for reasons of its own stays as it is.
    const int above = sibling.property(kLayerSurfacesAbove).toInt();
    if (qobject_cast<RenderSurface*>(&sibling) ||
        std::find(madeNative_.begin(), madeNative_.end(), &sibling) != madeNative_.end() ||
        (above == 0 && sibling.testAttribute(Qt::WA_NativeWindow)))
        return;
    if (above == 0) setNativeAlone(sibling, true, createNow);
    sibling.setProperty(kLayerSurfacesAbove, above + 1);
    sibling.installEventFilter(this);
    madeNative_.emplace_back(&sibling);
    if (QWidget* nativeParent = sibling.nativeParentWidget();
        nativeParent && sibling.windowHandle())
        sibling.windowHandle()->setGeometry(
            QRect(sibling.mapTo(nativeParent, QPoint()), sibling.size()));
}

void GlLayerSurface::releaseSiblings() {
    for (const QPointer<QWidget>& sibling : std::exchange(madeNative_, {})) {
        if (!sibling) continue;
        sibling->removeEventFilter(this);
        const int above = sibling->property(kLayerSurfacesAbove).toInt() - 1;
        sibling->setProperty(kLayerSurfacesAbove, above > 0 ? QVariant(above) : QVariant());
        // One that moved elsewhere is its new parent's business.
        if (above <= 0 && sibling->parentWidget() == parentWidget())
            NativeWindowRelease::release(*sibling);
    }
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
        makeSiblingNative(*sibling, true);
        // Children come in stacking order, bottom first: raising those
        // above the surface in turn keeps their order.
        if (above && sibling->isVisible()) sibling->raise();
    }
}

void GlLayerSurface::publishGeometry() {
    const double ratio = window_->devicePixelRatio();
    const QSize points = window_->size();
    GlLayerRenderSurface::Published published;
    published.window = window_;
    published.exposed = window_->isExposed();
    published.geometry = drawableGeometry(QRectF(rect()), points, ratio);
    published.windowPixels = QSize(static_cast<int>(std::lround(points.width() * ratio)),
                                   static_cast<int>(std::lround(points.height() * ratio)));
    renderSurface_->publish(published);
}

}  // namespace tervix
