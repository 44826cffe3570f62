// Turns one terminal row into what is drawn: text cut into segments whose
// cells share one width, with the resolved font, colours and decorations of
// each run, plus the cells drawn as shapes (box drawing, block elements,
// Powerline). Right-to-left rows come out in the visual order of their
// bidi layout. One builder per drawing thread; it keeps attribute caches.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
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
    // Views into the row's storage (ViewLineInfo).
    std::u32string_view text;
    std::span<const TextSpan> spans;
    // Per scalar of text, the ordinal of its cell within the segment.
    std::span<const int> textToCellOrdinal;
    // Every cell gave exactly one scalar: a text index is its cell ordinal.
    bool textIsCellIdentity = true;

    // Where the views lie in the row's storage.
    std::size_t textBegin = 0, textEnd = 0;
    std::size_t spansBegin = 0, spansEnd = 0;
    std::size_t ordinalsBegin = 0, ordinalsEnd = 0;
};

struct ViewLineInfo {
    std::vector<ViewLineSegment> segments;
    // The row's inline images, passed through.
    const std::vector<SnapshotImage>* images = nullptr;
    std::vector<KittyPlaceholderCell> placeholderCells;
    std::vector<BlockElementRenderItem> blockElements;
    std::vector<BoxDrawingRenderItem> boxDrawings;
    std::vector<PowerlineRenderItem> powerlineGlyphs;

    // What the segments view, one buffer each for the whole row, so a
    // builder reuses them from row to row. A copy views its own.
    std::vector<char32_t> textStorage;
    std::vector<TextSpan> spanStorage;
    std::vector<int> ordinalStorage;

    ViewLineInfo() = default;
    ViewLineInfo(const ViewLineInfo& other);
    ViewLineInfo& operator=(const ViewLineInfo& other);
    ViewLineInfo(ViewLineInfo&&) noexcept = default;
    ViewLineInfo& operator=(ViewLineInfo&&) noexcept = default;
    // Points every segment's views into this row's storage.
    void bindSegments();
};

class SnapshotTextBuilder {
  public:
    // A snapshot row (its cells, bidi layout and images), read without the
    // terminal lock. The result stays valid until the next call: its storage
    // is reused, so building rows in steady state allocates nothing.
    const ViewLineInfo& buildRow(const TerminalSnapshot::Row& row, int absoluteRow,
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
    // The attributes of a run without a host fallback glyph, built once per
    // (attribute, link, selected, hidden) and render context.
    const std::shared_ptr<const TextAttributes>& runAttributes(std::uint32_t reference,
                                                               const Attribute& attribute,
                                                               bool linked, bool selected,
                                                               bool blinkHidden,
                                                               const SnapshotRenderContext& context);
    void startSegment(int column, int width);
    void finishSegment();
    void flushPending();
    // Appends a run to the segment; cellLengths holds the scalars each of
    // its cells gave.
    void appendToSegment(std::u32string_view runText,
                         const std::shared_ptr<const TextAttributes>& attributes,
                         std::span<const int> cellLengths);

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
        // Selected and hidden forms, by selected | hidden << 1 (0 unused).
        std::shared_ptr<const TextAttributes> variants[4];
    };
    std::unordered_map<CacheKey, CacheEntry, CacheKeyHash> attributeCache_;
    std::uint64_t attributeCacheContextId_ = 0;
    bool haveContext_ = false;
    // (style index << 32 | scalar): whether the style font has the glyph.
    std::unordered_map<std::uint64_t, bool> glyphCoverage_;
    // scalar: the provider's font for it (a provider may use several).
    std::unordered_map<char32_t, FrameFontReference> fallbackFonts_;

    // Storage of the row being built, reused from row to row.
    ViewLineInfo line_;
    ViewLineSegment segment_;
    bool haveSegment_ = false;
    int nextCellOrdinal_ = 0;
    std::u32string pendingText_;
    std::vector<int> pendingLengths_;
    std::shared_ptr<const TextAttributes> pendingAttributes_;
    std::u32string cellText_;
    std::vector<std::uint32_t> scalars_;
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
