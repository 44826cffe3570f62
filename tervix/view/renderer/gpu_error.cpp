/*
 * Turns a GPU set-up error into the text that toError wraps in a general Error. The kind picks a
 * fixed sentence, and for the kinds that carry a payload the payload follows the colon as it
 * stands. With shaderFunctionMissing and the payload "blit", the text ends in "required function:
 * blit".
 */
#include "tervix/view/renderer/gpu_error.h"

namespace tervix {

std::string GpuError::description() const {
    switch (kind) {
        case GpuErrorKind::shaderLibraryLoadFailed:
            return "Failed to load OpenGL shader library: " + payload;
        case GpuErrorKind::shaderFunctionMissing:
            return "OpenGL shader library missing required function: " + payload;
        case GpuErrorKind::shaderSourceMissing:
            return "Failed to load OpenGL shader source: " + payload;
        case GpuErrorKind::shaderCompilationFailed:
            return "Failed to compile OpenGL shader source: " + payload;
        case GpuErrorKind::pipelineCreationFailed:
            return "Failed to create OpenGL pipeline: " + payload;
        // From here on the payload is ignored, even if one was set.
        case GpuErrorKind::openGlUnavailable:
            return "OpenGL 3.3 core is unavailable.";
        case GpuErrorKind::deviceUnavailable:
            return "No OpenGL device is available.";
        case GpuErrorKind::commandQueueUnavailable:
            return "Failed to create OpenGL context.";
        case GpuErrorKind::atlasUnavailable:
            return "Failed to create the glyph atlas.";
        case GpuErrorKind::shaderLibraryMissing:
            return "Failed to locate an OpenGL shader library in the program's resources.";
        case GpuErrorKind::samplerUnavailable:
            return "Failed to create OpenGL sampler state.";
        case GpuErrorKind::rendererBusy:
            return "The OpenGL renderer did not become idle before teardown.";
    }
    // Reached only when kind holds a value outside the enumerators, such as one made by a cast;
    // the text is then empty.
    return {};
}

}  // namespace tervix
