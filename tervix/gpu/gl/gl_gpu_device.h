// The OpenGL device a terminal view binds its GPU renderer to: it makes
// the two kinds of surface and a renderer for each, and owns what all of
// its renderers share: a main-thread context for polling fences and for
// building programs, the fence poller, the buffer factory and the graveyard
// of GL objects.
//
// Main thread. Needs Qt::AA_ShareOpenGLContexts, set before the application
// object is made: surfaces, render threads and the poller share objects.
#pragma once

#include <QOffscreenSurface>
#include <QOpenGLContext>

#include <functional>
#include <memory>

#include "support/result.h"
#include "tervix/gpu/gl/gl_buffer.h"
#include "tervix/gpu/gl/gl_object_graveyard.h"
#include "tervix/gpu/gl/gpu_fence_poller.h"
#include "tervix/gpu/gl/gpu_frame_encoder.h"
#include "tervix/view/renderer/render_surface.h"

namespace tervix {

class GlGpuDevice final : public GpuDevice {
  public:
    // Called with the device's context current; makes one renderer's encoder.
    using EncoderFactory = std::function<Result<std::unique_ptr<GpuFrameEncoder>>()>;
    // The same, handed the device's graveyard, where the GL objects the
    // encoder owns go when it is destroyed (a renderer may be destroyed where
    // no context is current).
    using GraveyardEncoderFactory = std::function<Result<std::unique_ptr<GpuFrameEncoder>>(
        const std::shared_ptr<GlObjectGraveyard>&)>;

    // The terminal's frame encoder (GlTerminalFrameEncoder) unless another
    // is given.
    static Result<std::shared_ptr<GlGpuDevice>> create(EncoderFactory encoders = nullptr);
    static Result<std::shared_ptr<GlGpuDevice>> create(GraveyardEncoderFactory encoders);
    ~GlGpuDevice() override;

    // None where the platform cannot show an OpenGL surface (Qt's offscreen
    // platform, for one, makes contexts but shows no OpenGL surface).
    std::unique_ptr<RenderSurface> makeSurface(RenderSurfaceKind kind, const QRect& frame,
                                               double contentsScale, bool opaque) override;
    Result<std::shared_ptr<GpuFrameRenderer>> makeRenderer(RenderSurface& surface) override;

    // The largest texture side, for the glyph atlases.
    int maxTextureSize() const { return maxTextureSize_; }
    // Bytes written to GPU buffers since the last reset.
    std::size_t bytesUploaded() const { return buffers_->bytesUploaded(); }
    std::shared_ptr<GpuFencePoller> fencePoller() const { return poller_; }
    std::shared_ptr<GlObjectGraveyard> graveyard() const { return graveyard_; }
    std::shared_ptr<GlBufferFactory> bufferFactory() const { return buffers_; }

    // Runs body with the device's context current on the main thread.
    bool withContext(const std::function<void()>& body);

  private:
    GlGpuDevice() = default;

    GraveyardEncoderFactory encoders_;
    // Shared with the poller's hooks, which may outlive the device.
    std::shared_ptr<QOffscreenSurface> offscreen_;
    std::shared_ptr<QOpenGLContext> context_;
    std::shared_ptr<GlObjectGraveyard> graveyard_;
    std::shared_ptr<GlBufferFactory> buffers_;
    std::shared_ptr<GpuFencePoller> poller_;
    int maxTextureSize_ = 0;
};

}  // namespace tervix
