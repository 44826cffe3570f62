/*
 * Carries out the GPU calls in memory: textures and buffers are kept in maps by id, and draws are
 * rasterised into an array of premultiplied float pixels. beginFrame has to come before the draws,
 * as it sizes and clears that array and the draw log. A draw records its traffic first, then turns
 * its records into rectangles for fillQuad, which blends them in call order. Draws from a span
 * count their bytes as an upload, and draws from a buffer count none, since createBuffer already
 * did. frameRGBA reads the result back.
 */
#include "tervix/gpu/cpu_gpu_backend.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tervix::gpu {

int bytesPerPixel(GpuPixelFormat format) {
    return format == GpuPixelFormat::r8 ? 1 : 4;
}

GpuTextureId CpuGpuBackend::createTexture(GpuPixelFormat format, int width, int height) {
    // A size that is not positive or exceeds the limit gives id 0 and is counted as refused, so
    // callers must check the id before using it.
    if (width <= 0 || height <= 0 || width > maxSide_ || height > maxSide_) {
        ++traffic_.texturesRefused;
        return 0;
    }
    ++traffic_.texturesCreated;
    Texture t;
    t.format = format;
    t.width = width;
    t.height = height;
    // The factors are widened before they are multiplied, so a large texture does not overflow
    // int. The texture starts out filled with zeros.
    t.bytes.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
                       static_cast<std::size_t>(bytesPerPixel(format)),
                   0);
    // Ids count upwards and a destroyed one is not handed out again, so a stale id finds nothing
    // instead of another texture.
    const GpuTextureId id = nextId_++;
    textures_.emplace(id, std::move(t));
    return id;
}

void CpuGpuBackend::destroyTexture(GpuTextureId texture) {
    textures_.erase(texture);
}

// Null for an unknown id. The pointer refers to the stored texture and must not be kept past
// destroyTexture.
const CpuGpuBackend::Texture* CpuGpuBackend::texture(GpuTextureId id) const {
    const auto it = textures_.find(id);
    return it == textures_.end() ? nullptr : &it->second;
}

// Copies a rectangle into a texture. Every check comes before the first copy, so a false result
// leaves the texture and the byte count unchanged.
bool CpuGpuBackend::replaceRegion(GpuTextureId id, int x, int y, int width, int height,
                                  std::span<const std::uint8_t> bytes, std::size_t bytesPerRow) {
    const auto it = textures_.find(id);
    if (it == textures_.end() || writesFail_) return false;
    Texture& t = it->second;
    if (x < 0 || y < 0 || width <= 0 || height <= 0 || x + width > t.width || y + height > t.height)
        return false;
    const std::size_t bpp = static_cast<std::size_t>(bytesPerPixel(t.format));
    const std::size_t rowBytes = static_cast<std::size_t>(width) * bpp;
    // The last row needs only its own pixels, not a full stride. An r8 region 3 wide and 2 high
    // with a stride of 8 needs 8 + 3 = 11 bytes.
    if (bytesPerRow < rowBytes ||
        bytes.size() < (static_cast<std::size_t>(height) - 1) * bytesPerRow + rowBytes)
        return false;
    for (int r = 0; r < height; ++r)
        std::memcpy(t.bytes.data() + (static_cast<std::size_t>(y + r) * t.width + x) * bpp,
                    bytes.data() + static_cast<std::size_t>(r) * bytesPerRow, rowBytes);
    // Only the pixels copied are counted, not the padding between source rows.
    traffic_.textureBytes += static_cast<std::size_t>(height) * rowBytes;
    return true;
}

GpuBufferId CpuGpuBackend::createBuffer(std::span<const std::byte> bytes) {
    // Empty input creates no buffer and is not counted.
    if (bytes.empty()) return 0;
    const GpuBufferId id = nextBufferId_++;
    buffers_.emplace(id, std::vector<std::byte>(bytes.begin(), bytes.end()));
    ++traffic_.buffersCreated;
    traffic_.bufferBytes += bytes.size();
    return id;
}

void CpuGpuBackend::destroyBuffer(GpuBufferId buffer) {
    buffers_.erase(buffer);
}

