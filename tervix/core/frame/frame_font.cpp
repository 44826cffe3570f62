/*
 * Picks a cell's font from its bold and italic bits, testing both together first because either
 * single test would match too.
 */
#include "tervix/core/frame/frame_font.h"

namespace tervix {

const FrameFontReference& FrameFontSet::font(const Attribute& attribute) const {
    const bool bold = attribute.style.contains(CharacterStyle::bold);
    const bool italic = attribute.style.contains(CharacterStyle::italic);
    if (bold && italic) return boldItalicReference;
    if (bold) return boldReference;
    if (italic) return italicReference;
    return normalReference;
}

}  // namespace tervix
