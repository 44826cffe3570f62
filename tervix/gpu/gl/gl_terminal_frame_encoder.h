// The frame encoder that draws the terminal: the prepared snapshot becomes
// the frame's records through the renderer's own frame builder (glyph
// atlases, row cache), which the OpenGL backend draws into the drawable's
// framebuffer. Rows that did not change keep their buffers on the device,
// so an unchanged screen uploads only the caret.
//
// One per renderer, so its atlases and row cache are touched by one frame
// build at a time and need no locks; views do not share atlases.
#pragma once

#include <memory>

#include "support/result.h"
#include "tervix/gpu/frame_draw_data.h"
#include "tervix/gpu/gl/gl_gpu_backend.h"
#include "tervix/gpu/gl/gl_object_graveyard.h"
#include "tervix/gpu/gl/gpu_buffer.h"
#include "tervix/gpu/gl/gpu_frame_encoder.h"

namespace tervix {

class GlTerminalFrameEncoder final : public GpuFrameEncoder {
  public:
    // With a context of the share group current (the device's, when it
    // makes a renderer).
    static Result<std::unique_ptr<GlTerminalFrameEncoder>> create(
        std::shared_ptr<GpuBufferFactory> buffers, std::shared_ptr<GlObjectGraveyard> graveyard);
    ~GlTerminalFrameEncoder() override;

    // The glyph atlases a device of that largest texture side gets: side
    // 1024 and the recommended maxima (TERVIX_ATLAS_MAX), none beyond it.
    static gpu::GlyphEntriesOptions glyphOptions(int maxTextureSize);

    // False without a current 3.3 context or a snapshot.
    bool encode(const GpuEncodeInputs& inputs) override;
    GpuProfileCounters takeProfileCounters() override;

    GlGpuBackend& backend() { return *backend_; }
    gpu::GpuFrameBuilder& builder() { return *builder_; }

  private:
    GlTerminalFrameEncoder(std::unique_ptr<GlGpuBackend> backend,
                           std::unique_ptr<gpu::GpuFrameBuilder> builder)
        : backend_(std::move(backend)), builder_(std::move(builder)) {}

    // The builder's atlases and rows live in the backend: it goes first.
    std::unique_ptr<GlGpuBackend> backend_;
    std::unique_ptr<gpu::GpuFrameBuilder> builder_;
};

}  // namespace tervix
