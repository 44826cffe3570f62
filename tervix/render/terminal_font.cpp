/*
 * Wraps the faces of a font set, or one lone face, as the frame fonts that snapshots carry, and
 * unwraps them again for drawing. Unwrapping goes by dynamic type, so a null font or another kind
 * of FrameFont gives null.
 */
#include "tervix/render/terminal_font.h"

namespace tervix::render {

TerminalFont::TerminalFont(std::shared_ptr<FontFace> face, std::shared_ptr<FontSet> set)
    : face_(std::move(face)), set_(std::move(set)) {}

// With no set the four references keep their defaults. Otherwise each font also shares ownership
// of the set.
FrameFontSet frameFonts(const std::shared_ptr<FontSet>& set) {
    FrameFontSet fonts;
    if (!set) return fonts;
    fonts.normalReference = std::make_shared<TerminalFont>(set->normal(), set);
    fonts.boldReference = std::make_shared<TerminalFont>(set->bold(), set);
    fonts.italicReference = std::make_shared<TerminalFont>(set->italic(), set);
    fonts.boldItalicReference = std::make_shared<TerminalFont>(set->boldItalic(), set);
    return fonts;
}

FrameFontReference frameFont(std::shared_ptr<FontFace> face) {
    if (!face) return nullptr;
    return std::make_shared<TerminalFont>(std::move(face), nullptr);
}

// The pointer is borrowed from the font, so keep the font alive while using it.
const FontFace* faceOf(const FrameFontReference& font) {
    const auto* ours = dynamic_cast<const TerminalFont*>(font.get());
    return ours ? ours->face().get() : nullptr;
}

FontSet* fontSetOf(const FrameFontSet& fonts) {
    const auto* ours = dynamic_cast<const TerminalFont*>(fonts.normalReference.get());
    return ours ? ours->set().get() : nullptr;
}

}  // namespace tervix::render