// Views a buffer's bytes as records without copying, so the span is valid only while the buffer
// exists. An unknown id gives an empty span. The division rounds down: a buffer of 100 bytes with
// 48-byte records yields 2, and the last 4 bytes are ignored.
template <class Record>
std::span<const Record> CpuGpuBackend::records(GpuBufferId buffer, std::size_t count) const {
    const auto it = buffers_.find(buffer);
    if (it == buffers_.end()) return {};
    // A count beyond the buffer draws what the buffer holds, as a device
    // reads no further than its end.
    count = std::min(count, it->second.size() / sizeof(Record));
    return {reinterpret_cast<const Record*>(it->second.data()), count};
}

// Runs before the texture is looked up, so a draw with an unknown texture still appears in the log
// although it paints nothing.
void CpuGpuBackend::logDraw(GpuPipeline pipeline, GpuTextureId texture, std::size_t records,
                            bool fromBuffer, std::size_t uploadBytes) {
    ++traffic_.drawCalls;
    traffic_.drawUploadBytes += uploadBytes;
    drawLog_.push_back({pipeline, texture, records, fromBuffer});
}

void CpuGpuBackend::drawTextCellBuffer(GpuPipeline pipeline, GpuTextureId texture,
                                       GpuBufferId buffer, std::size_t count) {
    const auto cells = records<TextCell>(buffer, count);
    // The log gets the number of records found in the buffer, which can be lower than the count
    // asked for.
    logDraw(pipeline, texture, cells.size(), true, 0);
    drawCells(pipeline, texture, cells);
}

void CpuGpuBackend::drawColorCellBuffer(GpuBufferId buffer, std::size_t count) {
    const auto cells = records<ColorCell>(buffer, count);
    logDraw(GpuPipeline::cellColor, 0, cells.size(), true, 0);
    fillColorCells(cells);
}

void CpuGpuBackend::drawGlyphVertexBuffer(GpuPipeline pipeline, GpuTextureId texture,
                                          GpuBufferId buffer, std::size_t vertexCount) {
    const auto vertices = records<GlyphVertex>(buffer, vertexCount);
    logDraw(pipeline, texture, vertices.size(), true, 0);
    fillGlyphVertices(pipeline, texture, vertices);
}

void CpuGpuBackend::beginFrame(int width, int height, Float4 clearColor) {
    drawLog_.clear();
    // Negative sizes become 0, which gives an empty frame where later draws touch no pixel.
    width_ = std::max(width, 0);
    height_ = std::max(height, 0);
    // The blending in fillQuad expects premultiplied pixels, so the clear colour is converted
    // first.
    const Float4 premultiplied{clearColor.r * clearColor.a, clearColor.g * clearColor.a,
                               clearColor.b * clearColor.a, clearColor.a};
    pixels_.assign(static_cast<std::size_t>(width_) * height_, premultiplied);
}

// Blends the four texels around a point given in 0 to 1 coordinates. In a texture 4 wide, u =
// 0.375 gives fx = 1, exactly texel 1, while u = 0.5 gives 1.5, an even mix of texels 1 and 2.
Float4 CpuGpuBackend::sample(const Texture& t, float u, float v) const {
    // Linear filtering, clamped to the edge, texel centres at half pixels.
    const float fx = u * static_cast<float>(t.width) - 0.5f;
    const float fy = v * static_cast<float>(t.height) - 0.5f;
    // floor rounds down for negative values too. At u = 0, fx is -0.5, so ix is -1 and ax is 0.5;
    // clamping then makes both neighbours texel 0. A plain cast would give ix = 0 and a negative
    // weight.
    const int ix = static_cast<int>(std::floor(fx)), iy = static_cast<int>(std::floor(fy));
    const float ax = fx - static_cast<float>(ix), ay = fy - static_cast<float>(iy);
    auto texel = [&](int px, int py) {
        px = std::clamp(px, 0, t.width - 1);
        py = std::clamp(py, 0, t.height - 1);
        const std::size_t i = static_cast<std::size_t>(py) * t.width + px;
        const std::uint8_t* p = t.bytes.data() + i * bytesPerPixel(t.format);
        switch (t.format) {
            case GpuPixelFormat::r8:
                // The single channel is returned as red, which is where the gray branch of
                // fillQuad reads the coverage.
                return Float4{p[0] / 255.f, 0, 0, 1};
            case GpuPixelFormat::bgra8:
                // Bytes are stored blue first, so red and blue trade places here.
                return Float4{p[2] / 255.f, p[1] / 255.f, p[0] / 255.f, p[3] / 255.f};
            case GpuPixelFormat::rgba8:
                break;
        }
        return Float4{p[0] / 255.f, p[1] / 255.f, p[2] / 255.f, p[3] / 255.f};
    };
    const Float4 a = texel(ix, iy), b = texel(ix + 1, iy), c = texel(ix, iy + 1),
                 d = texel(ix + 1, iy + 1);
    auto mix = [&](float p, float q, float r, float s) {
        return (p * (1 - ax) + q * ax) * (1 - ay) + (r * (1 - ax) + s * ax) * ay;
    };
    return {mix(a.r, b.r, c.r, d.r), mix(a.g, b.g, c.g, d.g), mix(a.b, b.b, c.b, d.b),
            mix(a.a, b.a, c.a, d.a)};
}

