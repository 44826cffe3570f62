// A framebuffer object with an RGBA8 colour texture: a drawable without a
// window, for drawing frames that are only read back (tests, benchmarks).
// Framebuffer objects belong to one context: make, draw into and drop it
// with the same context current.
#pragma once

#include <QImage>
#include <QSize>

#include <memory>

namespace tervix {

class GlObjectGraveyard;

class GlOffscreenFramebuffer {
  public:
    // Null without a current 3.3 context or when the framebuffer is incomplete.
    static std::unique_ptr<GlOffscreenFramebuffer> create(QSize size);
    ~GlOffscreenFramebuffer();
    GlOffscreenFramebuffer(const GlOffscreenFramebuffer&) = delete;
    GlOffscreenFramebuffer& operator=(const GlOffscreenFramebuffer&) = delete;

    unsigned name() const { return framebuffer_; }
    unsigned texture() const { return texture_; }
    // Where no context may be current: the texture waits in the graveyard
    // and the framebuffer goes with its context.
    void abandon(GlObjectGraveyard& graveyard);
    QSize size() const { return size_; }
    // Waits for the GPU and reads the pixels: BGRA bytes, top row first.
    QImage read() const;

  private:
    GlOffscreenFramebuffer(unsigned framebuffer, unsigned texture, QSize size)
        : framebuffer_(framebuffer), texture_(texture), size_(size) {}
    unsigned framebuffer_;
    unsigned texture_;
    QSize size_;
};

}  // namespace tervix
