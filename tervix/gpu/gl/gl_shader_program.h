// Builds a GLSL 330 program from the library's embedded source, with the
// current context; failures carry the compiler's or linker's log.
#pragma once

#include <string_view>

#include "support/result.h"

namespace tervix {

// A shader that does not compile: shaderCompilationFailed with its log; a
// program that does not link: pipelineCreationFailed with `pipeline`.
Result<unsigned> buildGlProgram(std::string_view vertexSource, std::string_view fragmentSource,
                                std::string_view pipeline);

}  // namespace tervix
