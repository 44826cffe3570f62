/*
 * Clears the frame's framebuffer to a background colour and draws coloured triangles over it.
 * create builds the program and looks up its uniform once; encode computes the vertices from the
 * drawable's size, puts them into a buffer from the frame's pool and draws them through a vertex
 * array that lasts for that one draw. The program is kept between frames and goes to the graveyard
 * at the end. The Vertex fields, the attribute pointers in encode and the vertex shader's inputs
 * describe the same layout and have to change together.
 */
#include "tervix/gpu/gl/gl_test_pattern_encoder.h"

#include <QOpenGLFunctions_3_3_Core>

#include <array>
#include <cmath>
#include <cstddef>

#include "tervix/core/frame/snapshot_render_context.h"
#include "tervix/gpu/gl/gl_buffer.h"
#include "tervix/gpu/gl/gl_context.h"
#include "tervix/gpu/gl/gl_object_graveyard.h"
#include "tervix/gpu/gl/gl_shader_program.h"

namespace tervix {
namespace {

// Positions come in pixels with y running down, while GL's y runs up, so the second term is
// flipped. In a viewport of 800 x 600, (0, 0) becomes (-1, 1), (400, 300) becomes (0, 0) and (800,
// 600) becomes (1, -1).
constexpr const char* kVertexSource = R"(#version 330 core
layout(location = 0) in vec2 position;
layout(location = 1) in vec4 color;
uniform vec2 viewport;
out vec4 vertexColor;
void main() {
    vec2 ndc = vec2(position.x / viewport.x * 2.0 - 1.0, 1.0 - position.y / viewport.y * 2.0);
    gl_Position = vec4(ndc, 0.0, 1.0);
    vertexColor = color;
}
)";

// The colour passes through unchanged, so the vertices have to carry it premultiplied, as the
// blending in encode expects.
constexpr const char* kFragmentSource = R"(#version 330 core
in vec4 vertexColor;
out vec4 fragmentColor;
void main() { fragmentColor = vertexColor; }
)";

using Vertex = GlTestPatternEncoder::Vertex;

// Two triangles that share the diagonal from (x1, y0) to (x0, y1). Their common corners are
// repeated because the draw uses no indices.
void addRect(std::vector<Vertex>& out, float x0, float y0, float x1, float y1,
             std::array<float, 4> c) {
    const Vertex corners[6] = {{x0, y0, c[0], c[1], c[2], c[3]}, {x1, y0, c[0], c[1], c[2], c[3]},
                               {x0, y1, c[0], c[1], c[2], c[3]}, {x1, y0, c[0], c[1], c[2], c[3]},
                               {x1, y1, c[0], c[1], c[2], c[3]}, {x0, y1, c[0], c[1], c[2], c[3]}};
    out.insert(out.end(), std::begin(corners), std::end(corners));
}

// Shapes are placed by fractions of the size, so the picture scales with the drawable: at 800 x
// 600 the first bar runs from (80, 60) to (240, 300). Three bars of six vertices and one triangle
// make 21, and the triangle comes last so that it blends over the bars.
std::vector<Vertex> pattern(float w, float h) {
    // Whole pixels, so that both surfaces cover exactly the same ones.
    const auto at = [](float v) { return std::round(v); };
    std::vector<Vertex> vertices;
    addRect(vertices, at(w * 0.10f), at(h * 0.10f), at(w * 0.30f), at(h * 0.50f),
            {0.85f, 0.10f, 0.10f, 1});
    addRect(vertices, at(w * 0.40f), at(h * 0.30f), at(w * 0.60f), at(h * 0.70f),
            {0.10f, 0.75f, 0.20f, 1});
    addRect(vertices, at(w * 0.70f), at(h * 0.50f), at(w * 0.90f), at(h * 0.90f),
            {0.15f, 0.30f, 0.90f, 1});
    // Premultiplied: half-transparent white.
    vertices.push_back({at(w * 0.05f), at(h * 0.95f), 0.5f, 0.5f, 0.5f, 0.5f});
    vertices.push_back({at(w * 0.50f), at(h * 0.05f), 0.5f, 0.5f, 0.5f, 0.5f});
    vertices.push_back({at(w * 0.95f), at(h * 0.95f), 0.5f, 0.5f, 0.5f, 0.5f});
    return vertices;
}

}  // namespace

