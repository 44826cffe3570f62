/*
 * Collects OpenGL names under a lock and deletes them later in one go. The bury methods only
 * append to the shared lists and make no GL call, so they need no context. drain takes the lists
 * over and issues the deletes.
 */
#include "tervix/gpu/gl/gl_object_graveyard.h"

#include <QOpenGLFunctions_3_3_Core>

#include "tervix/gpu/gl/gl_context.h"

namespace tervix {

void GlObjectGraveyard::buryBuffer(unsigned name) {
    graves_.withLock([&](Graves& g) { g.buffers.push_back(name); });
}

void GlObjectGraveyard::buryTexture(unsigned name) {
    graves_.withLock([&](Graves& g) { g.textures.push_back(name); });
}

void GlObjectGraveyard::buryProgram(unsigned name) {
    graves_.withLock([&](Graves& g) { g.programs.push_back(name); });
}

void GlObjectGraveyard::burySync(__GLsync* sync) {
    graves_.withLock([&](Graves& g) { g.syncs.push_back(sync); });
}

void GlObjectGraveyard::drain() {
    QOpenGLFunctions_3_3_Core* gl = currentGlFunctions();
    // Returning before the lists are taken keeps the names for a later drain.
    if (!gl) return;
    // The lists are swapped for empty ones under the lock and the deletes run outside it, so
    // burying does not wait for the driver.
    Graves graves = graves_.withLock([](Graves& g) { return std::exchange(g, Graves{}); });
    if (!graves.buffers.empty())
        gl->glDeleteBuffers(static_cast<GLsizei>(graves.buffers.size()), graves.buffers.data());
    if (!graves.textures.empty())
        gl->glDeleteTextures(static_cast<GLsizei>(graves.textures.size()), graves.textures.data());
    for (const GLuint program : graves.programs)
        gl->glDeleteProgram(program);
    for (GLsync sync : graves.syncs)
        gl->glDeleteSync(sync);
}

}  // namespace tervix
