/*
 * Turns one snapshot row into text segments, attribute spans and lists of cells drawn as shapes or
 * image placeholders. buildRow decodes cells from left to right as drawn and gathers neighbours
 * with equal attributes and flags into a pending run. The run is flushed into the current segment
 * when something changes, and a segment closes when the cell width does. Text, spans and ordinals
 * for the whole row sit in shared storage, which segments address by offset until the views are
 * bound at the end. Attributes, glyph coverage and fallback fonts are cached across rows until the
 * context identity changes.
 */
#include "tervix/render/row_text_builder.h"

#include <algorithm>

#include "tervix/core/storage/buffer_line.h"
#include "tervix/render/terminal_font.h"
#include "tervix/core/unicode/unicode_util.h"

namespace tervix::render {

namespace {

// Blank cells have no attribute index, so their cache reference is made from their colour. Palette
// blanks take 16777216 to 16777471, and RGB blanks start at 33554432, which keeps the two kinds
// apart.
constexpr std::uint32_t paletteBlankReference = 1u << 24;
constexpr std::uint32_t rgbBlankReference = 1u << 25;

bool isArabicIsolated(char32_t s) {
    return (s >= 0x0600 && s <= 0x06FF) || (s >= 0x0750 && s <= 0x077F) ||
           (s >= 0x0870 && s <= 0x08FF) || (s >= 0xFB50 && s <= 0xFDFF) ||
           (s >= 0xFE70 && s <= 0xFEFC);
}

// buildRow asks this both when it looks for a fallback font and when it picks shapes. The two uses
// must agree, or a cell drawn as a shape would also go looking for a glyph.
bool isPowerlineSolid(char32_t s) { return s == 0xE0B0 || s == 0xE0B2 || s == 0xE0B4 || s == 0xE0B6; }

// Takes the midpoint of text and background and keeps the text's alpha: 1.0 over 0.0 gives 0.5.
FrameColor dimmed(FrameColor fg, FrameColor bg) {
    return {(fg.red + bg.red) / 2, (fg.green + bg.green) / 2, (fg.blue + bg.blue) / 2, fg.alpha};
}

struct DecodedCell {
    PackedCell packed;
    int width = 1;
    std::uint32_t reference = 0;
    Attribute attribute;
};

DecodedCell decode(const BufferLine& line, int col) {
    DecodedCell d;
    const int count = line.count();
    // Columns past the stored cells repeat the last one: with 5 cells, column 9 reads cell 4. A
    // line with no cells keeps the default cell.
    if (count > 0) d.packed = line.cells()[std::min(col, count - 1)];
    d.width = d.packed.isWideLeading() ? 2 : 1;
    switch (d.packed.tag()) {
        case PackedCell::tagPaletteBlank:
            d.reference = paletteBlankReference + (d.packed.content() & 0xFF);
            d.attribute.bg = Attribute::Color::ansi256(static_cast<std::uint8_t>(d.packed.content()));
            break;
        case PackedCell::tagRgbBlank: {
            const std::uint32_t rgb = d.packed.content();
            d.reference = rgbBlankReference + rgb;
            // Red sits in the lowest byte, so content 0x030201 gives red 1, green 2 and blue 3.
            // The casts drop the higher bits.
            d.attribute.bg = Attribute::Color::trueColor(static_cast<std::uint8_t>(rgb & 0xFF),
                                                         static_cast<std::uint8_t>(rgb >> 8),
                                                         static_cast<std::uint8_t>(rgb >> 16));
            break;
        }
        default:
            d.reference = d.packed.attributeIndex();
            // Without an arena the index has nothing to refer to, and the default attribute
            // stands.
            if (line.arena()) d.attribute = line.arena()->attribute(d.packed.attributeIndex());
    }
    return d;
}

// The cell's text: its scalar or grapheme; blanks a space.
void cellText(const BufferLine& line, PackedCell cell, std::u32string& out) {
    out.clear();
    if (cell.tag() == PackedCell::tagScalar) {
        if (cell.content() != 0) out.push_back(static_cast<char32_t>(cell.content()));
    } else if (cell.tag() == PackedCell::tagGrapheme && line.arena()) {
        for (std::uint32_t s : line.arena()->graphemeScalars(cell.content()))
            out.push_back(static_cast<char32_t>(s));
    }
    // The result is never empty, which lets buildRow read text[0] without a check.
    if (out.empty()) out.push_back(U' ');
}

}  // namespace

// The segments' views still point into the other object's storage after the member copy, so they
// are bound again to this one's. The images pointer is shared, not copied deeply, so both objects
// refer to the same row's images.
ViewLineInfo::ViewLineInfo(const ViewLineInfo& other)
    : segments(other.segments),
      images(other.images),
      placeholderCells(other.placeholderCells),
      blockElements(other.blockElements),
      boxDrawings(other.boxDrawings),
      powerlineGlyphs(other.powerlineGlyphs),
      textStorage(other.textStorage),
      spanStorage(other.spanStorage),
      ordinalStorage(other.ordinalStorage) {
    bindSegments();
}

ViewLineInfo& ViewLineInfo::operator=(const ViewLineInfo& other) {
    if (this != &other) {
        // Going through the copy constructor keeps the rebinding in one place, and an allocation
        // that fails there leaves the current contents untouched.
        ViewLineInfo copy(other);
        *this = std::move(copy);
    }
    return *this;
}

// Offsets stay valid while the storage grows, but pointers do not, so this has to run after the
// last append. A segment with textBegin 4 and textEnd 9 gets a view of 5 scalars.
void ViewLineInfo::bindSegments() {
    for (ViewLineSegment& s : segments) {
        s.text = {textStorage.data() + s.textBegin, s.textEnd - s.textBegin};
        s.spans = {spanStorage.data() + s.spansBegin, s.spansEnd - s.spansBegin};
        s.textToCellOrdinal = {ordinalStorage.data() + s.ordinalsBegin,
                               s.ordinalsEnd - s.ordinalsBegin};
    }
}

FrameColor mapColor(const Attribute::Color& color, bool isFg, bool isBold,
              const SnapshotRenderContext& context) {
    using Kind = Attribute::Color::Kind;
    switch (color.kind()) {
        case Kind::ansi256: {
            int i = color.code();
            int index = i;
            // With bright colours on, bold code 1 becomes 9. With them off, bright codes fold back
            // onto the normal ones, so 9 becomes 1, and buildAttributes shows the difference with
            // a bold face instead.
            if (context.useBrightColors) {
                if (isBold && i <= 6) index = i + 8;
            } else if (i >= 8 && i <= 15) {
                index = i - 8;
            }
            if (index < static_cast<int>(colors(context).ansiColors.size()))
                return colors(context).ansiColors[static_cast<std::size_t>(index)];
            // A palette too short for the index falls back to the default colour for the same
            // role.
            return isFg ? colors(context).effectiveForegroundColor : colors(context).effectiveBackgroundColor;
        }
        case Kind::trueColor:
            return {color.red() / 255.0, color.green() / 255.0, color.blue() / 255.0, 1};
        case Kind::defaultColor:
            return isFg ? colors(context).effectiveForegroundColor : colors(context).effectiveBackgroundColor;
        case Kind::defaultInvertedColor:
            // The roles are swapped here, and alpha is forced to 1 so that text painted in a
            // translucent background's colour stays opaque.
            return withAlpha(isFg ? colors(context).effectiveBackgroundColor
                                  : colors(context).effectiveForegroundColor,
                             1);
    }
    return colors(context).effectiveForegroundColor;
}

TextAttributes SnapshotTextBuilder::buildAttributes(const Attribute& attribute, bool withUrl,
                                                    const SnapshotRenderContext& context) const {
    using Kind = Attribute::Color::Kind;
    const bool bold = attribute.style.contains(CharacterStyle::bold);
    const bool italic = attribute.style.contains(CharacterStyle::italic);
    Attribute::Color fg = attribute.fg, bg = attribute.bg;
    auto isSet = [](const Attribute::Color& c) {
        return c.kind() == Kind::ansi256 || c.kind() == Kind::trueColor;
    };
    // Inversion works on the colour kinds before they are mapped. Palette 1 on a default
    // background becomes inverted-default text on palette 1, which keeps an unset side tied to the
    // context's defaults.
    if (attribute.style.contains(CharacterStyle::inverse)) {
        const Attribute::Color inverted = Attribute::Color::defaultInvertedColor();
        const Attribute::Color newFg = isSet(bg) ? bg : inverted;
        const Attribute::Color newBg = isSet(fg) ? fg : inverted;
        fg = newFg;
        bg = newBg;
    }
    // Without bright colours, bright palette text shows as bold instead.
    const bool boldFace = bold || (fg.kind() == Kind::ansi256 && fg.code() >= 8 &&
                                   fg.code() <= 15 && !context.useBrightColors);
    TextAttributes a;
    a.font = styleFace(context, boldFace, italic);
    a.foreground = mapColor(fg, true, bold, context);
    a.background = mapColor(bg, false, false, context);
    // Needs both mapped colours, and has to come before the underline and strikethrough, which
    // copy the foreground and so get dimmed with it.
    if (attribute.style.contains(CharacterStyle::dim)) a.foreground = dimmed(a.foreground, a.background);
    // Tested after inversion, so inverse text with default colours counts as having a background
    // of its own.
    a.explicitBackground = bg.kind() != Kind::defaultColor;
    if (attribute.style.contains(CharacterStyle::underline)) {
        a.underlineColor = attribute.underlineColor
                               ? mapColor(*attribute.underlineColor, true, bold, context)
                               : a.foreground;
        int u = static_cast<int>(attribute.underlineStyle);
        // The underline flag without a style means a single line.
        if (u == 0) u = 1;
        // Indexed by the style number, which must lie between 0 and 5. Style 3 has no pattern here
        // and maps to a plain single underline; the exact style is kept in tervixUnderlineStyle.
        static constexpr int standard[] = {0, underlineSingle, underlineDouble, underlineSingle,
                                           underlineSingle | underlinePatternDot,
                                           underlineSingle | underlinePatternDash};
        a.underlineStyle = standard[u];
        a.tervixUnderlineStyle = u;
    }
    if (attribute.style.contains(CharacterStyle::crossedOut)) {
        a.strikethroughColor = a.foreground;
        a.strikethroughStyle = 1;
    }
    // Comes last so that the link's dashed underline replaces the cell's own, including its
    // colour. A strikethrough is left in place.
    if (withUrl) {
        a.underlineStyle = underlineSingle;
        a.underlineColor = a.foreground;
        a.tervixUnderlineStyle = static_cast<int>(UnderlineStyle::dashed);
    }
    return a;
}

// The pointer is borrowed from the font set, and is null when the context has no set of this
// library's fonts.
const FontFace* styleFace(const SnapshotRenderContext& context, bool bold, bool italic) {
    const FontSet* fonts = fontSet(context);
    return fonts ? fonts->face(bold, italic).get() : nullptr;
}

TextAttributes caretAttributes(const Attribute& attribute, FrameColor fg, FrameColor bg,
                               const SnapshotRenderContext& context) {
    const bool bold = attribute.style.contains(CharacterStyle::bold);
    const bool italic = attribute.style.contains(CharacterStyle::italic);
    // The caller supplies the caret's colours, and the cell's own text and background colours are
    // not used. Inverse therefore swaps the supplied pair, before the underline and strikethrough
    // pick up fg.
    if (attribute.style.contains(CharacterStyle::inverse)) std::swap(fg, bg);
    TextAttributes a;
    a.font = styleFace(context, bold, italic);
    a.foreground = fg;
    a.background = bg;
    if (attribute.style.contains(CharacterStyle::underline)) {
        a.underlineColor = attribute.underlineColor
                               ? mapColor(*attribute.underlineColor, true, bold, context)
                               : fg;
        const int u = std::max(1, static_cast<int>(attribute.underlineStyle));
        a.underlineStyle = u == 2 ? underlineDouble : underlineSingle;
        a.tervixUnderlineStyle = u;
    }
    if (attribute.style.contains(CharacterStyle::crossedOut)) {
        a.strikethroughColor = fg;
        a.strikethroughStyle = 1;
    }
    return a;
}

void SnapshotTextBuilder::prepareAttributeCache(const SnapshotRenderContext& context) {
    // The flag forces the first call through, even if the context's identity happens to equal the
    // stored initial value.
    if (haveContext_ && attributeCacheContextId_ == context.identity) return;
    // All three caches depend on the context's fonts or fallback provider, so they are dropped
    // together. The provider's generation is part of the identity, so a new generation leads to
    // fresh lookups here.
    attributeCache_.clear();
    glyphCoverage_.clear();
    fallbackFonts_.clear();
    attributeCacheContextId_ = context.identity;
    haveContext_ = true;
}

// Gives a fallback only if the provider has a policy for the base scalar, the styled face lacks
// the glyph and the provider's font has a usable face. Any other outcome is empty, and the cell
// then keeps its normal attributes.
std::optional<SnapshotTextBuilder::Fallback> SnapshotTextBuilder::resolveGlyphFallback(
    std::u32string_view character, const FontFace* styleFont, const SnapshotRenderContext& context) {
    const FontSet* set = fontSet(context);
    if (!context.glyphFallbackProvider || !set) return std::nullopt;
    const auto scalar = glyphFallbackBaseScalar(character);
    if (!scalar) return std::nullopt;
    GlyphPlacementPolicyReference reference = context.glyphFallbackProvider->placementPolicy(*scalar);
    // A policy of another kind counts as none.
    std::shared_ptr<const GlyphPlacementPolicy> policy(reference, placementPolicyOf(reference));
    if (!policy) return std::nullopt;
    const FontSet& fonts = *set;
    if (!styleFont) styleFont = fonts.normal().get();
    const std::uint64_t styleIndex = styleFont == fonts.normal().get()   ? 0
                                     : styleFont == fonts.bold().get()   ? 1
                                     : styleFont == fonts.italic().get() ? 2
                                                                         : 3;
    // The style goes above the 32 bits of the scalar, since a glyph may exist in one face and not
    // in another. Bold with U+E0A0 gives 0x10000E0A0.
    const std::uint64_t key = styleIndex << 32 | *scalar;
    auto covered = glyphCoverage_.find(key);
    if (covered == glyphCoverage_.end()) {
        // The cache is emptied once it holds 1024 entries. Clearing before the insert keeps the
        // new iterator valid.
        if (glyphCoverage_.size() > 1023) glyphCoverage_.clear();
        covered = glyphCoverage_.emplace(key, styleFont->hasGlyph(*scalar)).first;
    }
    if (covered->second) return std::nullopt;
    auto font = fallbackFonts_.find(*scalar);
    if (font == fallbackFonts_.end()) {
        if (fallbackFonts_.size() > 1023) fallbackFonts_.clear();
        // Whatever the provider answers is stored, so a scalar without a usable face is not asked
        // about again until the cache is cleared.
        font = fallbackFonts_
                   .emplace(*scalar, context.glyphFallbackProvider->fallbackFont(fonts.normal()->pointSize(), *scalar))
                   .first;
    }
    const FontFace* face = faceOf(font->second);
    if (!face) return std::nullopt;
    return Fallback{face, std::move(policy)};
}

const std::shared_ptr<const TextAttributes>& SnapshotTextBuilder::runAttributes(
    std::uint32_t reference, const Attribute& attribute, bool linked, bool selected,
    bool blinkHidden, const SnapshotRenderContext& context) {
    auto it = attributeCache_.find({reference, linked});
    // The reference is an index into the line's own arena, so the same number can stand for
    // another attribute on another line. The stored attribute is compared to catch that, and
    // replacing the entry also drops its outdated variants.
    if (it == attributeCache_.end() || !(it->second.attribute == attribute)) {
        auto base = std::make_shared<const TextAttributes>(buildAttributes(attribute, linked, context));
        it = attributeCache_.insert_or_assign({reference, linked}, CacheEntry{attribute, std::move(base), {}})
                 .first;
    }
    CacheEntry& entry = it->second;
    if (!selected && !blinkHidden) return entry.attributes;
    // Selected is 1, hidden is 2 and both together are 3. Index 0 goes unused because the plain
    // case has already returned.
    std::shared_ptr<const TextAttributes>& variant = entry.variants[selected | blinkHidden << 1];
    if (!variant) {
        TextAttributes changed = *entry.attributes;
        if (selected) {
            changed.selectionBackground = colors(context).selectedTextBackgroundColor;
            changed.foreground = colors(context).selectedTextForegroundColor;
            if (changed.underlineColor) changed.underlineColor = changed.foreground;
            if (changed.strikethroughColor) changed.strikethroughColor = changed.foreground;
        }
        // Applied after the selection, so a hidden cell that is selected still shows the selection
        // background while its text and lines disappear.
        if (blinkHidden) {
            changed.foreground = clearColor;
            changed.underlineColor.reset();
            changed.underlineStyle.reset();
            changed.strikethroughColor.reset();
            changed.strikethroughStyle.reset();
            changed.tervixUnderlineStyle.reset();
        }
        variant = std::make_shared<const TextAttributes>(changed);
    }
    return variant;
}

void SnapshotTextBuilder::appendToSegment(std::u32string_view runText,
                                          const std::shared_ptr<const TextAttributes>& attributes,
                                          std::span<const int> cellLengths) {
    // Span positions count from the segment's start, not the row's: with textBegin 10 and 14
    // scalars stored, the new span starts at 4.
    const std::size_t start = line_.textStorage.size() - segment_.textBegin;
    line_.textStorage.insert(line_.textStorage.end(), runText.begin(), runText.end());
    if (!runText.empty())
        line_.spanStorage.push_back(
            {static_cast<int>(start), static_cast<int>(runText.size()), attributes});
    // Goes up once per appended run, whatever its length; finishSegment only asks whether it is
    // above zero.
    ++segment_.characterCount;
    for (int n : cellLengths) {
        // Each scalar gets the ordinal of its cell, so lengths 1, 2, 1 add 0, 1, 1, 2. The lengths
        // must add up to the size of the text for the two storages to stay in step.
        line_.ordinalStorage.insert(line_.ordinalStorage.end(),
                                    static_cast<std::size_t>(std::max(n, 1)), nextCellOrdinal_);
        // Once a cell holds several scalars, a text index no longer equals a cell index.
        if (n > 1) segment_.textIsCellIdentity = false;
        ++nextCellOrdinal_;
    }
}

void SnapshotTextBuilder::flushPending() {
    if (!pendingText_.empty() && pendingAttributes_ && haveSegment_)
        appendToSegment(pendingText_, pendingAttributes_, pendingLengths_);
    // Only the text and lengths are cleared. The attributes stay because shape cells appended
    // right after a flush use them, as do later cells of the same run.
    pendingText_.clear();
    pendingLengths_.clear();
}

void SnapshotTextBuilder::finishSegment() {
    // A segment that received no text is not emitted.
    if (haveSegment_ && segment_.characterCount > 0) {
        // Only the end offsets are set here; the views wait for bindSegments, as the storage may
        // still move.
        segment_.textEnd = line_.textStorage.size();
        segment_.spansEnd = line_.spanStorage.size();
        segment_.ordinalsEnd = line_.ordinalStorage.size();
        line_.segments.push_back(segment_);
    }
    haveSegment_ = false;
}

void SnapshotTextBuilder::startSegment(int column, int width) {
    // Pending text belongs to the old segment, so it has to be flushed before that segment is
    // closed and segment_ is reset.
    flushPending();
    finishSegment();
    segment_ = ViewLineSegment{};
    segment_.column = column;
    segment_.columnWidth = width;
    segment_.textBegin = line_.textStorage.size();
    segment_.spansBegin = line_.spanStorage.size();
    segment_.ordinalsBegin = line_.ordinalStorage.size();
    nextCellOrdinal_ = 0;
    haveSegment_ = true;
}

// The result refers to the builder's own row, which the next call overwrites, so a caller that
// keeps rows has to copy them. The row passed in must outlive the result's use of images, which
// are only pointed to.
const ViewLineInfo& SnapshotTextBuilder::buildRow(const TerminalSnapshot::Row& row,
                                                  int absoluteRow,
                                                  const SnapshotRenderContext& context) {
    line_.segments.clear();
    line_.textStorage.clear();
    line_.spanStorage.clear();
    line_.ordinalStorage.clear();
    line_.placeholderCells.clear();
    line_.blockElements.clear();
    line_.boxDrawings.clear();
    line_.powerlineGlyphs.clear();
    line_.images = &row.images;
    haveSegment_ = false;
    pendingText_.clear();
    pendingLengths_.clear();
    pendingAttributes_.reset();

    const BufferLine& line = *row.line;
    const BidiRowLayout* bidi = row.bidiLayout.get();
    std::optional<KittyPlaceholderCell> previousPlaceholder;
    Attribute previousPlaceholderAttribute;
    prepareAttributeCache(context);
    const auto sel = context.selection.columns(absoluteRow);

    // The run being gathered: cells of one attribute and the same flags.
    struct Pending {
        std::uint32_t reference = 0;
        bool linked = false, selected = false, blinkHidden = false;
        std::optional<Fallback> fallback;
        bool valid = false;
    } pending;

    std::u32string& text = cellText_;
    int visualCol = 0;
    int logicalCol = 0;
    std::size_t visualIndex = 0;
    while (true) {
        const std::u32string* display = nullptr;
        // With a bidi layout the cells come in visual order, each naming its logical column. Cell
        // data, selection and links go by logicalCol, while positions on screen go by visualCol.
        // Without one, the two advance together.
        if (bidi) {
            if (visualIndex >= bidi->visualCells.size()) break;
            logicalCol = bidi->visualCells[visualIndex].logicalCol;
            if (!bidi->visualCells[visualIndex].display.empty())
                display = &bidi->visualCells[visualIndex].display;
            ++visualIndex;
        } else if (logicalCol >= context.cols) {
            break;
        }
        const DecodedCell cell = decode(line, logicalCol);
        const int width = cell.width;
        // A segment holds cells of one width. Two narrow cells, a wide one and another narrow one
        // give segments at columns 0, 2 and 4.
        if (!haveSegment_ || segment_.columnWidth != width) startSegment(visualCol, width);

        // A wide cell counts as selected when either half is: at column 4 it covers 4 and 5, so a
        // selection from 5 to 8 includes it.
        const bool selected = sel && sel->lower < logicalCol + width && logicalCol < sel->upper;
        // Invisible text is drawn like blinking text in its hidden phase.
        const bool blinkHidden =
            (!context.textBlinkVisible && cell.attribute.style.contains(CharacterStyle::blink)) ||
            cell.attribute.style.contains(CharacterStyle::invisible);
        bool linked = false;
        const bool carriesLink = cell.packed.payloadCode() != 0;
        switch (context.linkHighlightMode) {
            case LinkHighlightMode::always:
                linked = carriesLink;
                break;
            case LinkHighlightMode::alwaysWithModifier:
                linked = carriesLink && context.commandActive;
                break;
            case LinkHighlightMode::hover:
            case LinkHighlightMode::hoverWithModifier:
                // Empty ranges are ruled out explicitly because the overlap test alone would
                // accept one inside a wide cell: 5 to 5 passes for a cell at column 4 of width 2.
                if (context.linkHighlightRange &&
                    (context.linkHighlightMode == LinkHighlightMode::hover || context.commandActive))
                    for (const LinkMatch::RowRange& h : *context.linkHighlightRange)
                        if (h.row == absoluteRow && h.range.lowerBound != h.range.upperBound &&
                            h.range.lowerBound < logicalCol + width &&
                            logicalCol < h.range.upperBound)
                            linked = true;
                break;
        }

        if (display)
            text = *display;
        else
            cellText(line, cell.packed, text);
        const char32_t scalar = text[0];

        std::optional<Fallback> fallback;
        // Hidden cells and those drawn as custom shapes show no glyph, so no fallback is looked up
        // for them.
        if (context.glyphFallbackProvider && !blinkHidden &&
            (!context.customBlockGlyphs ||
             (!isPowerlineSolid(scalar) && (scalar < 0x2500 || scalar > 0x259F)))) {
            const FontFace* styleFont = nullptr;
            if (auto it = attributeCache_.find({cell.reference, linked});
                it != attributeCache_.end() && it->second.attribute == cell.attribute)
                styleFont = it->second.attributes->font;
            fallback = resolveGlyphFallback(text, styleFont, context);
        }
        // Policies are compared by value, so equal ones held in separate objects do not split a
        // run.
        const bool sameFallback =
            pending.fallback.has_value() == fallback.has_value() &&
            (!fallback || (pending.fallback->font == fallback->font &&
                           *pending.fallback->policy == *fallback->policy));
        const bool sameRun = pending.valid && pending.reference == cell.reference &&
                             pending.linked == linked && pending.selected == selected &&
                             pending.blinkHidden == blinkHidden && sameFallback;
        if (!sameRun) {
            // The gathered text has to go out with the old attributes before they are replaced
            // below.
            flushPending();
            const std::shared_ptr<const TextAttributes>& base =
                runAttributes(cell.reference, cell.attribute, linked, selected, blinkHidden, context);
            if (fallback) {
                // Host fallback glyphs are rare; their attributes are made per run.
                TextAttributes changed = *base;
                changed.font = fallback->font;
                changed.glyphPolicy = fallback->policy;
                pendingAttributes_ = std::make_shared<const TextAttributes>(changed);
            } else {
                pendingAttributes_ = base;
            }
            pending.reference = cell.reference;
            pending.linked = linked;
            pending.selected = selected;
            pending.blinkHidden = blinkHidden;
            pending.fallback = fallback;
            pending.valid = true;
        }

        static constexpr int oneCell[] = {1};
        // Always set by now, since the first cell never matches a pending run that is not yet
        // valid. Being the run's colour, it already reflects selection and dimming.
        const FrameColor shapeColor = pendingAttributes_->foreground;
        bool shape = false;
        if (context.customBlockGlyphs && !blinkHidden) {
            if (isPowerlineSolid(scalar)) {
                line_.powerlineGlyphs.push_back({visualCol, width, scalar, shapeColor});
                shape = true;
            } else if (scalar >= 0x2500 && scalar <= 0x257F) {
                line_.boxDrawings.push_back({visualCol, width, scalar, shapeColor});
                shape = true;
            } else if (auto rects = blockElementRects(scalar); !rects.empty()) {
                line_.blockElements.push_back({visualCol, width, scalar, rects, shapeColor});
                shape = true;
            }
        }
        std::optional<KittyPlaceholderCell> placeholder;
        if (!shape && text[0] == kittyPlaceholderCharacter) {
            scalars_.assign(text.begin(), text.end());
            placeholder = KittyPlaceholder::decode(
                scalars_, cell.attribute, absoluteRow, visualCol, previousPlaceholder,
                previousPlaceholder ? &previousPlaceholderAttribute : nullptr);
        }
        // Handed to the decoder for the next cell. Any cell that is not a placeholder resets it,
        // so a sequence does not carry on across a gap.
        previousPlaceholder = placeholder;
        if (placeholder) previousPlaceholderAttribute = cell.attribute;
        if (shape) {
            // Earlier text goes out first to keep cells in order. The space then stands in for the
            // shape, so the cell keeps its ordinal and its background.
            flushPending();
            appendToSegment(U" ", pendingAttributes_, oneCell);
        } else if (placeholder) {
            // The image is drawn over the cell's background.
            flushPending();
            line_.placeholderCells.push_back(*placeholder);
            appendToSegment(U" ", pendingAttributes_, oneCell);
        } else if (blinkHidden) {
            // One space per hidden cell keeps the cell count right without revealing the text, and
            // the cell can still join its run.
            pendingText_ += U' ';
            pendingLengths_.push_back(1);
        } else if (bidi && (text.size() > 1 || isArabicIsolated(scalar))) {
            // Shaped apart, so the font never joins or reorders across cells.
            startSegment(visualCol, width);
            const int length[] = {static_cast<int>(text.size())};
            appendToSegment(text, pendingAttributes_, length);
            finishSegment();
            // Later cells continue in a new segment one cell further on. If none follow, or the
            // width changes, it stays empty and finishSegment drops it.
            startSegment(visualCol + width, width);
        } else {
            pendingText_ += text;
            int length = static_cast<int>(text.size());
            if (text.size() == 1 && !fallback) {
                const std::uint32_t one[] = {static_cast<std::uint32_t>(scalar)};
                if (UnicodeUtil::prefersTextPresentation(one)) {
                    // The variation selector asks for the text form of a character that could also
                    // show as emoji. The cell then has 2 scalars, so its length has to grow as
                    // well.
                    pendingText_ += U'\uFE0E';
                    ++length;
                }
            }
            pendingLengths_.push_back(length);
        }
        visualCol += width;
        // In a bidi row the next logical column comes from the layout instead.
        if (!bidi) logicalCol += width;
    }
    flushPending();
    finishSegment();
    // Has to come last, when the row's storage has stopped growing.
    line_.bindSegments();
    return line_;
}

}  // namespace tervix::render
