/*
 * Moves buffers between two maps under one lock: retained batches wait in pending by id, and
 * completion files their buffers in available by length, where take finds them. A buffer taken out
 * is in neither map until it is retained again.
 */
#include "tervix/gpu/gl/gpu_buffer_recycler.h"

namespace tervix {

std::shared_ptr<GpuBuffer> GpuBufferRecycler::take(std::size_t length) {
    return state_.withLock([&](State& s) -> std::shared_ptr<GpuBuffer> {
        auto found = s.available.find(length);
        if (found == s.available.end() || found->second.empty()) return nullptr;
        // Moving it out and popping the slot leaves no reference behind, so the same buffer can't
        // be handed out twice.
        std::shared_ptr<GpuBuffer> buffer = std::move(found->second.back());
        found->second.pop_back();
        return buffer;
    });
}

std::optional<std::uint64_t> GpuBufferRecycler::retainUntilCompletion(
    std::vector<std::shared_ptr<GpuBuffer>> buffers) {
    if (buffers.empty()) return std::nullopt;
    return state_.withLock([&](State& s) {
        const std::uint64_t id = s.nextBatchId++;
        s.pending.emplace(id, std::move(buffers));
        return id;
    });
}

void GpuBufferRecycler::complete(std::uint64_t batchId) {
    // Released buffers die after the lock is given back: releasing one may
    // reach the GPU backend.
    std::vector<std::shared_ptr<GpuBuffer>> released;
    state_.withLock([&](State& s) {
        auto found = s.pending.find(batchId);
        if (found == s.pending.end()) return;
        for (std::shared_ptr<GpuBuffer>& buffer : found->second) {
            auto& idle = s.available[buffer->length()];
            // With four idle buffers of a length already kept, a batch returning two more of it
            // adds both to released.
            if (idle.size() >= maxBuffersPerSize)
                released.push_back(std::move(buffer));
            else
                idle.push_back(std::move(buffer));
        }
        // Erasing the batch makes a second completion with the same id a no-op.
        s.pending.erase(found);
    });
}

std::size_t GpuBufferRecycler::idleCount(std::size_t length) const {
    return state_.withLock([&](const State& s) -> std::size_t {
        const auto found = s.available.find(length);
        return found == s.available.end() ? 0 : found->second.size();
    });
}

std::size_t GpuBufferRecycler::pendingBatchCount() const {
    return state_.withLock([](const State& s) { return s.pending.size(); });
}

}  // namespace tervix
