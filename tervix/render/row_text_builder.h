// Turns one terminal row into what is drawn: text cut into segments whose
// cells share one width, with the resolved font, colours and decorations of
// each run, plus the cells drawn as shapes (box drawing, block elements,
// Powerline). Right-to-left rows come out in the visual order of their
// bidi layout. One builder per drawing thread; it keeps attribute caches.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "tervix/core/storage/attribute.h"
#include "tervix/core/frame/kitty_placeholder.h"
#include "tervix/core/frame/terminal_snapshot.h"
#include "tervix/render/glyph_fallback.h"
#include "tervix/render/block_elements.h"
#include "tervix/render/box_drawing.h"
#include "tervix/render/powerline.h"
#include "tervix/render/render_context.h"

namespace tervix::render {

// Standard underline values, as the decorations read them.
inline constexpr int underlineSingle = 0x01;
inline constexpr int underlineDouble = 0x09;
inline constexpr int underlinePatternDot = 0x100;
inline constexpr int underlinePatternDash = 0x200;

struct TextAttributes {
    const FontFace* font = nullptr;
    FrameColor foreground;
    FrameColor background;
    bool explicitBackground = false;
    std::optional<FrameColor> selectionBackground;
    std::optional<int> underlineStyle;        // standard value
    std::optional<int> tervixUnderlineStyle;  // UnderlineStyle raw value
    std::optional<FrameColor> underlineColor;
    std::optional<int> strikethroughStyle;
    std::optional<FrameColor> strikethroughColor;
    // Set for a host fallback glyph, whose font is then the host's.
    std::shared_ptr<const GlyphPlacementPolicy> glyphPolicy;

    bool hasDecorations() const { return underlineStyle || strikethroughStyle; }
};

struct TextSpan {
    int start = 0;  // into the segment's text, in scalars
    int length = 0;
    std::shared_ptr<const TextAttributes> attributes;
};

struct ViewLineSegment {
    int column = 0;  // visual column of the first cell
    int columnWidth = 1;
    int characterCount = 0;
    std::u32string text;
    std::vector<TextSpan> spans;
    // Per scalar of text, the ordinal of its cell within the segment.
    std::vector<int> textToCellOrdinal;
    // Every cell gave exactly one scalar: a text index is its cell ordinal.
    bool textIsCellIdentity = true;
    int nextCellOrdinal = 0;

    // Appends a run; cellLengths holds the scalars each of its cells gave.
    void append(const std::u32string& runText, std::shared_ptr<const TextAttributes> attributes,
                const std::vector<int>& cellLengths);
};

struct ViewLineInfo {
    std::vector<ViewLineSegment> segments;
    // The row's inline images, passed through.
    const std::vector<SnapshotImage>* images = nullptr;
    std::vector<KittyPlaceholderCell> placeholderCells;
    std::vector<BlockElementRenderItem> blockElements;
    std::vector<BoxDrawingRenderItem> boxDrawings;
    std::vector<PowerlineRenderItem> powerlineGlyphs;
};

class SnapshotTextBuilder {
  public:
    // A snapshot row (its cells, bidi layout and images), read without the
    // terminal lock.
    ViewLineInfo buildRow(const TerminalSnapshot::Row& row, int absoluteRow,
                          const SnapshotRenderContext& context);

    TextAttributes buildAttributes(const Attribute& attribute, bool withUrl,
                                   const SnapshotRenderContext& context) const;

    struct Fallback {
        const FontFace* font = nullptr;
        std::shared_ptr<const GlyphPlacementPolicy> policy;
    };
    // The host's font and policy for an icon the style font lacks.
    std::optional<Fallback> resolveGlyphFallback(std::u32string_view character,
                                                 const FontFace* styleFont,
                                                 const SnapshotRenderContext& context);

  private:
    void prepareAttributeCache(const SnapshotRenderContext& context);

    struct CacheKey {
        std::uint32_t reference;
        bool withUrl;
        friend bool operator==(const CacheKey&, const CacheKey&) = default;
    };
    struct CacheKeyHash {
        std::size_t operator()(const CacheKey& k) const {
            return std::hash<std::uint64_t>()(std::uint64_t{k.reference} << 1 | k.withUrl);
        }
    };
    // An entry remembers its attribute, so an index the arena reuses for
    // another attribute is rebuilt rather than drawn stale.
    struct CacheEntry {
        Attribute attribute;
        std::shared_ptr<const TextAttributes> attributes;
    };
    std::unordered_map<CacheKey, CacheEntry, CacheKeyHash> attributeCache_;
    std::uint64_t attributeCacheContextId_ = 0;
    bool haveContext_ = false;
    // (style index << 32 | scalar): whether the style font has the glyph.
    std::unordered_map<std::uint64_t, bool> glyphCoverage_;
    bool fallbackFontResolved_ = false;
    FrameFontReference fallbackFont_;
};

// Palette, true-colour and default colours as a frame resolves them.
FrameColor mapColor(const Attribute::Color& color, bool isFg, bool isBold,
              const SnapshotRenderContext& context);

// The caret's text attributes over given colours: no dim, no explicit
// background.
TextAttributes caretAttributes(const Attribute& attribute, FrameColor fg, FrameColor bg,
                               const SnapshotRenderContext& context);

// The face of a cell's style.
const FontFace* styleFace(const SnapshotRenderContext& context, bool bold, bool italic);

}  // namespace tervix::render
