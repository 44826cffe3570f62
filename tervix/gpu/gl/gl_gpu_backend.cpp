/*
 * Turns draw requests into OpenGL calls, keeping a record of the frame's GL state so that repeated
 * draws skip redundant changes. Textures and kept buffers live in maps whose ids start at 1,
 * leaving 0 for failure. The public draws choose a pipeline and an attribute table, take a buffer
 * name from the pool or from a kept buffer, and meet in one private draw. That draw works only
 * between beginFrame, which sets the function table and vertex array, and endFrame, which clears
 * them. setTarget comes before beginFrame, which binds the framebuffer it named.
 */
#include "tervix/gpu/gl/gl_gpu_backend.h"

#include <QOpenGLFunctions_3_3_Core>

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "tervix/gpu/gl/gl_buffer.h"
#include "tervix/gpu/gl/gl_context.h"
#include "tervix/gpu/gl/gl_shader_program.h"
#include "tervix/view/renderer/gpu_error.h"

namespace tervix {

using gpu::ColorCell;
using gpu::ColorVertex;
using gpu::GlyphVertex;
using gpu::GpuBufferId;
using gpu::GpuPipeline;
using gpu::GpuTextureId;
using gpu::TextCell;

namespace {

struct PipelineSource {
    GpuPipeline pipeline;
    std::string_view vertex;
    std::string_view fragment;
};

// In the order the pipelines are built.
constexpr PipelineSource pipelineSources[6] = {
    {GpuPipeline::text, "terminal_text_vertex", "terminal_text_fragment"},
    {GpuPipeline::textGray, "terminal_text_vertex", "terminal_text_fragment_gray"},
    {GpuPipeline::cellText, "terminal_cell_text_vertex", "terminal_text_fragment"},
    {GpuPipeline::cellTextGray, "terminal_cell_text_vertex", "terminal_text_fragment_gray"},
    {GpuPipeline::color, "terminal_color_vertex", "terminal_color_fragment"},
    {GpuPipeline::cellColor, "terminal_cell_color_vertex", "terminal_color_fragment"},
};

std::string allFunctionNames() {
    std::string names;
    for (const std::string_view name : gpu::shaderFunctionNames) {
        if (!names.empty()) names += ", ";
        names += name;
    }
    return names;
}

// rgba8 leaves the switch for the final return, so a value outside the enum also ends up as rgba8.
GlTextureFormat textureFormat(gpu::GpuPixelFormat format) {
    switch (format) {
        case gpu::GpuPixelFormat::r8:
            return GlTextureFormat::r8;
        case gpu::GpuPixelFormat::bgra8:
            return GlTextureFormat::bgra8;
        case gpu::GpuPixelFormat::rgba8:
            break;
    }
    return GlTextureFormat::rgba8;
}

// Solid colours are straight, so their RGB is weighed by their alpha; text
// and images come out of their fragment stage premultiplied.
bool straightColour(GpuPipeline pipeline) {
    return pipeline == GpuPipeline::color || pipeline == GpuPipeline::cellColor;
}

// Locations 0 to 4, the highest in the attribute tables below. A table using location 5 needs this
// raised, or draw would never enable it.
constexpr unsigned attributeLocations = 5;

}  // namespace

Result<std::unique_ptr<GlGpuBackend>> GlGpuBackend::create(
    std::shared_ptr<GpuBufferFactory> buffers, std::shared_ptr<GlObjectGraveyard> graveyard) {
    QOpenGLFunctions_3_3_Core* gl = currentGlFunctions();
    if (!gl) return GpuError{GpuErrorKind::openGlUnavailable, {}}.toError();
    std::unique_ptr<GlGpuBackend> backend(
        new GlGpuBackend(std::move(buffers), std::move(graveyard)));
    GLint maxSide = 0;
    gl->glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSide);
    backend->maxTextureSize_ = maxSide;
    for (const PipelineSource& source : pipelineSources) {
        const std::string_view vertex = gpu::shaderSource(source.vertex);
        const std::string_view fragment = gpu::shaderSource(source.fragment);
        if (vertex.empty() || fragment.empty())
            return GpuError{GpuErrorKind::shaderFunctionMissing, allFunctionNames()}.toError();
        // An early return destroys the half-built backend, and its destructor buries the programs
        // already made.
        Result<unsigned> program = buildGlProgram(vertex, fragment, "text/color/cell");
        if (!program) return program.error();
        // Indexed by enum value, so the order of pipelineSources need not follow the enum, but
        // each value must stay below the six slots.
        Program& made = backend->programs_[static_cast<std::size_t>(source.pipeline)];
        made.name = *program;
        made.viewport = gl->glGetUniformLocation(*program, "viewport");
        // Every pipeline samples texture unit 0.
        const GLint atlas = gl->glGetUniformLocation(*program, "atlas");
        // The location is -1 when the program has no active atlas uniform. glUniform1i acts on the
        // program in use, hence the switch around it.
        if (atlas >= 0) {
            gl->glUseProgram(*program);
            gl->glUniform1i(atlas, 0);
            gl->glUseProgram(0);
        }
    }
    return backend;
}

