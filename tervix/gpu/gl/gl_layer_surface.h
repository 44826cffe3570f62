// The layer surface: a native OpenGL window in a window container, drawn
// from the view's render thread through a context of that thread. The main
// thread publishes the geometry; the render thread reads it with the
// window, under one leaf lock held only to copy or replace them.
#pragma once

#include <QOpenGLContext>
#include <QPointer>
#include <QWindow>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "tervix/core/threads/locked.h"
#include "tervix/gpu/gl/gl_object_graveyard.h"
#include "tervix/gpu/gl/gl_render_surface.h"
#include "tervix/gpu/gl/gl_scaled_drawable.h"

namespace tervix {

class GlLayerWindow final : public QWindow {
    Q_OBJECT

  public:
    GlLayerWindow();
    // Main thread: exposure, size or pixel ratio changed.
    std::function<void()> onChanged;
    // Main thread: the native window is about to go (its parent's is being
    // made again); nothing may draw into it from here on.
    std::function<void()> onSurfaceLost;

  protected:
    bool event(QEvent* event) override;
    void exposeEvent(QExposeEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
};

// The drawable side, used on the render thread (or the main thread in the
// self-test). Its context is made on the first thread that draws.
class GlLayerRenderSurface final : public GpuDrawableSurface {
  public:
    struct Published {
        QWindow* window = nullptr;
        bool exposed = false;
        GpuSurfaceGeometry geometry;
        // The size of the window's own framebuffer.
        QSize windowPixels;
    };

    explicit GlLayerRenderSurface(std::shared_ptr<GlObjectGraveyard> graveyard)
        : graveyard_(graveyard), scaled_(std::move(graveyard)) {}
    ~GlLayerRenderSurface() override;

    void publish(const Published& published);
    // Publishes no window and returns once a frame drawing into the old
    // one (on another thread) has ended.
    void withdraw();
    Published published() const {
        return published_.withLock([](const Published& p) { return p; });
    }

    std::optional<GpuDrawableFrame> acquireDrawableFrame() override;
    QImage readDrawableFrame(const GpuDrawableFrame& frame) override;
    std::unique_ptr<GpuFence> presentDrawableFrame(const GpuDrawableFrame& frame) override;
    void discardDrawableFrame(const GpuDrawableFrame& frame) override;

  private:
    std::optional<GpuDrawableFrame> acquireHeld();

    Locked<Published> published_;
    std::shared_ptr<GlObjectGraveyard> graveyard_;
    // Only the drawing thread touches these, between acquire and present.
    std::unique_ptr<QOpenGLContext> context_;
    QWindow* drawingWindow_ = nullptr;
    GlScaledDrawable scaled_;
    QSize windowPixels_;
    // Held from a frame's acquire to its present or discard.
    std::mutex frameMutex_;
    std::unique_lock<std::mutex> frameHeld_{frameMutex_, std::defer_lock};
};

class GlLayerSurface final : public GlRenderSurface {
    Q_OBJECT

  public:
    GlLayerSurface(const QRect& frame, bool opaque, std::shared_ptr<GlObjectGraveyard> graveyard);
    ~GlLayerSurface() override;

    RenderSurfaceKind kind() const override { return RenderSurfaceKind::layer; }
    bool needsExternalDrawCall() const override { return true; }
    // Runs onNeedsDisplay when set; nothing else.
    void requestDisplay() override;
    std::shared_ptr<GpuDrawableSurface> drawableSurface() override { return renderSurface_; }
    GpuSurfaceGeometry publishedGeometry() const override {
        return renderSurface_->published().geometry;
    }
    GlLayerWindow& window() const { return *window_; }

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void drawableChanged() override { publishGeometry(); }
    double windowPixelRatio() const override { return window_->devicePixelRatio(); }

  private:
    void publishGeometry();
    // The window system stacks a native window over every widget of its
    // parent that is not native itself: the view's overlays (scroller, find
    // bar) become native so that they stay above the surface.
    void keepSiblingsAbove();
    void makeSiblingNative(QWidget& sibling, bool createNow);
    // The siblings made native go back to drawing in the window's backing
    // store when the surface leaves them.
    void releaseSiblings();
    void watchParent();
    // The top-level's window, made again when the first OpenGL widget
    // enters it, deletes the native windows inside it, ours too, and
    // leaves their widgets holding them. Ours are taken out before and
    // put back once it is made again.
    void watchTopWindow();
    void keepContainerOutOfInput();
    void keepNativeWindowsThroughTopWindow();
    void reattachAfterTopWindow();

    GlLayerWindow* window_;
    QWidget* container_;
    std::shared_ptr<GlLayerRenderSurface> renderSurface_;
    std::vector<QPointer<QWidget>> madeNative_;
    QPointer<QWindow> topWindow_;
    std::vector<QPointer<QWidget>> hiddenWithTopWindow_;
};

}  // namespace tervix
