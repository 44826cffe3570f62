/*
 * Picks the one scalar a symbol font is looked up by; an empty character, a longer cluster or a
 * pair without a variation selector gives none.
 */
#include "tervix/core/frame/glyph_fallback.h"

namespace tervix {

namespace {

bool isVariationSelector(std::uint32_t s) {
    return (s >= 0x180B && s <= 0x180D) || s == 0x180F || (s >= 0xFE00 && s <= 0xFE0F) ||
           (s >= 0xE0100 && s <= 0xE01EF);
}

}  // namespace

std::optional<char32_t> glyphFallbackBaseScalar(std::span<const std::uint32_t> character) {
    if (character.size() == 1) return character[0];
    if (character.size() == 2 && isVariationSelector(character[1])) return character[0];
    return std::nullopt;
}

}  // namespace tervix
