/*
 * Serves a frame's uploads from recycled buffers, asking the factory only when none of the right
 * length is idle, and hands them to the recycler as one batch at commit.
 */
#include "tervix/gpu/gl/gpu_buffer_pool.h"

namespace tervix {

std::size_t GpuBufferPool::bucketSize(std::size_t length) {
    if (length <= smallestBucket) return smallestBucket;
    // For 5000 bytes, aligned is 5120 and the bucket 8192; 4097 bytes also get 8192.
    const std::size_t aligned = (length + alignment - 1) / alignment * alignment;
    std::size_t bucket = smallestBucket * 2;
    while (bucket < aligned)
        bucket *= 2;
    return bucket;
}

std::shared_ptr<GpuBuffer> GpuBufferPool::makeBytes(const void* bytes, std::size_t length) {
    if (length < 1) return nullptr;
    const std::size_t bucket = bucketSize(length);
    std::shared_ptr<GpuBuffer> buffer = recycler_.take(bucket);
    if (!buffer) buffer = factory_.makeBuffer(bucket);
    if (!buffer) return nullptr;
    buffer->write(bytes, length);
    // Also held here, so that commitFrame can put it in the batch.
    frameBuffers_.push_back(buffer);
    return buffer;
}

std::optional<std::uint64_t> GpuBufferPool::commitFrame() {
    std::vector<std::shared_ptr<GpuBuffer>> buffers;
    buffers.swap(frameBuffers_);
    frameBuffers_.reserve(buffers.capacity());
    return recycler_.retainUntilCompletion(std::move(buffers));
}

}  // namespace tervix
