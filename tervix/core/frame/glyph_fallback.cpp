#include "tervix/core/frame/glyph_fallback.h"

namespace tervix {

std::optional<char32_t> glyphFallbackBaseScalar(std::span<const std::uint32_t> character) {
    if (character.size() == 1) return character[0];
    if (character.size() == 2 && character[1] >= 0xFE00 && character[1] <= 0xFE0F)
        return character[0];
    return std::nullopt;
}

}  // namespace tervix
