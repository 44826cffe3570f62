// A GL fence sync placed after a frame's commands and flushed, so that any
// context of the share group can ask whether the GPU has passed it.
#pragma once

#include <memory>

#include "tervix/gpu/gl/gl_object_graveyard.h"
#include "tervix/gpu/gl/gpu_fence_poller.h"

namespace tervix {

class GlFence final : public GpuFence {
  public:
    // With the frame's context current: places and flushes the fence; null
    // when none could be made.
    static std::unique_ptr<GlFence> place(std::shared_ptr<GlObjectGraveyard> graveyard);
    ~GlFence() override;
    // Asks with a zero timeout, with some context of the group current.
    bool signaled() override;

  private:
    GlFence(__GLsync* sync, std::shared_ptr<GlObjectGraveyard> graveyard)
        : sync_(sync), graveyard_(std::move(graveyard)) {}
    __GLsync* sync_;
    std::shared_ptr<GlObjectGraveyard> graveyard_;
};

}  // namespace tervix
