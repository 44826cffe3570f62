/*
 * Holds the GLSL text of the vertex and fragment programs and hands it out by function name. The
 * vertex programs map drawable pixels to clip space and pass colour and texture coordinates on;
 * the fragment programs sample the atlas or output the plain colour. Attribute locations and the
 * corner order have to agree with the record structs and kQuadCorners in the header.
 */
#include "tervix/gpu/gpu_records.h"

namespace tervix::gpu {

namespace {

// Vertex programs read their record from attributes at locations 0..4 in
// field order; the cell programs take one record per instance (divisor 1)
// and the corner from gl_VertexID mod 6. The viewport is the uniform
// `viewport` (drawable width and height in pixels).
constexpr std::string_view textVertex = R"(#version 330 core
layout(location = 0) in vec2 position;
layout(location = 1) in vec2 texCoord;
layout(location = 2) in vec4 color;
uniform vec2 viewport;
out vec2 vTexCoord;
out vec4 vColor;
void main() {
    gl_Position = vec4(position.x / viewport.x * 2.0 - 1.0, position.y / viewport.y * 2.0 - 1.0, 0.0, 1.0);
    vTexCoord = texCoord;
    vColor = color;
}
)";

// Corner (0, 0) takes position and texOrigin, corner (1, 1) adds the full size and texSize. With
// position.x 10, size.x 8 and a viewport 100 wide, the right corners lie at 18, which becomes 18 /
// 100 * 2 - 1 = -0.64.
constexpr std::string_view cellTextVertex = R"(#version 330 core
layout(location = 0) in vec2 position;
layout(location = 1) in vec2 size;
layout(location = 2) in vec2 texOrigin;
layout(location = 3) in vec2 texSize;
layout(location = 4) in vec4 color;
uniform vec2 viewport;
out vec2 vTexCoord;
out vec4 vColor;
const vec2 kQuadCorners[6] = vec2[6](vec2(0, 0), vec2(1, 0), vec2(0, 1), vec2(1, 0), vec2(1, 1), vec2(0, 1));
void main() {
    vec2 c = kQuadCorners[gl_VertexID % 6];
    vec2 p = position + size * c;
    gl_Position = vec4(p.x / viewport.x * 2.0 - 1.0, p.y / viewport.y * 2.0 - 1.0, 0.0, 1.0);
    vTexCoord = texOrigin + texSize * c;
    vColor = color;
}
)";

// The sample is premultiplied already, and vColor.rgb is not multiplied by vColor.a here, so a
// translucent tint has to arrive premultiplied.
constexpr std::string_view textFragment = R"(#version 330 core
in vec2 vTexCoord;
in vec4 vColor;
uniform sampler2D atlas;
out vec4 fragColor;
void main() {
    vec4 s = texture(atlas, vTexCoord);
    fragColor = vec4(s.rgb * vColor.rgb, s.a * vColor.a);
}
)";

// For the one-byte atlas: coverage sits in the red channel and scales all four components, which
// keeps a premultiplied colour premultiplied.
constexpr std::string_view textFragmentGray = R"(#version 330 core
in vec2 vTexCoord;
in vec4 vColor;
uniform sampler2D atlas;
out vec4 fragColor;
void main() {
    float coverage = texture(atlas, vTexCoord).r;
    fragColor = vec4(vColor.rgb * coverage, vColor.a * coverage);
}
)";

// Location 1 is left out because that place in ColorVertex is padding.
constexpr std::string_view colorVertex = R"(#version 330 core
layout(location = 0) in vec2 position;
layout(location = 2) in vec4 color;
uniform vec2 viewport;
out vec4 vColor;
void main() {
    gl_Position = vec4(position.x / viewport.x * 2.0 - 1.0, position.y / viewport.y * 2.0 - 1.0, 0.0, 1.0);
    vColor = color;
}
)";

constexpr std::string_view cellColorVertex = R"(#version 330 core
layout(location = 0) in vec2 position;
layout(location = 1) in vec2 size;
layout(location = 2) in vec4 color;
uniform vec2 viewport;
out vec4 vColor;
const vec2 kQuadCorners[6] = vec2[6](vec2(0, 0), vec2(1, 0), vec2(0, 1), vec2(1, 0), vec2(1, 1), vec2(0, 1));
void main() {
    vec2 p = position + size * kQuadCorners[gl_VertexID % 6];
    gl_Position = vec4(p.x / viewport.x * 2.0 - 1.0, p.y / viewport.y * 2.0 - 1.0, 0.0, 1.0);
    vColor = color;
}
)";

// The colour leaves with straight alpha; blending for the colour pipelines multiplies it by source
// alpha.
constexpr std::string_view colorFragment = R"(#version 330 core
in vec4 vColor;
out vec4 fragColor;
void main() { fragColor = vColor; }
)";

}  // namespace

// Names are matched exactly; an unknown one gives an empty view.
std::string_view shaderSource(std::string_view functionName) {
    if (functionName == "terminal_text_vertex") return textVertex;
    if (functionName == "terminal_cell_text_vertex") return cellTextVertex;
    if (functionName == "terminal_text_fragment") return textFragment;
    if (functionName == "terminal_text_fragment_gray") return textFragmentGray;
    if (functionName == "terminal_color_vertex") return colorVertex;
    if (functionName == "terminal_cell_color_vertex") return cellColorVertex;
    if (functionName == "terminal_color_fragment") return colorFragment;
    return {};
}

}  // namespace tervix::gpu
