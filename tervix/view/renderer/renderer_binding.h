// How a terminal view binds and unbinds a GPU renderer: switching it on and
// off, building the surface and laying it under the caret, the render loop
// that drives a layer surface, rebinding when the view moves to another
// window (with a fall back to painting when that fails), the scale
// override, and drawing one frame at once. Off, the view paints every frame
// itself; nothing here exists.
//
// Main thread, except the render loop's callback. `viewStateLock` guards
// the render loop slot (the frame tick reads it); it is held only to copy
// or swap the slot.
#pragma once

#include <QPointer>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "support/result.h"
#include "tervix/core/frame/prepared_frame.h"
#include "tervix/core/frame/render_loop.h"
#include "tervix/view/renderer/render_surface.h"

namespace tervix {

class TerminalRenderOwner;

// What the binding needs of its view.
class RendererBindingHost {
  public:
    virtual ~RendererBindingHost() = default;
    virtual QWidget& bindingWidget() = 0;
    virtual TerminalRenderOwner& bindingRenderOwner() = 0;
    // Publishes a frame request; any thread.
    virtual std::function<void()> frameRequester() = 0;
    // Applies a render-thread frame's effects on a later main-thread turn
    // while the view lives; any thread.
    virtual std::function<void(MainFrameEffects)> mainEffectsSink() = 0;
    // None without a terminal.
    virtual std::optional<FrameViewState> captureBindingViewState() = 0;
    // The caret widget; the GPU renderer draws the caret itself.
    virtual QWidget* bindingCaret() = 0;
    virtual void caretShownAgain() = 0;
    virtual double bindingBackingScale() = 0;
    virtual bool bindingBackgroundOpaque() = 0;
    virtual void bindingBackgroundChanged() = 0;
};

class RendererBinding {
  public:
    explicit RendererBinding(RendererBindingHost& host);
    ~RendererBinding();

    void setDeviceProvider(GpuDeviceProvider provider) { deviceProvider_ = std::move(provider); }

    bool isUsingGpuRenderer() const { return useGpu_; }
    Result<void> setUseGpu(bool on);
    bool usesLayerSurface() const { return layerSurfaceSetting_; }
    // Rebuilds the surface while on; passes errors on.
    Result<void> setUsesLayerSurface(bool on);
    std::optional<double> scaleFactorOverride() const { return scaleOverride_; }
    void setScaleFactorOverride(std::optional<double> scale);

    bool isUsingRenderLoop();
    void startRenderLoopIfNeeded();
    void invalidateRenderLoop();
    // The render loop, when one is running, gets the view state and the
    // frame: true when it took the frame.
    bool handFrameToRenderLoop(const FrameViewState& viewState);
    // A frame prepared on the main thread with a renderer installed.
    void displayPreparedFrame();
    void drawGpuFrameNow();
    // The view is in (another) window.
    void windowChanged(QWidget* window);
    // The surface covers the view at every size.
    void viewResized();
    // The view's shutdown: false while the renderer stays busy.
    bool shutdown();
    // After user input.
    void resetCursorBlink();

    RenderSurface* surface() const { return surface_; }
    // The surface covers the view: the view paints nothing itself.
    bool coversView() const { return surface_ != nullptr; }
    std::shared_ptr<RenderLoop> renderLoop();

    // Read once per process from TERVIX_METAL_LAYER.
    static bool defaultUsesLayerSurface();
    // The rule it reads by: unset, the widget surface (a layer surface's
    // native window was seen to leave a stale overlay under X11); set,
    // anything but "0" asks for a layer surface.
    static bool layerSurfaceFromEnvironment(const char* value);

  private:
    Result<void> updateRenderer(bool enabled);
    Result<void> removeRenderer();
    double contentsScale() const;
    void bindSurface(RenderSurface& surface);
    void insertSurface(RenderSurface& surface);
    void detachUi();
    void releaseSurface(RenderSurface* surface);
    void drawOneFrame(RenderSurface& surface);
    void rebindLocked(QWidget* window);
    void fallBackAfterRebindFailure(const Error& error);
    std::shared_ptr<RenderLoop> takeRenderLoop();
    template <typename Body>
    void outsideRenderThreadFrame(Body&& body);

    RendererBindingHost& host_;
    GpuDeviceProvider deviceProvider_;
    std::shared_ptr<GpuDevice> device_;
    bool useGpu_ = false;
    bool layerSurfaceSetting_;
    std::optional<double> scaleOverride_;
    QPointer<RenderSurface> surface_;
    std::shared_ptr<GpuFrameRenderer> renderer_;
    QPointer<QWidget> boundWindow_;
    std::mutex viewStateLock_;
    std::shared_ptr<RenderLoop> renderLoopStorage_;
};

}  // namespace tervix
