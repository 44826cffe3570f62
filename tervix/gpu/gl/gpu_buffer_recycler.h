// Where the buffers of a frame come back to once the GPU has finished with
// them, to be handed out again by length. A buffer of a committed frame is
// never handed out before that frame completed, however many frames are in
// flight.
//
// The rendering thread takes and retains; completion runs on whatever thread
// polls the frame's fence. The state lock is a leaf: no GPU call is made and
// no buffer is released while it is held.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "tervix/core/threads/locked.h"
#include "tervix/gpu/gl/gpu_buffer.h"

namespace tervix {

class GpuBufferRecycler {
  public:
    // Idle buffers kept per length: bounds the memory a burst leaves behind.
    static constexpr std::size_t maxBuffersPerSize = 4;

    // An idle buffer of exactly that length, the last one returned first.
    std::shared_ptr<GpuBuffer> take(std::size_t length);
    // Holds the buffers until complete() with the id; none for an empty list.
    std::optional<std::uint64_t> retainUntilCompletion(
        std::vector<std::shared_ptr<GpuBuffer>> buffers);
    // An unknown id changes nothing.
    void complete(std::uint64_t batchId);

    std::size_t idleCount(std::size_t length) const;
    std::size_t pendingBatchCount() const;

  private:
    struct State {
        std::map<std::size_t, std::vector<std::shared_ptr<GpuBuffer>>> available;
        std::map<std::uint64_t, std::vector<std::shared_ptr<GpuBuffer>>> pending;
        std::uint64_t nextBatchId = 1;
    };
    Locked<State> state_;
};

}  // namespace tervix
