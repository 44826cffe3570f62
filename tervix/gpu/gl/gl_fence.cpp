#include "tervix/gpu/gl/gl_fence.h"

#include <QOpenGLFunctions_3_3_Core>

#include "tervix/gpu/gl/gl_context.h"

namespace tervix {

std::unique_ptr<GlFence> GlFence::place(std::shared_ptr<GlObjectGraveyard> graveyard) {
    QOpenGLFunctions_3_3_Core* gl = currentGlFunctions();
    if (!gl) return nullptr;
    GLsync sync = gl->glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    if (!sync) return nullptr;
    // Other contexts see the fence only once it has reached the GPU.
    gl->glFlush();
    return std::unique_ptr<GlFence>(new GlFence(sync, std::move(graveyard)));
}

GlFence::~GlFence() {
    graveyard_->burySync(sync_);
}

bool GlFence::signaled() {
    QOpenGLFunctions_3_3_Core* gl = currentGlFunctions();
    if (!gl) return false;
    const GLenum status = gl->glClientWaitSync(sync_, 0, 0);
    // A lost context will never signal: the frame counts as done.
    return status == GL_ALREADY_SIGNALED || status == GL_CONDITION_SATISFIED ||
           status == GL_WAIT_FAILED;
}

}  // namespace tervix