GlGpuBackend::~GlGpuBackend() {
    // The renderer may go where no context is current: names to the graveyard.
    for (const Program& program : programs_)
        if (program.name) graveyard_->buryProgram(program.name);
}

// The pool is borrowed, not owned: it must outlive the draws that upload through it.
void GlGpuBackend::setTarget(unsigned framebuffer, GpuBufferPool* pool) {
    framebuffer_ = framebuffer;
    pool_ = pool;
}

// The member pointer selects one tally, which grows in both sets; endFrame resets only
// sinceLastFrame_.
void GlGpuBackend::count(std::size_t gpu::GpuTraffic::*field, std::size_t amount) {
    sinceLastFrame_.*field += amount;
    total_.*field += amount;
}

GpuTextureId GlGpuBackend::createTexture(gpu::GpuPixelFormat format, int width, int height) {
    // Making and writing a texture leaves none bound.
    boundTexture_ = 0;
    Result<std::unique_ptr<GlTexture>> made =
        GlTexture::create(textureFormat(format), QSize(width, height), maxTextureSize_, graveyard_);
    if (!made) {
        count(&gpu::GpuTraffic::texturesRefused, 1);
        return 0;
    }
    count(&gpu::GpuTraffic::texturesCreated, 1);
    const GpuTextureId id = nextTexture_++;
    textures_.emplace(id, std::move(*made));
    return id;
}

void GlGpuBackend::destroyTexture(GpuTextureId texture) {
    textures_.erase(texture);
}

const GlTexture* GlGpuBackend::texture(GpuTextureId id) const {
    const auto it = textures_.find(id);
    return it == textures_.end() ? nullptr : it->second.get();
}

bool GlGpuBackend::replaceRegion(GpuTextureId id, int x, int y, int width, int height,
                                 std::span<const std::uint8_t> bytes, std::size_t bytesPerRow) {
    const auto it = textures_.find(id);
    if (it == textures_.end()) return false;
    GlTexture& texture = *it->second;
    if (x < 0 || y < 0 || width <= 0 || height <= 0 || x + width > texture.size().width() ||
        y + height > texture.size().height())
        return false;
    const std::size_t texel = static_cast<std::size_t>(texture.bytesPerTexel());
    const std::size_t rowBytes = static_cast<std::size_t>(width) * texel;
    // The last row needs no padding after it: 2 rows of 12 bytes spaced 16 apart need 16 + 12 = 28
    // bytes, not 32.
    if (bytesPerRow < rowBytes ||
        bytes.size() < (static_cast<std::size_t>(height) - 1) * bytesPerRow + rowBytes)
        return false;
    bool written = false;
    // Forgetting the recorded binding makes the next textured draw bind its texture again.
    boundTexture_ = 0;
    // With 4-byte texels, a spacing of 16 is 4 whole texels and goes up directly; a spacing of 14
    // is not, so rows of 3 texels are packed to 12 bytes.
    if (bytesPerRow % texel == 0) {
        written = texture.upload(x, y, width, height, bytes.data(), static_cast<int>(bytesPerRow));
    } else {
        // GL counts row lengths in texels: pack rows that are not a whole
        // number of texels apart.
        std::vector<std::uint8_t> packed(rowBytes * static_cast<std::size_t>(height));
        for (int r = 0; r < height; ++r)
            std::copy_n(bytes.data() + static_cast<std::size_t>(r) * bytesPerRow, rowBytes,
                        packed.data() + static_cast<std::size_t>(r) * rowBytes);
        written = texture.upload(x, y, width, height, packed.data(), static_cast<int>(rowBytes));
    }
    // Counts the texels written, without the padding between source rows.
    if (written) count(&gpu::GpuTraffic::textureBytes, rowBytes * static_cast<std::size_t>(height));
    return written;
}

