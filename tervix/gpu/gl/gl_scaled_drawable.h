// A frame drawn at a scale other than its window's pixel ratio (the view's
// scale override): it is drawn into a framebuffer of the drawable's own size
// and stretched onto the window's framebuffer when presented, as a
// compositor scales a layer of another contents scale. At the window's own
// ratio the window's framebuffer is drawn into directly.
//
// Used on the drawing thread only, with the window's context current.
#pragma once

#include <QSize>

#include <memory>
#include <optional>
#include <utility>

#include "tervix/gpu/gl/gl_object_graveyard.h"
#include "tervix/gpu/gl/gl_offscreen_framebuffer.h"

namespace tervix {

class GlScaledDrawable {
  public:
    explicit GlScaledDrawable(std::shared_ptr<GlObjectGraveyard> graveyard)
        : graveyard_(std::move(graveyard)) {}
    ~GlScaledDrawable();
    GlScaledDrawable(const GlScaledDrawable&) = delete;
    GlScaledDrawable& operator=(const GlScaledDrawable&) = delete;

    // The framebuffer a frame of drawableSize is drawn into for a window
    // framebuffer of windowPixels; none when no framebuffer can be made.
    std::optional<unsigned> target(unsigned windowFramebuffer, QSize windowPixels,
                                   QSize drawableSize);
    // Before presenting: a frame drawn into a framebuffer of its own is
    // stretched onto the window's.
    void resolve(unsigned drawnFramebuffer, unsigned windowFramebuffer, QSize windowPixels);

  private:
    std::shared_ptr<GlObjectGraveyard> graveyard_;
    std::unique_ptr<GlOffscreenFramebuffer> offscreen_;
};

}  // namespace tervix
