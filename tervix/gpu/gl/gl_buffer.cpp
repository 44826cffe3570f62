/*
 * Reserves array buffers of a fixed length and fills them from offset 0, adding each write to a
 * byte counter that the factory shares with its buffers.
 */
#include "tervix/gpu/gl/gl_buffer.h"

#include <QOpenGLFunctions_3_3_Core>

#include "tervix/gpu/gl/gl_context.h"

namespace tervix {

void GlBuffer::write(const void* bytes, std::size_t count) {
    QOpenGLFunctions_3_3_Core* gl = currentGlFunctions();
    if (!gl || count == 0) return;
    gl->glBindBuffer(GL_ARRAY_BUFFER, name_);
    gl->glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(count), bytes);
    gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
    *uploaded_ += count;
}

std::shared_ptr<GpuBuffer> GlBufferFactory::makeBuffer(std::size_t length) {
    QOpenGLFunctions_3_3_Core* gl = currentGlFunctions();
    if (!gl || length == 0) return nullptr;
    GLuint name = 0;
    gl->glGenBuffers(1, &name);
    if (name == 0) return nullptr;
    gl->glBindBuffer(GL_ARRAY_BUFFER, name);
    gl->glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(length), nullptr, GL_DYNAMIC_DRAW);
    const bool made = gl->glGetError() == GL_NO_ERROR;
    gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
    // Reserving storage can fail, as when memory runs out; the name is deleted here because no
    // GlBuffer exists yet to bury it.
    if (!made) {
        gl->glDeleteBuffers(1, &name);
        return nullptr;
    }
    return std::make_shared<GlBuffer>(name, length, graveyard_, uploaded_);
}

}  // namespace tervix