GpuBufferId GlGpuBackend::createBuffer(std::span<const std::byte> bytes) {
    if (bytes.empty() || !bufferFactory_) return 0;
    std::shared_ptr<GpuBuffer> buffer = bufferFactory_->makeBuffer(bytes.size());
    // The factory is an interface, and only a GlBuffer has a GL name to draw from; another kind is
    // dropped and reported as 0.
    auto* glBuffer = dynamic_cast<GlBuffer*>(buffer.get());
    if (!glBuffer) return 0;
    buffer->write(bytes.data(), bytes.size());
    count(&gpu::GpuTraffic::bufferBytes, bytes.size());
    count(&gpu::GpuTraffic::buffersCreated, 1);
    const GpuBufferId id = nextBuffer_++;
    // Moving the shared pointer hands over ownership without moving the object, so glBuffer still
    // points to it when its name is read.
    buffers_.emplace(id, KeptBuffer{std::move(buffer), glBuffer->name(), bytes.size()});
    return id;
}

// Drops only this map's hold; the GL name is buried once the last holder lets go.
void GlGpuBackend::destroyBuffer(GpuBufferId buffer) {
    buffers_.erase(buffer);
}

// The pointer leads into the map and is valid until that entry is erased.
const GlGpuBackend::KeptBuffer* GlGpuBackend::kept(GpuBufferId id) const {
    const auto it = buffers_.find(id);
    return it == buffers_.end() ? nullptr : &it->second;
}

void GlGpuBackend::beginFrame(int width, int height, gpu::Float4 clearColor) {
    QOpenGLFunctions_3_3_Core* gl = currentGlFunctions();
    // After a finished frame gl_ is null, so leaving here makes the draws that follow do nothing.
    if (!gl) return;
    width_ = std::max(width, 0);
    height_ = std::max(height, 0);
    gl->glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    gl->glViewport(0, 0, width_, height_);
    // Whatever the surface's owner left switched on would change the pixels.
    gl->glDisable(GL_SCISSOR_TEST);
    // glClear obeys the scissor box and the colour mask, so this state is reset before the clear.
    gl->glDisable(GL_DEPTH_TEST);
    gl->glDisable(GL_STENCIL_TEST);
    gl->glDisable(GL_CULL_FACE);
    gl->glDisable(GL_FRAMEBUFFER_SRGB);
    gl->glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // The framebuffer holds premultiplied colour, as the blending assumes.
    gl->glClearColor(clearColor.r * clearColor.a, clearColor.g * clearColor.a,
                     clearColor.b * clearColor.a, clearColor.a);
    gl->glClear(GL_COLOR_BUFFER_BIT);
    // The core profile cannot draw without a bound vertex array.
    gl->glGenVertexArrays(1, &vertexArray_);
    gl->glBindVertexArray(vertexArray_);
    gl->glEnable(GL_BLEND);
    gl->glBlendEquation(GL_FUNC_ADD);
    gl->glActiveTexture(GL_TEXTURE0);
    gl->glBindTexture(GL_TEXTURE_2D, 0);
    // The record starts as unknown, since other code may have used the context. The -1 makes the
    // first draw set program and blending, a new vertex array has no attributes enabled, and
    // cleared viewport bits make each program take this frame's size.
    gl_ = gl;
    program_ = -1;
    boundTexture_ = 0;
    enabledAttributes_ = 0;
    viewportSet_ = 0;
}

void GlGpuBackend::endFrame() {
    if (QOpenGLFunctions_3_3_Core* gl = gl_; gl && vertexArray_) {
        gl->glBindVertexArray(0);
        gl->glDeleteVertexArrays(1, &vertexArray_);
        gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
        gl->glBindTexture(GL_TEXTURE_2D, 0);
        gl->glUseProgram(0);
        gl->glDisable(GL_BLEND);
    }
    vertexArray_ = 0;
    gl_ = nullptr;
    // Runs even when no frame was begun, so the tallies turn over on each call.
    lastFrame_ = std::exchange(sinceLastFrame_, gpu::GpuTraffic{});
}

