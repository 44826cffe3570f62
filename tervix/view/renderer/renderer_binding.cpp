/*
 * Keeps a GPU renderer, its surface and, for a layer surface, a render loop in step with a
 * terminal view. A renderer is first accepted by the render owner, then its surface is wired and
 * laid into the view, and then the loop starts. Taking it down outside a rebind runs the other
 * way: the loop stops before the owner gives the renderer up, and the surface goes last. The owner
 * may refuse while a frame is in flight, so each path has an answer for a busy renderer. Frames go
 * to the loop when one runs and are otherwise drawn from the main thread.
 */
#include "tervix/view/renderer/renderer_binding.h"

#include <QtGlobal>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "tervix/core/frame/terminal_render_owner.h"
#include "tervix/view/renderer/gpu_error.h"

namespace tervix {

namespace {

Error deviceUnavailable() {
    return GpuError{GpuErrorKind::deviceUnavailable, {}}.toError();
}

// The owner could not replace or remove a renderer whose frame stayed in flight.
Error rendererBusy() {
    return GpuError{GpuErrorKind::rendererBusy, {}}.toError();
}

}  // namespace

RendererBinding::RendererBinding(RendererBindingHost& host)
    : host_(host), layerSurfaceSetting_(defaultUsesLayerSurface()) {}

// Only the loop is stopped here, as its callback holds a bare pointer to the owner. An inserted
// surface is a child of the view's widget and is deleted with it.
RendererBinding::~RendererBinding() { invalidateRenderLoop(); }

// The static is set on the first call, so later changes to the environment have no effect.
bool RendererBinding::defaultUsesLayerSurface() {
    static const bool layer = layerSurfaceFromEnvironment(std::getenv("TERVIX_METAL_LAYER"));
    return layer;
}

// Only the exact text "0" counts as off: null gives false, while "00" and "no" both give true.
bool RendererBinding::layerSurfaceFromEnvironment(const char* value) {
    return value && std::strcmp(value, "0") != 0;
}

// ---- Switching ----

Result<void> RendererBinding::setUseGpu(bool on) {
    if (on == useGpu_) return {};
    if (on) {
        // The flag changes only after the build succeeded, so a failed switch leaves the view
        // painting for itself.
        if (Result<void> built = updateRenderer(true); !built) return built;
        useGpu_ = true;
        return {};
    }
    if (Result<void> removed = removeRenderer(); !removed) return removed;
    useGpu_ = false;
    return {};
}

// Stops the loop first, so that its thread starts no new frame while the owner lets the renderer
// go. When the owner refuses, surface and renderer stay as they were.
Result<void> RendererBinding::removeRenderer() {
    invalidateRenderLoop();
    if (!host_.bindingRenderOwner().removeGpuRenderer()) {
        // The renderer still installed keeps a loop to draw with.
        startRenderLoopIfNeeded();
        return rendererBusy();
    }
    renderer_.reset();
    detachUi();
    return {};
}

Result<void> RendererBinding::updateRenderer(bool enabled) {
    if (!enabled) return removeRenderer();
    // A bound surface is kept as it is; building another goes through removal or a rebind.
    if (surface_) return {};
    std::shared_ptr<GpuDevice> device = deviceProvider_ ? deviceProvider_() : nullptr;
    if (!device) return deviceUnavailable();
    QWidget& view = host_.bindingWidget();
    // Until release below, the unique_ptr owns the surface, so each early return deletes it.
    std::unique_ptr<RenderSurface> surface =
        device->makeSurface(layerSurfaceSetting_ ? RenderSurfaceKind::layer : RenderSurfaceKind::widget,
                            view.rect(), contentsScale(), host_.bindingBackgroundOpaque());
    if (!surface) return deviceUnavailable();
    Result<std::shared_ptr<GpuFrameRenderer>> renderer = device->makeRenderer(*surface);
    if (!renderer) return renderer.error();
    (*renderer)->setRedrawCallback(host_.frameRequester());
    // Nothing is installed here: switching on twice is caught above.
    if (!host_.bindingRenderOwner().replaceGpuRenderer(*renderer, surface->needsExternalDrawCall()))
        return rendererBusy();
    // The members are set only after the owner took the renderer, so an error return leaves them
    // unchanged.
    device_ = std::move(device);
    renderer_ = std::move(*renderer);
    RenderSurface* bound = surface.release();
    bindSurface(*bound);
    insertSurface(*bound);
    // From here the view's widget owns the surface as its Qt parent; the QPointer turns null if
    // the widget deletes it.
    surface_ = bound;
    boundWindow_ = view.window();
    startRenderLoopIfNeeded();
    host_.bindingBackgroundChanged();
    bound->requestDisplay();
    return {};
}

Result<void> RendererBinding::setUsesLayerSurface(bool on) {
    if (on == layerSurfaceSetting_) return {};
    // Stored even while the GPU is off, for the next time it is switched on.
    layerSurfaceSetting_ = on;
    if (!useGpu_) return {};
    if (Result<void> removed = updateRenderer(false); !removed) return removed;
    return updateRenderer(true);
}

double RendererBinding::contentsScale() const {
    // The override wins over the host's scale, and neither goes below 1: an override of 0.5 gives
    // 1.0.
    return std::max(1.0, scaleOverride_.value_or(host_.bindingBackingScale()));
}

void RendererBinding::setScaleFactorOverride(std::optional<double> scale) {
    if (scale == scaleOverride_) return;
    scaleOverride_ = scale;
    if (!useGpu_) return;
    const double s = contentsScale();
    if (surface_) {
        surface_->setRenderContentsScale(s);
        const QSize size = host_.bindingWidget().size();
        // The drawable is sized in device pixels: a view of 800 by 600 at scale 2 gets 1600 by
        // 1200.
        surface_->setRenderDrawableSize(QSizeF(s * size.width(), s * size.height()));
    }
    host_.frameRequester()();
}

// ---- The surface in the view ----

void RendererBinding::bindSurface(RenderSurface& surface) {
    // A layer surface only asks for a frame here. Drawing happens through the render owner, so
    // onDraw stays unset.
    if (surface.kind() == RenderSurfaceKind::layer) {
        surface.onNeedsDisplay = host_.frameRequester();
        return;
    }
    // Drawn on the main thread when it needs display: with the snapshot the
    // frame tick handed the renderer, or, when Qt paints without one (the
    // surface just shown, exposed or resized), with the screen as it is now.
    TerminalRenderOwner* owner = &host_.bindingRenderOwner();
    RendererBindingHost* host = &host_;
    surface.onDraw = [owner, host] {
        if (!owner->hasPreparedGpuSnapshot()) {
            const std::optional<FrameViewState> viewState = host->captureBindingViewState();
            if (!viewState || !owner->refreshGpuSnapshot(*viewState)) return;
        }
        owner->renderGpuFrame();
    };
}

void RendererBinding::insertSurface(RenderSurface& surface) {
    QWidget& view = host_.bindingWidget();
    surface.setParent(&view);
    surface.setGeometry(view.rect());
    // stackUnder orders siblings only, so a caret that is missing or has another parent sends the
    // surface to the bottom instead.
    QWidget* caret = host_.bindingCaret();
    if (caret && caret->parentWidget() == &view)
        surface.stackUnder(caret);
    else
        surface.lower();
    surface.show();
    // The renderer draws the caret itself.
    if (caret) caret->hide();
    // Scroller, overlays and the find bar stay above the surface.
    for (QObject* child : view.children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (widget && widget != &surface && widget != caret && widget->isVisible()) widget->raise();
    }
}

void RendererBinding::releaseSurface(RenderSurface* surface) {
    if (!surface) return;
    // The callbacks go first, so that hiding or reparenting the surface cannot start another draw
    // through them.
    surface->onNeedsDisplay = nullptr;
    surface->onDraw = nullptr;
    surface->hide();
    surface->setParent(nullptr);
    delete surface;
}

void RendererBinding::detachUi() {
    // The slot is emptied before the surface is released, so coversView already answers false when
    // the host is called back below.
    RenderSurface* old = surface_;
    surface_ = nullptr;
    boundWindow_ = nullptr;
    releaseSurface(old);
    host_.bindingBackgroundChanged();
    host_.caretShownAgain();
    host_.bindingWidget().update();
    host_.frameRequester()();
}

// ---- The render loop ----

std::shared_ptr<RenderLoop> RendererBinding::renderLoop() {
    std::lock_guard guard(viewStateLock_);
    return renderLoopStorage_;
}

std::shared_ptr<RenderLoop> RendererBinding::takeRenderLoop() {
    std::lock_guard guard(viewStateLock_);
    // Taking the loop out in one step under the lock means that two callers never both get it.
    return std::exchange(renderLoopStorage_, nullptr);
}

bool RendererBinding::isUsingRenderLoop() {
    const std::shared_ptr<RenderLoop> loop = renderLoop();
    return loop && loop->isRunning();
}

void RendererBinding::invalidateRenderLoop() {
    // The lock is free again by now, so waiting for a frame in progress does not hold up readers
    // of the slot.
    if (const std::shared_ptr<RenderLoop> loop = takeRenderLoop()) loop->invalidate();
}

void RendererBinding::startRenderLoopIfNeeded() {
    // Does nothing for a widget surface, or when the setting asks for a layer but no surface is
    // bound.
    if (!layerSurfaceSetting_ || !surface_ || !surface_->needsExternalDrawCall()) return;
    TerminalRenderOwner* owner = &host_.bindingRenderOwner();
    auto sink = host_.mainEffectsSink();
    // The owner outlives the loop: the view invalidates the loop (waiting
    // for a frame in progress) before it lets the owner go.
    auto loop = std::make_shared<RenderLoop>([owner, sink] {
        if (std::optional<MainFrameEffects> effects = owner->renderPublishedFrame())
            sink(std::move(*effects));
    });
    std::shared_ptr<RenderLoop> replaced;
    {
        std::lock_guard guard(viewStateLock_);
        replaced = std::exchange(renderLoopStorage_, loop);
    }
    // The old loop is stopped before the new one starts, so the two never draw at the same time.
    // This happens even when a loop was already running.
    if (replaced) replaced->invalidate();
    loop->start();
}

bool RendererBinding::handFrameToRenderLoop(const FrameViewState& viewState) {
    const std::shared_ptr<RenderLoop> loop = renderLoop();
    if (!loop || !loop->isRunning()) return false;
    // The view state is published before the signal, so the woken loop finds it in the mailbox.
    host_.bindingRenderOwner().mailbox().publishViewState(viewState);
    // The slot is read again because another loop may have taken it since, and that one has to be
    // woken.
    if (const std::shared_ptr<RenderLoop> current = renderLoop()) current->signal();
    return true;
}

void RendererBinding::displayPreparedFrame() {
    if (!surface_) return;
    if (surface_->needsExternalDrawCall())
        host_.bindingRenderOwner().renderGpuFrame();
    else
        surface_->requestDisplay();
}

// Runs the body under the loop's frame lock when a loop is running, else directly. The local
// shared_ptr keeps the loop, and so its lock, alive until the body is done, whatever happens to
// the slot.
template <typename Body>
void RendererBinding::outsideRenderThreadFrame(Body&& body) {
    // Not inside a frame of the render thread.
    const std::shared_ptr<RenderLoop> loop = renderLoop();
    if (loop && loop->isRunning()) {
        std::lock_guard frame(loop->frameLock());
        body();
    } else {
        body();
    }
}

void RendererBinding::drawOneFrame(RenderSurface& surface) {
    const std::optional<FrameViewState> viewState = host_.captureBindingViewState();
    if (!viewState) return;
    TerminalRenderOwner& owner = host_.bindingRenderOwner();
    if (!owner.refreshGpuSnapshot(*viewState)) return;
    (void)surface;
    owner.renderGpuFrame();
    // Dropped after the draw, so a later paint through onDraw finds no prepared snapshot and takes
    // the screen as it is then.
    owner.discardPreparedGpuSnapshot();
}

void RendererBinding::drawGpuFrameNow() {
    if (!useGpu_ || !surface_ || !host_.bindingRenderOwner().hasGpuRenderer()) return;
    // A surface drawn by the render loop draws on its thread: its context
    // belongs there and cannot be made current on this one.
    if (surface_->needsExternalDrawCall() && isUsingRenderLoop()) {
        // The frame is only handed over, so it may not be drawn yet when this returns.
        if (const std::optional<FrameViewState> viewState = host_.captureBindingViewState())
            handFrameToRenderLoop(*viewState);
        return;
    }
    outsideRenderThreadFrame([&] {
        if (surface_) drawOneFrame(*surface_);
    });
}

void RendererBinding::resetCursorBlink() {
    if (renderer_) renderer_->resetCursorBlink();
}

void RendererBinding::viewResized() {
    if (surface_) surface_->setGeometry(host_.bindingWidget().rect());
}

// ---- Windows ----

void RendererBinding::windowChanged(QWidget* window) {
    // Leaving a window without entering another changes nothing; the surface and its loop wait for
    // the next window.
    if (!useGpu_ || !window) return;
    if (window != boundWindow_) {
        outsideRenderThreadFrame([&] { rebindLocked(window); });
        // An empty slot here means the rebind fell back to painting. The loop is stopped only now,
        // after the frame lock was let go, because stopping waits for a frame in progress.
        if (!surface_) invalidateRenderLoop();
    }
    startRenderLoopIfNeeded();
}

// Builds the new surface and renderer completely while the old pair stays bound, and swaps them at
// the end. The caller holds the frame lock if a loop is running.
void RendererBinding::rebindLocked(QWidget* window) {
    if (!useGpu_ || !surface_) return;
    std::shared_ptr<GpuDevice> device = device_ ? device_ : (deviceProvider_ ? deviceProvider_() : nullptr);
    if (!device) {
        fallBackAfterRebindFailure(deviceUnavailable());
        return;
    }
    // The kind comes from the surface being replaced, not from the setting.
    std::unique_ptr<RenderSurface> fresh =
        device->makeSurface(surface_->kind(), surface_->geometry(), contentsScale(),
                            host_.bindingBackgroundOpaque());
    if (!fresh) {
        fallBackAfterRebindFailure(deviceUnavailable());
        return;
    }
    Result<std::shared_ptr<GpuFrameRenderer>> renderer = device->makeRenderer(*fresh);
    if (!renderer) {
        fallBackAfterRebindFailure(renderer.error());
        return;
    }
    (*renderer)->setRedrawCallback(host_.frameRequester());
    if (!host_.bindingRenderOwner().replaceGpuRenderer(*renderer, fresh->needsExternalDrawCall())) {
        // boundWindow_ keeps its old value, so the next call of windowChanged with this window
        // tries again.
        qWarning("Tervix: kept the current GPU surface: %s", rendererBusy().message.c_str());
        return;
    }
    RenderSurface* bound = fresh.release();
    bindSurface(*bound);
    insertSurface(*bound);
    // The new surface is drawn once before the old one is taken away below.
    drawOneFrame(*bound);
    bound->requestDisplay();
    RenderSurface* old = surface_;
    surface_ = bound;
    renderer_ = std::move(*renderer);
    device_ = std::move(device);
    boundWindow_ = window;
    releaseSurface(old);
}

void RendererBinding::fallBackAfterRebindFailure(const Error& error) {
    // A busy renderer stays installed with its surface, and useGpu_ stays on. Otherwise the view
    // goes back to painting, and the error ends in the log, since windowChanged returns nothing.
    if (!host_.bindingRenderOwner().removeGpuRenderer()) {
        qWarning("Tervix: GPU renderer rebind failed: %s %s", error.message.c_str(),
                 rendererBusy().message.c_str());
        return;
    }
    qWarning("Tervix: GPU renderer rebind failed; falling back to painting: %s",
             error.message.c_str());
    RenderSurface* old = surface_;
    surface_ = nullptr;
    boundWindow_ = nullptr;
    renderer_.reset();
    releaseSurface(old);
    useGpu_ = false;
    host_.caretShownAgain();
    host_.bindingWidget().update();
    host_.frameRequester()();
}

// On false the GPU state is kept, so the call can be repeated. Unlike removeRenderer, it does not
// start the loop again.
bool RendererBinding::shutdown() {
    invalidateRenderLoop();
    if (!useGpu_) return true;
    if (!host_.bindingRenderOwner().removeGpuRenderer()) return false;
    renderer_.reset();
    detachUi();
    useGpu_ = false;
    return true;
}

}  // namespace tervix
