// What the renderer draws into. A drawable is a framebuffer with the
// geometry it was made for; the surface makes its context current when it
// hands one out, and after the frame is encoded presents it behind a fence
// whose passing tells that the GPU is done with the frame.
//
// A layer surface hands out drawables on its render thread, a widget
// surface on the main thread.
#pragma once

#include <QImage>

#include <memory>
#include <optional>

#include "tervix/gpu/gl/gpu_fence_poller.h"
#include "tervix/gpu/gl/gpu_surface_geometry.h"

namespace tervix {

struct GpuDrawableFrame {
    // The GL framebuffer object to draw into.
    unsigned framebuffer = 0;
    GpuSurfaceGeometry geometry;
};

class GpuDrawableSurface {
  public:
    virtual ~GpuDrawableSurface() = default;
    // None: no context, a zero-sized or unexposed surface.
    virtual std::optional<GpuDrawableFrame> acquireDrawableFrame() = 0;
    // The frame's pixels as drawn, BGRA bytes, top row first (capture).
    virtual QImage readDrawableFrame(const GpuDrawableFrame& frame) = 0;
    // Presents the encoded frame; the fence its completion waits for, or
    // null when none could be made (the frame then counts as done).
    virtual std::unique_ptr<GpuFence> presentDrawableFrame(const GpuDrawableFrame& frame) = 0;
    // A frame acquired but not encoded.
    virtual void discardDrawableFrame(const GpuDrawableFrame& frame) = 0;
};

}  // namespace tervix
