// The part of a frame that turns the prepared snapshot into draw calls on a
// drawable: the record layers of the terminal, or a test pattern. Called
// with the drawable's context current, on the thread that renders.
#pragma once

#include "tervix/core/frame/frame_renderer.h"
#include "tervix/gpu/gl/gpu_buffer_pool.h"
#include "tervix/gpu/gl/gpu_drawable_surface.h"

namespace tervix {

struct GpuEncodeInputs {
    const PreparedSnapshot& prepared;
    const GpuDrawableFrame& frame;
    GpuBufferPool& pool;
    // The caret's blink phase for this frame.
    bool cursorBlinkOn = true;
};

class GpuFrameEncoder {
  public:
    virtual ~GpuFrameEncoder() = default;
    // False when nothing could be encoded (the analogue of a missing command
    // buffer); the frame is then discarded.
    virtual bool encode(const GpuEncodeInputs& inputs) = 0;
    // What the frame builds counted since the last call (zero unless the
    // profiling statistics are on); the renderer adds it to its totals.
    virtual GpuProfileCounters takeProfileCounters() { return {}; }
};

}  // namespace tervix
