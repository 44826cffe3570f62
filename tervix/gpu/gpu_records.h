// The records the GPU reads, byte for byte: glyph and colour vertices drawn
// as triangle lists, and cell-sized text and colour quads that the vertex
// stage expands to six vertices each. Positions are drawable pixels, origin
// bottom-left, y upwards; texture coordinates are normalised.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace tervix::gpu {

struct Float2 {
    float x = 0, y = 0;
    friend bool operator==(const Float2&, const Float2&) = default;
};
struct Float4 {
    float r = 0, g = 0, b = 0, a = 0;
    friend bool operator==(const Float4&, const Float4&) = default;
};

struct GlyphVertex {
    Float2 position;
    Float2 texCoord;
    Float4 color;
};

struct ColorVertex {
    Float2 position;
    float padding[2] = {0, 0};  // keeps the colour 16-byte aligned
    Float4 color;
};

struct TextCell {
    Float2 position;  // bottom-left corner
    Float2 size;
    Float2 texOrigin;
    Float2 texSize;
    Float4 color;
};

struct ColorCell {
    Float2 position;  // bottom-left corner
    Float2 size;
    Float4 color;
};

static_assert(sizeof(GlyphVertex) == 32 && offsetof(GlyphVertex, texCoord) == 8 &&
              offsetof(GlyphVertex, color) == 16);
static_assert(sizeof(ColorVertex) == 32 && offsetof(ColorVertex, color) == 16);
static_assert(sizeof(TextCell) == 48 && offsetof(TextCell, size) == 8 &&
              offsetof(TextCell, texOrigin) == 16 && offsetof(TextCell, texSize) == 24 &&
              offsetof(TextCell, color) == 32);
static_assert(sizeof(ColorCell) == 32 && offsetof(ColorCell, size) == 8 &&
              offsetof(ColorCell, color) == 16);

// A backend's texture; 0 is none.
using GpuTextureId = std::uint32_t;

// One image quad, or several quads of one texture, six vertices each.
struct ImageDraw {
    GpuTextureId texture = 0;
    std::vector<GlyphVertex> vertices;
};

// The corners a cell record's six vertices take, in order.
inline constexpr Float2 kQuadCorners[6] = {{0, 0}, {1, 0}, {0, 1}, {1, 0}, {1, 1}, {0, 1}};

// The seven shader functions the pipelines need, in the order a backend
// checks them.
inline constexpr std::string_view shaderFunctionNames[7] = {
    "terminal_text_vertex",        "terminal_cell_text_vertex", "terminal_text_fragment",
    "terminal_text_fragment_gray", "terminal_color_vertex",     "terminal_cell_color_vertex",
    "terminal_color_fragment"};

// GLSL 3.30 core sources of those functions, one vertex and one fragment
// program per name; the records are read from a buffer texture-free vertex
// stream (instanced per cell record).
std::string_view shaderSource(std::string_view functionName);

}  // namespace tervix::gpu
