// A frame encoder that draws a fixed test pattern over the frame's
// background colour with a trivial GLSL 330 program: three coloured bars
// and a translucent triangle, uploaded through the buffer pool. It proves
// a surface, its context, the pool and the read-back before the terminal's
// own records are drawn, and gives the surface self-test a picture that is
// not blank.
#pragma once

#include <memory>

#include "support/result.h"
#include "tervix/gpu/gl/gpu_frame_encoder.h"

namespace tervix {

class GlObjectGraveyard;

class GlTestPatternEncoder final : public GpuFrameEncoder {
  public:
    // With a context of the share group current. The program goes to the
    // graveyard when the encoder is destroyed.
    static Result<std::unique_ptr<GpuFrameEncoder>> create(
        const std::shared_ptr<GlObjectGraveyard>& graveyard);
    ~GlTestPatternEncoder() override;
    bool encode(const GpuEncodeInputs& inputs) override;

    struct Vertex {
        float x, y;
        float r, g, b, a;
    };

  private:
    GlTestPatternEncoder(unsigned program, int viewportLocation,
                         std::shared_ptr<GlObjectGraveyard> graveyard)
        : program_(program),
          viewportLocation_(viewportLocation),
          graveyard_(std::move(graveyard)) {}
    unsigned program_;
    int viewportLocation_;
    std::shared_ptr<GlObjectGraveyard> graveyard_;
};

}  // namespace tervix
