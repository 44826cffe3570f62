// GPU buffers in plain memory, counted, for the pool's tests.
#pragma once

#include <cstring>
#include <memory>
#include <vector>

#include "tervix/gpu/gl/gpu_buffer.h"

namespace tervix::gpu_testing {

// Each buffer counts itself in and out through live_, so the factory that holds the counter must
// outlive its buffers.
class FakeGpuBuffer final : public GpuBuffer {
  public:
    // Filled with 0xEE so that bytes never written stand out: length 4 with 2 bytes written leaves
    // EE EE at the end.
    explicit FakeGpuBuffer(std::size_t length, int* live) : bytes_(length, 0xEE), live_(live) {
        ++*live_;
    }
    ~FakeGpuBuffer() override { --*live_; }
    std::size_t length() const override { return bytes_.size(); }
    void write(const void* bytes, std::size_t count) override {
        // Precondition: count is at most length().
        std::memcpy(bytes_.data(), bytes, count);
    }
    const std::vector<unsigned char>& bytes() const { return bytes_; }

  private:
    std::vector<unsigned char> bytes_;
    int* live_;
};

class FakeGpuBufferFactory final : public GpuBufferFactory {
  public:
    std::shared_ptr<GpuBuffer> makeBuffer(std::size_t length) override {
        // A refusal returns null and leaves both counters as they were.
        if (refuse) return nullptr;
        ++created;
        return std::make_shared<FakeGpuBuffer>(length, &live);
    }
    bool refuse = false;
    int created = 0;
    int live = 0;
};

}  // namespace tervix::gpu_testing
