// Symbol-font fallback as the host provides it: for a scalar the normal
// fonts lack, a placement policy and a fallback font to draw it with.
#pragma once

#include <cstddef>
#include <memory>
#include <cstdint>
#include <optional>
#include <span>

#include "tervix/core/frame/frame_font.h"

namespace tervix {

// How a glyph from a fallback font is placed in its cell; its meaning
// belongs to the drawing code, which derives from this.
class TerminalGlyphPlacementPolicy {
  public:
    virtual ~TerminalGlyphPlacementPolicy() = default;
};

using GlyphPlacementPolicyReference = std::shared_ptr<const TerminalGlyphPlacementPolicy>;

class TerminalGlyphFallbackProvider {
  public:
    virtual ~TerminalGlyphFallbackProvider() = default;
    // None when the scalar is not one the provider places.
    virtual GlyphPlacementPolicyReference placementPolicy(char32_t scalar) const = 0;
    virtual FrameFontReference fallbackFont(double pointSize) const = 0;
    // The font for one scalar, for a provider that draws from several
    // symbol fonts; by default the one fallback font.
    virtual FrameFontReference fallbackFont(double pointSize, char32_t /*scalar*/) const {
        return fallbackFont(pointSize);
    }
    // Changes whenever what the provider answers changes.
    virtual std::size_t cacheIdentity() const = 0;
};

// The scalar a fallback is looked up for: the character's only scalar, or
// its first when the only other one is a variation selector.
std::optional<char32_t> glyphFallbackBaseScalar(std::span<const std::uint32_t> character);

}  // namespace tervix