// The one place where pixels are blended. The edges must be in ascending order, and texture may be
// null only when solid is true.
void CpuGpuBackend::fillQuad(float x0, float y0, float x1, float y1, float u0, float v0, float u1,
                             float v1, const Texture* texture, bool gray, Float4 color,
                             bool solid) {
    // Written as negations so that NaN coordinates are rejected along with empty quads. It also
    // keeps the divisions by the width and height below away from zero.
    if (!(x1 > x0) || !(y1 > y0)) return;
    // Pixels whose centre lies inside [x0, x1) x [y0, y1).
    const int px0 = std::max(0, static_cast<int>(std::ceil(x0 - 0.5f)));
    // From x0 = 1.2 to x1 = 3.5 the bounds are 1 and 3, so pixels 1 and 2 are filled. Pixel 3 has
    // its centre at 3.5 and belongs to a quad that starts there, so quads sharing an edge neither
    // overlap nor leave a gap.
    const int px1 = std::min(width_, static_cast<int>(std::ceil(x1 - 0.5f)));
    const int py0 = std::max(0, static_cast<int>(std::ceil(y0 - 0.5f)));
    const int py1 = std::min(height_, static_cast<int>(std::ceil(y1 - 0.5f)));
    for (int py = py0; py < py1; ++py) {
        const float cy = static_cast<float>(py) + 0.5f;
        const float v = v0 + (v1 - v0) * (cy - y0) / (y1 - y0);
        for (int px = px0; px < px1; ++px) {
            Float4 src;
            if (solid) {
                // Solid colours arrive with straight alpha and are premultiplied here; in the
                // textured branches the colour is only multiplied by the sample.
                src = {color.r * color.a, color.g * color.a, color.b * color.a, color.a};
            } else {
                const float cx = static_cast<float>(px) + 0.5f;
                const float u = u0 + (u1 - u0) * (cx - x0) / (x1 - x0);
                const Float4 s = sample(*texture, u, v);
                if (gray) {
                    src = {color.r * s.r, color.g * s.r, color.b * s.r, color.a * s.r};
                } else {
                    src = {s.r * color.r, s.g * color.g, s.b * color.b, s.a * color.a};
                }
            }
            Float4& d = pixels_[static_cast<std::size_t>(py) * width_ + px];
            // Source over destination: a source alpha of 0.25 keeps 0.75 of what was there. Later
            // draws therefore cover earlier ones.
            const float k = 1 - src.a;
            d = {src.r + d.r * k, src.g + d.g * k, src.b + d.b * k, src.a + d.a * k};
        }
    }
}

void CpuGpuBackend::drawTextCells(GpuPipeline pipeline, GpuTextureId texture,
                                  std::span<const TextCell> cells) {
    logDraw(pipeline, texture, cells.size(), false, cells.size_bytes());
    drawCells(pipeline, texture, cells);
}

void CpuGpuBackend::drawColorCells(std::span<const ColorCell> cells) {
    logDraw(GpuPipeline::cellColor, 0, cells.size(), false, cells.size_bytes());
    fillColorCells(cells);
}

void CpuGpuBackend::drawGlyphVertices(GpuPipeline pipeline, GpuTextureId texture,
                                      std::span<const GlyphVertex> vertices) {
    logDraw(pipeline, texture, vertices.size(), false, vertices.size_bytes());
    fillGlyphVertices(pipeline, texture, vertices);
}

