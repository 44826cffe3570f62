/*
 * Compiles a vertex and a fragment shader and links them into a program whose name the caller then
 * owns. compile gives either a shader or an error with the text from shaderLog, and buildGlProgram
 * deletes what it has made so far before it returns an error.
 */
#include "tervix/gpu/gl/gl_shader_program.h"

#include <QOpenGLFunctions_3_3_Core>

#include <string>

#include "tervix/gpu/gl/gl_context.h"
#include "tervix/view/renderer/gpu_error.h"

namespace tervix {
namespace {

std::string shaderLog(QOpenGLFunctions_3_3_Core& gl, GLuint shader) {
    GLint length = 0;
    gl.glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    // GL's length counts the terminating null and is 0 when there is no log, so the buffer holds
    // at least one byte.
    std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
    gl.glGetShaderInfoLog(shader, length, nullptr, log.data());
    // Drops the terminating null: a length of 8 leaves a string of seven characters.
    log.resize(std::strlen(log.c_str()));
    return log;
}

Result<GLuint> compile(QOpenGLFunctions_3_3_Core& gl, GLenum type, std::string_view source) {
    const GLuint shader = gl.glCreateShader(type);
    const char* text = source.data();
    // The length goes along because a string_view need not end in a null.
    const GLint length = static_cast<GLint>(source.size());
    gl.glShaderSource(shader, 1, &text, &length);
    gl.glCompileShader(shader);
    GLint ok = GL_FALSE;
    gl.glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok == GL_TRUE) return shader;
    // The log belongs to the shader and has to be read before the shader is deleted.
    const std::string log = shaderLog(gl, shader);
    gl.glDeleteShader(shader);
    return GpuError{GpuErrorKind::shaderCompilationFailed, log}.toError();
}

}  // namespace

Result<unsigned> buildGlProgram(std::string_view vertexSource, std::string_view fragmentSource,
                                std::string_view pipeline) {
    QOpenGLFunctions_3_3_Core* gl = currentGlFunctions();
    if (!gl) return GpuError{GpuErrorKind::openGlUnavailable, {}}.toError();
    Result<GLuint> vertex = compile(*gl, GL_VERTEX_SHADER, vertexSource);
    if (!vertex) return vertex.error();
    Result<GLuint> fragment = compile(*gl, GL_FRAGMENT_SHADER, fragmentSource);
    if (!fragment) {
        gl->glDeleteShader(*vertex);
        return fragment.error();
    }
    const GLuint program = gl->glCreateProgram();
    gl->glAttachShader(program, *vertex);
    gl->glAttachShader(program, *fragment);
    gl->glLinkProgram(program);
    // An attached shader is only marked here and goes when its program is deleted, so neither
    // outcome of the link has shaders left to clean up.
    gl->glDeleteShader(*vertex);
    gl->glDeleteShader(*fragment);
    GLint ok = GL_FALSE;
    gl->glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (ok == GL_TRUE) return unsigned{program};
    gl->glDeleteProgram(program);
    // As with the other pipelines, the driver's own words are not passed on.
    return GpuError{GpuErrorKind::pipelineCreationFailed, std::string(pipeline)}.toError();
}

}  // namespace tervix
