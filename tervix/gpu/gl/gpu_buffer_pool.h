// The GPU buffers of one renderer. Per-frame records (the caret, a whole
// frame in the aggregated mode, image quads) go into pooled buffers of
// power-of-two lengths from 4096 bytes, which the recycler takes back when
// the frame completes; per-row records kept with a cached row go into
// buffers of exact size that are never pooled.
//
// Rendering thread only, but for the recycler, which completion reaches.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <type_traits>
#include <vector>

#include "tervix/gpu/gl/gpu_buffer.h"
#include "tervix/gpu/gl/gpu_buffer_recycler.h"

namespace tervix {

// A buffer kept with a cached row and the number of records in it.
struct GpuStaticBuffer {
    std::shared_ptr<GpuBuffer> buffer;
    std::size_t count = 0;
};

class GpuBufferPool {
  public:
    static constexpr std::size_t alignment = 256;
    static constexpr std::size_t smallestBucket = 4096;

    explicit GpuBufferPool(GpuBufferFactory& factory) : factory_(factory) {}

    // The pooled length serving `length` bytes.
    static std::size_t bucketSize(std::size_t length);

    // Drops the pool's hold on the last frame's buffers; their batch keeps
    // them alive for the GPU.
    void beginFrame() { frameBuffers_.clear(); }

    // A pooled buffer holding a copy of the records; null for none or when
    // the device refuses (the caller skips that draw).
    template <typename Record>
    std::shared_ptr<GpuBuffer> make(std::span<const Record> records) {
        static_assert(std::is_trivially_copyable_v<Record>);
        return makeBytes(records.data(), records.size_bytes());
    }
    std::shared_ptr<GpuBuffer> makeBytes(const void* bytes, std::size_t length);

    // At commit: the frame's buffers wait for the frame's completion under
    // the returned batch; none when the frame uploaded nothing (and then no
    // completion step is needed for the pool).
    std::optional<std::uint64_t> commitFrame();

    // Exact-size, never pooled; (null, 0) for none or when refused.
    template <typename Record>
    GpuStaticBuffer makeStaticBuffer(std::span<const Record> records) {
        static_assert(std::is_trivially_copyable_v<Record>);
        if (records.empty()) return {};
        std::shared_ptr<GpuBuffer> buffer = factory_.makeBuffer(records.size_bytes());
        if (!buffer) return {};
        buffer->write(records.data(), records.size_bytes());
        return {std::move(buffer), records.size()};
    }

    GpuBufferRecycler& recycler() { return recycler_; }
    std::size_t frameBufferCount() const { return frameBuffers_.size(); }

  private:
    GpuBufferFactory& factory_;
    GpuBufferRecycler recycler_;
    std::vector<std::shared_ptr<GpuBuffer>> frameBuffers_;
};

}  // namespace tervix
