// The frame pipeline's fonts as this library makes them: a face of a
// FontSet (or a host's icon face) behind the core's FrameFont, so
// snapshots and render contexts carry the very faces the drawing uses.
#pragma once

#include <memory>

#include "tervix/core/frame/frame_font.h"
#include "tervix/render/font_set.h"

namespace tervix::render {

class TerminalFont final : public FrameFont {
  public:
    // set: the family the face belongs to, none for a lone (host) face.
    TerminalFont(std::shared_ptr<FontFace> face, std::shared_ptr<FontSet> set);

    double pointSize() const override { return face_->pointSize(); }
    bool hasGlyph(char32_t scalar) const override { return face_->hasGlyph(scalar); }
    std::size_t cacheHash() const override { return static_cast<std::size_t>(face_->id()); }

    const std::shared_ptr<FontFace>& face() const { return face_; }
    const std::shared_ptr<FontSet>& set() const { return set_; }

  private:
    std::shared_ptr<FontFace> face_;
    std::shared_ptr<FontSet> set_;
};

// The four faces of a set as a frame's fonts.
FrameFontSet frameFonts(const std::shared_ptr<FontSet>& set);
// A lone face (a host's icon font) as a frame font.
FrameFontReference frameFont(std::shared_ptr<FontFace> face);

// The face behind a frame font; null for a font this library did not make.
const FontFace* faceOf(const FrameFontReference& font);
// The set behind a frame's normal font; null when there is none.
FontSet* fontSetOf(const FrameFontSet& fonts);

}  // namespace tervix::render
