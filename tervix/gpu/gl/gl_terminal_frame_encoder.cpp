/*
 * Draws a prepared snapshot by passing it through a frame builder and the backend that the builder
 * was made on. encode points the backend at the frame's framebuffer and pool, has the builder turn
 * the snapshot into draw data, sets that data's size and has it drawn. The builder and backend
 * persist between frames, while the target is set and cleared within each encode.
 */
#include "tervix/gpu/gl/gl_terminal_frame_encoder.h"

#include <algorithm>
#include <utility>

#include "tervix/core/frame/terminal_snapshot.h"
#include "tervix/gpu/gl/gl_context.h"
#include "tervix/gpu/gpu_profiling.h"
#include "tervix/view/renderer/gpu_error.h"

namespace tervix {

Result<std::unique_ptr<GlTerminalFrameEncoder>> GlTerminalFrameEncoder::create(
    std::shared_ptr<GpuBufferFactory> buffers, std::shared_ptr<GlObjectGraveyard> graveyard) {
    Result<std::unique_ptr<GlGpuBackend>> backend =
        GlGpuBackend::create(std::move(buffers), std::move(graveyard));
    if (!backend) return backend.error();
    std::unique_ptr<gpu::GpuFrameBuilder> builder =
        gpu::GpuFrameBuilder::create(**backend, glyphOptions((*backend)->maxTextureSize()));
    if (!builder) return GpuError{GpuErrorKind::atlasUnavailable, {}}.toError();
    return std::unique_ptr<GlTerminalFrameEncoder>(
        new GlTerminalFrameEncoder(std::move(*backend), std::move(builder)));
}

gpu::GlyphEntriesOptions GlTerminalFrameEncoder::glyphOptions(int maxTextureSize) {
    // With a largest side of 8192 the test is false, and each of the three sizes below is then
    // lowered to 8192 if it is greater.
    gpu::GlyphEntriesOptions options = gpu::GlyphEntriesOptions::forDevice(maxTextureSize >= 16384);
    // Atlases grow no larger than the device's textures.
    options.grayscaleMaxSize = std::min(options.grayscaleMaxSize, maxTextureSize);
    options.colorMaxSize = std::min(options.colorMaxSize, maxTextureSize);
    options.atlasSize = std::min(options.atlasSize, maxTextureSize);
    return options;
}

GlTerminalFrameEncoder::~GlTerminalFrameEncoder() = default;

bool GlTerminalFrameEncoder::encode(const GpuEncodeInputs& inputs) {
    // Checked before anything is touched, since the snapshot is dereferenced for the build below.
    if (!currentGlFunctions() || !inputs.prepared.snapshot) return false;
    {
        // The drawable's framebuffer is what a render pass would target.
        const gpu::RendererSignpost signpost("Metal.RenderPass");
        // The signpost lives to the end of this block, so it spans setting the target and not the
        // build or the drawing.
        backend_->setTarget(inputs.frame.framebuffer, &inputs.pool);
    }
    gpu::DrawData data =
        builder_->build(*inputs.prepared.snapshot, inputs.prepared.context, inputs.cursorBlinkOn);
    // The viewport is the drawable, whatever size the view had when the
    // snapshot was taken.
    data.width = inputs.frame.geometry.drawableSize.width();
    data.height = inputs.frame.geometry.drawableSize.height();
    builder_->encode(data);
    // The framebuffer and the pool belong to this frame's inputs, so the backend is not left
    // pointing at them.
    backend_->setTarget(0, nullptr);
    return true;
}

GpuProfileCounters GlTerminalFrameEncoder::takeProfileCounters() {
    // The counters are swapped for fresh ones, so a call reports what was counted since the one
    // before.
    return std::exchange(builder_->glyphs().counters, GpuProfileCounters{});
}

}  // namespace tervix
