/*
 * Checks the exact message an error gives for each listed kind, through both description and
 * toError. The first kinds append a payload to a fixed prefix, and the others are fixed sentences.
 */
#include <gtest/gtest.h>

#include "tervix/view/renderer/gpu_error.h"

namespace tervix {
namespace {

TEST(GpuError, DescriptionsNameOpenGlAndAppendThePayloadUnchanged) {
    // The marker in angle brackets is used both as payload and in the expected text, so it shows
    // where the payload must land.
    const struct {
        GpuErrorKind kind;
        const char* text;
    } cases[] = {
        {GpuErrorKind::shaderLibraryLoadFailed, "Failed to load OpenGL shader library: <p>"},
        {GpuErrorKind::shaderFunctionMissing,
         "OpenGL shader library missing required function: <p>"},
        {GpuErrorKind::shaderSourceMissing, "Failed to load OpenGL shader source: <p>"},
        {GpuErrorKind::shaderCompilationFailed, "Failed to compile OpenGL shader source: <p>"},
        {GpuErrorKind::pipelineCreationFailed, "Failed to create OpenGL pipeline: <p>"},
        {GpuErrorKind::openGlUnavailable, "OpenGL 3.3 core is unavailable."},
        {GpuErrorKind::deviceUnavailable, "No OpenGL device is available."},
        {GpuErrorKind::commandQueueUnavailable, "Failed to create OpenGL context."},
        {GpuErrorKind::atlasUnavailable, "Failed to create the glyph atlas."},
        {GpuErrorKind::shaderLibraryMissing,
         "Failed to locate an OpenGL shader library in the program's resources."},
        {GpuErrorKind::samplerUnavailable, "Failed to create OpenGL sampler state."},
        {GpuErrorKind::rendererBusy, "The OpenGL renderer did not become idle before teardown."},
    };
    for (const auto& c : cases) {
        // This relies on the order of the enum: kinds up to and including pipelineCreationFailed
        // carry a payload. A new kind with a payload placed after it would be tested with an empty
        // one, so keep the order or change this condition.
        const bool carriesText =
            static_cast<int>(c.kind) <= static_cast<int>(GpuErrorKind::pipelineCreationFailed);
        const GpuError error{c.kind, carriesText ? "<p>" : ""};
        EXPECT_EQ(error.description(), c.text);
        EXPECT_EQ(error.toError().message, c.text);
    }
    // A payload is not trimmed or escaped.
    EXPECT_EQ(
        (GpuError{GpuErrorKind::shaderCompilationFailed, " 0:3(1): error: x\n"}).description(),
        "Failed to compile OpenGL shader source:  0:3(1): error: x\n");
}

}  // namespace
}  // namespace tervix
