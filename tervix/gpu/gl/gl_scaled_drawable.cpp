#include "tervix/gpu/gl/gl_scaled_drawable.h"

#include <QOpenGLFunctions_3_3_Core>

#include "tervix/gpu/gl/gl_context.h"

namespace tervix {

GlScaledDrawable::~GlScaledDrawable() {
    // The context current here, if any, may not be the one the framebuffer
    // belongs to: its texture goes to the graveyard of the share group, the
    // framebuffer with its context.
    if (offscreen_) offscreen_->abandon(*graveyard_);
}

std::optional<unsigned> GlScaledDrawable::target(unsigned windowFramebuffer, QSize windowPixels,
                                                 QSize drawableSize) {
    if (drawableSize == windowPixels) {
        offscreen_.reset();
        return windowFramebuffer;
    }
    if (!offscreen_ || offscreen_->size() != drawableSize) {
        offscreen_.reset();
        offscreen_ = GlOffscreenFramebuffer::create(drawableSize);
        if (!offscreen_) return std::nullopt;
    }
    return offscreen_->name();
}

void GlScaledDrawable::resolve(unsigned drawnFramebuffer, unsigned windowFramebuffer,
                               QSize windowPixels) {
    QOpenGLFunctions_3_3_Core* gl = currentGlFunctions();
    if (!gl || !offscreen_ || drawnFramebuffer != offscreen_->name()) return;
    const QSize drawn = offscreen_->size();
    gl->glBindFramebuffer(GL_READ_FRAMEBUFFER, drawnFramebuffer);
    gl->glBindFramebuffer(GL_DRAW_FRAMEBUFFER, windowFramebuffer);
    gl->glBlitFramebuffer(0, 0, drawn.width(), drawn.height(), 0, 0, windowPixels.width(),
                          windowPixels.height(), GL_COLOR_BUFFER_BIT, GL_LINEAR);
    gl->glBindFramebuffer(GL_FRAMEBUFFER, windowFramebuffer);
}

}  // namespace tervix
