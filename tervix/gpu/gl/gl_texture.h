// Textures of the share group for the glyph atlases and images: one byte a
// texel (GL_R8, grayscale glyph coverage) or four, in B, G, R, A order (the
// colour atlas) or R, G, B, A order (images), stored as GL_RGBA8 either
// way and premultiplied. Sides are bounded by the
// device's GL_MAX_TEXTURE_SIZE. Made, written and read with a context of the
// group current; a released texture's name goes to the graveyard.
#pragma once

#include <QSize>

#include <cstdint>
#include <memory>
#include <vector>

#include "support/result.h"
#include "tervix/gpu/gl/gl_object_graveyard.h"

namespace tervix {

enum class GlTextureFormat : std::uint8_t { r8, bgra8, rgba8 };

class GlTexture {
  public:
    // Cleared to zero; fails for a side below 1 or above maxSide.
    static Result<std::unique_ptr<GlTexture>> create(GlTextureFormat format, QSize size,
                                                     int maxSide,
                                                     std::shared_ptr<GlObjectGraveyard> graveyard);
    ~GlTexture();
    GlTexture(const GlTexture&) = delete;
    GlTexture& operator=(const GlTexture&) = delete;

    // Copies a w x h block of texels (rows of bytesPerRow, top first) to
    // (x, y); false when it does not fit.
    bool upload(int x, int y, int width, int height, const void* texels, int bytesPerRow);
    // Every texel, rows top first (what the atlas's CPU copy is checked against).
    std::vector<std::uint8_t> read() const;

    GlTextureFormat format() const { return format_; }
    QSize size() const { return size_; }
    unsigned name() const { return name_; }
    int bytesPerTexel() const { return format_ == GlTextureFormat::r8 ? 1 : 4; }

  private:
    GlTexture(GlTextureFormat format, QSize size, unsigned name,
              std::shared_ptr<GlObjectGraveyard> graveyard)
        : format_(format), size_(size), name_(name), graveyard_(std::move(graveyard)) {}

    GlTextureFormat format_;
    QSize size_;
    unsigned name_;
    std::shared_ptr<GlObjectGraveyard> graveyard_;
};

}  // namespace tervix