// Copies the records into a pool buffer and returns its GL name, or 0, which draw takes as nothing
// to draw. The vertex array test keeps calls outside a frame from using the pool.
template <class Record>
unsigned GlGpuBackend::upload(std::span<const Record> records) {
    if (!pool_ || records.empty() || !vertexArray_) return 0;
    const std::shared_ptr<GpuBuffer> buffer = pool_->make(records);
    auto* glBuffer = dynamic_cast<GlBuffer*>(buffer.get());
    // A refused buffer skips the draw; the pool holds a made one until the
    // frame completes.
    if (!glBuffer) return 0;
    count(&gpu::GpuTraffic::drawUploadBytes, records.size_bytes());
    return glBuffer->name();
}

void GlGpuBackend::draw(GpuPipeline pipeline, GpuTextureId textureId, unsigned buffer,
                        std::size_t stride, std::span<const Attribute> attributes, bool instanced,
                        std::size_t records) {
    QOpenGLFunctions_3_3_Core* gl = gl_;
    if (!gl || !vertexArray_ || buffer == 0 || records == 0) return;
    // Only solid-colour pipelines do without a texture; for the others an unknown id skips the
    // draw before any state changes.
    const bool textured = !straightColour(pipeline);
    const GlTexture* bound = textured ? texture(textureId) : nullptr;
    if (textured && !bound) return;
    const int index = static_cast<int>(pipeline);
    if (program_ != index) {
        const Program& program = programs_[index];
        gl->glUseProgram(program.name);
        // A uniform's value stays with its program, so once per frame is enough. Pipeline 2 owns
        // bit 1 << 2 = 4.
        if (!(viewportSet_ & (1u << index))) {
            gl->glUniform2f(program.viewport, static_cast<float>(width_),
                            static_cast<float>(height_));
            viewportSet_ |= 1u << index;
        }
        // Blending changes only between straight and premultiplied pipelines: text to cellText
        // keeps it, text to color sets it. Straight red 1.0 at alpha 0.5 contributes 0.5, while
        // premultiplied red is already 0.5 and is taken whole. Alpha adds up alike for both: 0.5
        // over 0.5 gives 0.5 + 0.5 * 0.5 = 0.75.
        if (program_ < 0 || straightColour(static_cast<GpuPipeline>(program_)) != !textured)
            gl->glBlendFuncSeparate(textured ? GL_ONE : GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA,
                                    GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        program_ = index;
    }
    if (bound && bound->name() != boundTexture_) {
        gl->glBindTexture(GL_TEXTURE_2D, bound->name());
        boundTexture_ = bound->name();
    }
    gl->glBindBuffer(GL_ARRAY_BUFFER, buffer);
    // One bit per location: text cells want 31, colour vertices 5 (locations 0 and 2). Going from
    // 31 to 5 disables 1, 3 and 4, which would otherwise keep reading an earlier buffer.
    unsigned wanted = 0;
    for (const Attribute& a : attributes)
        wanted |= 1u << a.location;
    for (unsigned location = 0; location < attributeLocations; ++location) {
        const unsigned bit = 1u << location;
        if ((enabledAttributes_ & bit) && !(wanted & bit)) gl->glDisableVertexAttribArray(location);
        if (!(enabledAttributes_ & bit) && (wanted & bit)) gl->glEnableVertexAttribArray(location);
    }
    enabledAttributes_ = wanted;
    // glVertexAttribPointer captures the buffer bound at the time, so binding a new buffer is not
    // enough and the pointers are set on each draw.
    for (const Attribute& a : attributes) {
        gl->glVertexAttribPointer(a.location, a.components, GL_FLOAT, GL_FALSE,
                                  static_cast<GLsizei>(stride),
                                  reinterpret_cast<const void*>(a.offset));
        // Cells and vertex lists share locations, so the divisor is set both ways; a leftover 1
        // would feed every vertex of a list the same record.
        gl->glVertexAttribDivisor(a.location, instanced ? 1 : 0);
    }
    // records counts instances in the first call, each two triangles of 6 vertices, and plain
    // vertices in the second.
    if (instanced)
        gl->glDrawArraysInstanced(GL_TRIANGLES, 0, 6, static_cast<GLsizei>(records));
    else
        gl->glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(records));
    count(&gpu::GpuTraffic::drawCalls, 1);
}