Result<std::unique_ptr<GpuFrameEncoder>> GlTestPatternEncoder::create(
    const std::shared_ptr<GlObjectGraveyard>& graveyard) {
    Result<unsigned> program = buildGlProgram(kVertexSource, kFragmentSource, "test pattern");
    if (!program) return program.error();
    // Not null here: buildGlProgram has just succeeded, which it does only with a current context.
    QOpenGLFunctions_3_3_Core* gl = currentGlFunctions();
    const int location = gl->glGetUniformLocation(*program, "viewport");
    return std::unique_ptr<GpuFrameEncoder>(
        new GlTestPatternEncoder(*program, location, graveyard));
}

GlTestPatternEncoder::~GlTestPatternEncoder() {
    // The renderer may go where no context is current.
    graveyard_->buryProgram(program_);
}

bool GlTestPatternEncoder::encode(const GpuEncodeInputs& inputs) {
    QOpenGLFunctions_3_3_Core* gl = currentGlFunctions();
    if (!gl) return false;
    const QSize size = inputs.frame.geometry.drawableSize;
    gl->glBindFramebuffer(GL_FRAMEBUFFER, inputs.frame.framebuffer);
    gl->glViewport(0, 0, size.width(), size.height());
    // Used when the render context carries no native colours.
    FrameColor background{0.08, 0.09, 0.12, 1};
    if (const auto& colors = inputs.prepared.context.nativeColors)
        background = colors->effectiveBackgroundColor;
    gl->glClearColor(static_cast<float>(background.red), static_cast<float>(background.green),
                     static_cast<float>(background.blue), static_cast<float>(background.alpha));
    gl->glClear(GL_COLOR_BUFFER_BIT);

    const std::vector<Vertex> vertices =
        pattern(static_cast<float>(size.width()), static_cast<float>(size.height()));
    const std::shared_ptr<GpuBuffer> buffer = inputs.pool.make(std::span<const Vertex>(vertices));
    auto* glBuffer = dynamic_cast<GlBuffer*>(buffer.get());
    // A refused buffer skips the draw, not the frame.
    if (!glBuffer) return true;

    // The core profile needs a vertex array bound to draw. Vertex arrays are not shared between
    // contexts, so one kept from another context would not work here.
    GLuint vertexArray = 0;
    gl->glGenVertexArrays(1, &vertexArray);
    gl->glBindVertexArray(vertexArray);
    // Has to be bound before the pointers are set: each glVertexAttribPointer call records the
    // buffer bound at that moment.
    gl->glBindBuffer(GL_ARRAY_BUFFER, glBuffer->name());
    gl->glEnableVertexAttribArray(0);
    gl->glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), nullptr);
    gl->glEnableVertexAttribArray(1);
    // The colour follows the two position floats, so it starts at byte 8 of a 24-byte vertex.
    gl->glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                              reinterpret_cast<const void*>(offsetof(Vertex, r)));
    gl->glUseProgram(program_);
    gl->glUniform2f(viewportLocation_, static_cast<float>(size.width()),
                    static_cast<float>(size.height()));
    gl->glEnable(GL_BLEND);
    // The source is added as it is and the target is weighted by 1 - alpha. Where the triangle
    // covers the first bar, red becomes 0.5 + 0.85 * 0.5 = 0.925.
    gl->glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    gl->glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(vertices.size()));
    // Blending, program and bindings are reset so that they do not leak into later drawing; the
    // framebuffer and the viewport stay as set above.
    gl->glDisable(GL_BLEND);
    gl->glUseProgram(0);
    gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
    gl->glBindVertexArray(0);
    gl->glDeleteVertexArrays(1, &vertexArray);
    return true;
}

}  // namespace tervix
