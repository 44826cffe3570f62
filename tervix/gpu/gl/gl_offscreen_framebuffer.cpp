/*
 * Makes a framebuffer backed by a texture, reads it back and releases it. create hands out an
 * object only when the framebuffer is complete. The owner then destroys it with its context
 * current, or calls abandon first, which zeroes both names so that the destructor deletes nothing.
 */
#include "tervix/gpu/gl/gl_offscreen_framebuffer.h"

#include <QOpenGLFunctions_3_3_Core>

#include "tervix/gpu/gl/gl_context.h"
#include "tervix/gpu/gl/gl_framebuffer_readback.h"
#include "tervix/gpu/gl/gl_object_graveyard.h"

namespace tervix {

std::unique_ptr<GlOffscreenFramebuffer> GlOffscreenFramebuffer::create(QSize size) {
    QOpenGLFunctions_3_3_Core* gl = currentGlFunctions();
    if (!gl || size.isEmpty()) return nullptr;
    GLuint texture = 0;
    gl->glGenTextures(1, &texture);
    gl->glBindTexture(GL_TEXTURE_2D, texture);
    gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, size.width(), size.height(), 0, GL_RGBA,
                     GL_UNSIGNED_BYTE, nullptr);
    // Only level 0 exists, and the default minifying filter expects mipmaps: without this the
    // texture could not be sampled.
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl->glBindTexture(GL_TEXTURE_2D, 0);
    GLuint framebuffer = 0;
    gl->glGenFramebuffers(1, &framebuffer);
    gl->glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    gl->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    const bool complete = gl->glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    // Leaves framebuffer 0 bound, not the one bound before the call, so a caller has to bind its
    // own target again.
    gl->glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (!complete) {
        gl->glDeleteFramebuffers(1, &framebuffer);
        gl->glDeleteTextures(1, &texture);
        return nullptr;
    }
    return std::unique_ptr<GlOffscreenFramebuffer>(
        new GlOffscreenFramebuffer(framebuffer, texture, size));
}

void GlOffscreenFramebuffer::abandon(GlObjectGraveyard& graveyard) {
    // Textures are shared within a share group, framebuffers are not: deleting the framebuffer's
    // name in another context could hit an unrelated one with the same number.
    if (texture_) graveyard.buryTexture(texture_);
    framebuffer_ = texture_ = 0;
}

GlOffscreenFramebuffer::~GlOffscreenFramebuffer() {
    QOpenGLFunctions_3_3_Core* gl = currentGlFunctions();
    if (!gl || (!framebuffer_ && !texture_)) return;
    gl->glDeleteFramebuffers(1, &framebuffer_);
    gl->glDeleteTextures(1, &texture_);
}

QImage GlOffscreenFramebuffer::read() const {
    QOpenGLFunctions_3_3_Core* gl = currentGlFunctions();
    if (!gl) return {};
    gl->glFinish();
    return readFramebufferBgra(framebuffer_, size_, GL_COLOR_ATTACHMENT0);
}

}  // namespace tervix