// Shared by the span and buffer draws, which differ only in logging. An unknown texture draws
// nothing, and pipelines other than cellTextGray use the texture's own colours.
void CpuGpuBackend::drawCells(GpuPipeline pipeline, GpuTextureId id,
                              std::span<const TextCell> cells) {
    const Texture* t = texture(id);
    if (!t) return;
    const bool gray = pipeline == GpuPipeline::cellTextGray;
    for (const TextCell& c : cells)
        fillQuad(c.position.x, c.position.y, c.position.x + c.size.x, c.position.y + c.size.y,
                 c.texOrigin.x, c.texOrigin.y, c.texOrigin.x + c.texSize.x,
                 c.texOrigin.y + c.texSize.y, t, gray, c.color, false);
}

void CpuGpuBackend::fillColorCells(std::span<const ColorCell> cells) {
    // The null texture is never sampled, because solid is true.
    for (const ColorCell& c : cells)
        fillQuad(c.position.x, c.position.y, c.position.x + c.size.x, c.position.y + c.size.y, 0, 0,
                 0, 0, nullptr, false, c.color, true);
}

void CpuGpuBackend::fillGlyphVertices(GpuPipeline pipeline, GpuTextureId id,
                                      std::span<const GlyphVertex> vertices) {
    const Texture* t = texture(id);
    if (!t) return;
    const bool gray = pipeline == GpuPipeline::textGray;
    // Vertices left over after the last full group of six are ignored.
    for (std::size_t i = 0; i + 6 <= vertices.size(); i += 6) {
        // Corners 0 and 4 of a quad are its opposite corners.
        const GlyphVertex& a = vertices[i];
        const GlyphVertex& b = vertices[i + 4];
        // Corner order may run either way, so each axis is put in ascending order and its texture
        // coordinates swap with it. With a.x = 10 and b.x = 4 the quad runs from 4 to 10 and u
        // from b's to a's, so the image keeps its orientation.
        const bool flipX = b.position.x < a.position.x, flipY = b.position.y < a.position.y;
        fillQuad(flipX ? b.position.x : a.position.x, flipY ? b.position.y : a.position.y,
                 flipX ? a.position.x : b.position.x, flipY ? a.position.y : b.position.y,
                 flipX ? b.texCoord.x : a.texCoord.x, flipY ? b.texCoord.y : a.texCoord.y,
                 flipX ? a.texCoord.x : b.texCoord.x, flipY ? a.texCoord.y : b.texCoord.y, t, gray,
                 a.color, false);
    }
}

void CpuGpuBackend::drawColorVertices(std::span<const ColorVertex> vertices) {
    logDraw(GpuPipeline::color, 0, vertices.size(), false, vertices.size_bytes());
    for (std::size_t i = 0; i + 6 <= vertices.size(); i += 6) {
        // Without texture coordinates there is nothing to keep paired, so min and max are enough.
        // The first vertex's colour fills the whole quad.
        const ColorVertex& a = vertices[i];
        const ColorVertex& b = vertices[i + 4];
        fillQuad(std::min(a.position.x, b.position.x), std::min(a.position.y, b.position.y),
                 std::max(a.position.x, b.position.x), std::max(a.position.y, b.position.y), 0, 0,
                 0, 0, nullptr, false, a.color, true);
    }
}

// Returns the frame as bytes with the top row first. The colours stay premultiplied; they are not
// divided by alpha.
std::vector<std::uint8_t> CpuGpuBackend::frameRGBA() const {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(width_) * height_ * 4);
    auto byte = [](float v) {
        // Clamping comes before the conversion, since blended values can exceed 1 and would wrap
        // in a byte. 0.5 gives 127.5 and rounds to 128.
        return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.f, 1.f) * 255.f));
    };
    for (int y = 0; y < height_; ++y)
        for (int x = 0; x < width_; ++x) {
            // Rows are stored bottom first. In a frame 3 high, output row 0 reads stored row 2.
            const Float4& p = pixels_[static_cast<std::size_t>(height_ - 1 - y) * width_ + x];
            std::uint8_t* o = &out[(static_cast<std::size_t>(y) * width_ + x) * 4];
            o[0] = byte(p.r);
            o[1] = byte(p.g);
            o[2] = byte(p.b);
            o[3] = byte(p.a);
        }
    return out;
}

}  // namespace tervix::gpu