namespace {

constexpr GlGpuBackend::Attribute textCellAttributes[] = {
    {0, 2, offsetof(TextCell, position)},  {1, 2, offsetof(TextCell, size)},
    {2, 2, offsetof(TextCell, texOrigin)}, {3, 2, offsetof(TextCell, texSize)},
    {4, 4, offsetof(TextCell, color)},
};
constexpr GlGpuBackend::Attribute colorCellAttributes[] = {
    {0, 2, offsetof(ColorCell, position)},
    {1, 2, offsetof(ColorCell, size)},
    {2, 4, offsetof(ColorCell, color)},
};
constexpr GlGpuBackend::Attribute glyphVertexAttributes[] = {
    {0, 2, offsetof(GlyphVertex, position)},
    {1, 2, offsetof(GlyphVertex, texCoord)},
    {2, 4, offsetof(GlyphVertex, color)},
};
// Leaves out location 1 and keeps the colour at 2, as in glyphVertexAttributes.
constexpr GlGpuBackend::Attribute colorVertexAttributes[] = {
    {0, 2, offsetof(ColorVertex, position)},
    {2, 4, offsetof(ColorVertex, color)},
};

// Whatever pipeline is passed, cell records get a program that reads cells: textGray, for one,
// becomes cellText.
GpuPipeline cellTextPipeline(GpuPipeline pipeline) {
    return pipeline == GpuPipeline::cellTextGray ? GpuPipeline::cellTextGray
                                                 : GpuPipeline::cellText;
}

// The counterpart for vertex lists: anything but textGray draws as text, so cellTextGray does too.
GpuPipeline glyphPipeline(GpuPipeline pipeline) {
    return pipeline == GpuPipeline::textGray ? GpuPipeline::textGray : GpuPipeline::text;
}

}  // namespace

void GlGpuBackend::drawTextCells(GpuPipeline pipeline, GpuTextureId texture,
                                 std::span<const TextCell> cells) {
    // Arguments are evaluated before draw runs, so without this test an unknown texture would
    // still cost a pool buffer and count as uploaded bytes.
    if (!this->texture(texture)) return;
    draw(cellTextPipeline(pipeline), texture, upload(cells), sizeof(TextCell), textCellAttributes,
         true, cells.size());
}

void GlGpuBackend::drawColorCells(std::span<const ColorCell> cells) {
    draw(GpuPipeline::cellColor, 0, upload(cells), sizeof(ColorCell), colorCellAttributes, true,
         cells.size());
}

void GlGpuBackend::drawGlyphVertices(GpuPipeline pipeline, GpuTextureId texture,
                                     std::span<const GlyphVertex> vertices) {
    if (!this->texture(texture)) return;
    draw(glyphPipeline(pipeline), texture, upload(vertices), sizeof(GlyphVertex),
         glyphVertexAttributes, false, vertices.size());
}

// The texture id 0 is never looked up, as the color pipeline samples none.
void GlGpuBackend::drawColorVertices(std::span<const ColorVertex> vertices) {
    draw(GpuPipeline::color, 0, upload(vertices), sizeof(ColorVertex), colorVertexAttributes, false,
         vertices.size());
}

// A count beyond a kept buffer draws what it holds: GL must not read past it.
void GlGpuBackend::drawTextCellBuffer(GpuPipeline pipeline, GpuTextureId texture,
                                      GpuBufferId buffer, std::size_t records) {
    const KeptBuffer* b = kept(buffer);
    if (!b) return;
    // For a buffer of 10 records, a count of 12 draws 10; the division drops a trailing partial
    // record.
    draw(cellTextPipeline(pipeline), texture, b->name, sizeof(TextCell), textCellAttributes, true,
         std::min(records, b->length / sizeof(TextCell)));
}

// Kept buffers bypass the pool, so this draws even when setTarget was given none.
void GlGpuBackend::drawColorCellBuffer(GpuBufferId buffer, std::size_t records) {
    const KeptBuffer* b = kept(buffer);
    if (!b) return;
    draw(GpuPipeline::cellColor, 0, b->name, sizeof(ColorCell), colorCellAttributes, true,
         std::min(records, b->length / sizeof(ColorCell)));
}

void GlGpuBackend::drawGlyphVertexBuffer(GpuPipeline pipeline, GpuTextureId texture,
                                         GpuBufferId buffer, std::size_t vertexCount) {
    const KeptBuffer* b = kept(buffer);
    if (!b) return;
    // Here the limit is in vertices, not glyphs, since each record is one vertex.
    draw(glyphPipeline(pipeline), texture, b->name, sizeof(GlyphVertex), glyphVertexAttributes,
         false, std::min(vertexCount, b->length / sizeof(GlyphVertex)));
}

}  // namespace tervix
