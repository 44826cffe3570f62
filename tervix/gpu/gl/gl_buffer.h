// GPU buffers as GL buffer objects of the share group. Made and written with
// a context current on the rendering thread; a released buffer's name goes
// to the graveyard, since the last holder may be a completion on a thread
// without a context.
#pragma once

#include <atomic>
#include <memory>

#include "tervix/gpu/gl/gl_object_graveyard.h"
#include "tervix/gpu/gl/gpu_buffer.h"

namespace tervix {

class GlBuffer final : public GpuBuffer {
  public:
    GlBuffer(unsigned name, std::size_t length, std::shared_ptr<GlObjectGraveyard> graveyard,
             std::shared_ptr<std::atomic<std::size_t>> uploaded)
        : name_(name),
          length_(length),
          graveyard_(std::move(graveyard)),
          uploaded_(std::move(uploaded)) {}
    ~GlBuffer() override { graveyard_->buryBuffer(name_); }
    std::size_t length() const override { return length_; }
    void write(const void* bytes, std::size_t count) override;
    unsigned name() const { return name_; }

  private:
    unsigned name_;
    std::size_t length_;
    std::shared_ptr<GlObjectGraveyard> graveyard_;
    std::shared_ptr<std::atomic<std::size_t>> uploaded_;
};

class GlBufferFactory final : public GpuBufferFactory {
  public:
    explicit GlBufferFactory(std::shared_ptr<GlObjectGraveyard> graveyard)
        : graveyard_(std::move(graveyard)) {}
    std::shared_ptr<GpuBuffer> makeBuffer(std::size_t length) override;
    // Bytes written to buffers since the last reset (what a frame uploads).
    std::size_t bytesUploaded() const { return uploaded_->load(); }
    void resetBytesUploaded() { uploaded_->store(0); }

  private:
    std::shared_ptr<GlObjectGraveyard> graveyard_;
    std::shared_ptr<std::atomic<std::size_t>> uploaded_ =
        std::make_shared<std::atomic<std::size_t>>(0);
};

}  // namespace tervix
