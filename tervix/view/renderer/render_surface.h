// What a terminal view needs of a GPU renderer and the surface it draws
// into. The view binds through these interfaces only; a renderer and its
// device come from the host (the view has none of its own), and tests bind
// fakes.
//
// Two kinds of surface: a layer surface is drawn from the view's render
// thread (it needs an explicit draw call after each prepared frame), a
// widget surface is drawn on the main thread whenever it needs display.
#pragma once

#include <QWidget>

#include <functional>
#include <memory>

#include "support/result.h"
#include "tervix/core/frame/frame_renderer.h"

namespace tervix {

class GpuFrameRenderer : public FrameRenderer {
  public:
    // Any thread: the renderer wants another frame (its own caret blink,
    // a finished upload). Set once, before the renderer is installed.
    virtual void setRedrawCallback(std::function<void()> callback) = 0;
    // After user input: the caret it draws is held solid and blinks anew.
    virtual void resetCursorBlink() = 0;
};

enum class RenderSurfaceKind : std::uint8_t { layer, widget };

class RenderSurface : public QWidget {
    Q_OBJECT

  public:
    using QWidget::QWidget;
    ~RenderSurface() override;

    virtual RenderSurfaceKind kind() const = 0;
    // True for a layer surface: the render thread asks the renderer to draw.
    virtual bool needsExternalDrawCall() const = 0;
    // A layer surface runs onNeedsDisplay; a widget surface schedules its
    // own paint, which draws through onDraw on the main thread.
    virtual void requestDisplay() = 0;
    virtual void setRenderContentsScale(double scale) = 0;
    virtual void setRenderDrawableSize(QSizeF size) = 0;

    std::function<void()> onNeedsDisplay;
    std::function<void()> onDraw;
};

// One GPU device: makes surfaces on it and renderers for them.
class GpuDevice {
  public:
    virtual ~GpuDevice() = default;
    // opaque: the view's background has no transparency.
    virtual std::unique_ptr<RenderSurface> makeSurface(RenderSurfaceKind kind, const QRect& frame,
                                                       double contentsScale, bool opaque) = 0;
    virtual Result<std::shared_ptr<GpuFrameRenderer>> makeRenderer(RenderSurface& surface) = 0;
};

// The device a view binds to when its GPU renderer is switched on; null
// (no device) unless the host installed a provider.
using GpuDeviceProvider = std::function<std::shared_ptr<GpuDevice>()>;

}  // namespace tervix
