// The GPU renderer's set-up errors and their texts, which are what a log
// line or a message shows wherever one of them ends up.
#pragma once

#include <cstdint>
#include <string>

#include "support/result.h"

namespace tervix {

enum class GpuErrorKind : std::uint8_t {
    shaderLibraryLoadFailed,
    shaderFunctionMissing,
    shaderSourceMissing,
    shaderCompilationFailed,
    pipelineCreationFailed,
    openGlUnavailable,
    deviceUnavailable,
    commandQueueUnavailable,
    atlasUnavailable,
    shaderLibraryMissing,
    samplerUnavailable,
    rendererBusy,
};

struct GpuError {
    GpuErrorKind kind;
    // Only the first five kinds carry a text; it is appended unchanged.
    std::string payload;

    std::string description() const;
    Error toError() const { return Error(description()); }
};

}  // namespace tervix
