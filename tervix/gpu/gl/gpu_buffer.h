// A GPU buffer as the buffer pool sees it: a length fixed at creation and a
// way to copy bytes to its start. The OpenGL backend makes buffer objects;
// tests make plain memory.
#pragma once

#include <cstddef>
#include <memory>

namespace tervix {

class GpuBuffer {
  public:
    virtual ~GpuBuffer() = default;
    virtual std::size_t length() const = 0;
    // Copies count bytes (at most length()) to the start; the tail is kept.
    virtual void write(const void* bytes, std::size_t count) = 0;
};

class GpuBufferFactory {
  public:
    virtual ~GpuBufferFactory() = default;
    // Null when the device refuses.
    virtual std::shared_ptr<GpuBuffer> makeBuffer(std::size_t length) = 0;
};

}  // namespace tervix
