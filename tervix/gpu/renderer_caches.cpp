/*
 * Keeps glyph results keyed by small font tokens, and merges the profile counters. Tokens of
 * RasterFontRegistry and of GlyphMetricsCache are counted separately, so one class's token means
 * nothing to the other. At its limit the registry refuses new fonts, while the empty-glyph set and
 * the metrics cache throw everything out and start again. The metrics cache drops fonts and
 * measurements together and raises its generation, which is how a handle given out earlier is
 * found stale and renewed on its next use.
 */
#include "tervix/gpu/renderer_caches.h"

#include <algorithm>
#include <cstring>

namespace tervix::gpu {

// The font identities compare their doubles with ==, which holds 0 and -0 equal, so both must give
// the same bits or equal keys could land in different buckets.
std::uint64_t doubleBits(double value) {
    if (value == 0) value = 0;  // -0 hashes as 0
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The lookup comes before the limit check, so fonts already registered still get their token when
// the registry is full.
std::optional<std::uint32_t> RasterFontRegistry::intern(const RasterFontIdentity& font) {
    if (const auto it = tokensByFont_.find(font); it != tokensByFont_.end()) return it->second;
    if (tokensByFont_.size() >= maxFonts) return std::nullopt;
    const std::uint32_t token = nextToken_++;
    tokensByFont_.emplace(font, token);
    return token;
}

void PermanentEmptyGlyphCache::insert(const GlyphKey& key) {
    // A key already held must return here: at the limit, inserting it again would otherwise empty
    // the set for nothing.
    if (values_.count(key)) return;
    if (values_.size() >= maxEntries) {
        values_.clear();
        ++evictionCount_;
    }
    values_.insert(key);
    // The mark survives evictions: the insert that finds 4096 keys leaves one key and a mark of
    // 4096.
    highWaterCount_ = std::max(highWaterCount_, static_cast<std::int64_t>(values_.size()));
}

void PermanentEmptyGlyphCache::removeAll() {
    if (values_.empty()) return;
    values_.clear();
    ++evictionCount_;
}

// A key held in both places counts as drawable, since the drawables are asked first.
GlyphBitmapCacheLookup GlyphBitmapResultCache::lookup(const GlyphKey& key) const {
    if (const auto it = drawables_.find(key); it != drawables_.end())
        return {GlyphLookupKind::drawable, it->second};
    if (permanentEmpty_.contains(key)) return {GlyphLookupKind::permanentlyEmpty, {}};
    return {};
}

GlyphMetricsCache::GlyphMetricsCache(std::size_t maxEntries, std::size_t maxFonts)
    : maxEntries_(std::max<std::size_t>(1, maxEntries)),
      maxFonts_(std::max<std::size_t>(1, maxFonts)) {
    // Reserving is capped so that a very large limit doesn't claim its memory up front.
    values_.reserve(std::min<std::size_t>(maxEntries_, 4096));
    tokensByFont_.reserve(std::min<std::size_t>(maxFonts_, 64));
    fontsByToken_.reserve(std::min<std::size_t>(maxFonts_, 64));
}

// nextToken_ is not reset, so a token from an earlier generation can't name a font registered
// later.
void GlyphMetricsCache::discardGeneration(GlyphMetricsDiscardReason reason) {
    values_.clear();
    tokensByFont_.clear();
    fontsByToken_.clear();
    ++generation_;
    lastDiscardReason_ = reason;
}

GlyphMetricsFont GlyphMetricsCache::intern(const render::FontFace& font,
                                           const render::FontFace* fittingFont,
                                           double renderingScale) {
    const render::FontFace& fitting = fittingFont ? *fittingFont : font;
    const FontIdentity identity{font.id(), fitting.id(), renderingScale};
    if (const auto it = tokensByFont_.find(identity); it != tokensByFont_.end()) {
        // Both maps are filled and cleared together, so at() finds the token. The pointers
        // returned are those registered first, even if the caller passed other objects with the
        // same ids.
        const Registered& r = fontsByToken_.at(it->second);
        return {it->second, r.font, r.fittingFont, r.renderingScale, generation_};
    }
    // This must come before the new font is entered, or the discard would take it too. The handle
    // returned below carries the raised generation.
    if (fontsByToken_.size() >= maxFonts_) discardGeneration(GlyphMetricsDiscardReason::fontLimit);
    const std::uint32_t token = nextToken_++;
    tokensByFont_.emplace(identity, token);
    fontsByToken_.emplace(token, Registered{&font, &fitting, renderingScale});
    fontRegistryHighWater_ = std::max(fontRegistryHighWater_, fontsByToken_.size());
    return {token, &font, &fitting, renderingScale, generation_};
}

// Takes the handle by reference because it may be renewed here; the caller should keep using the
// updated one, or each later call interns again.
GlyphMetricsLookup GlyphMetricsCache::metrics(GlyphMetricsFont& f, std::uint32_t glyph) {
    if (f.generation != generation_) f = intern(*f.font, f.fittingFont, f.renderingScale);
    if (const auto it = values_.find({f.token, glyph}); it != values_.end())
        return {it->second, true};
    const double s = f.renderingScale;
    const render::GlyphBounds ink = f.font->bounds(glyph);
    GlyphMetrics m;
    m.inkX = ink.minX * s;
    m.inkY = ink.minY * s;
    m.inkWidth = ink.width * s;
    m.inkHeight = ink.height * s;
    m.horizontalAdvance = s * f.fittingFont->advance(glyph);
    m.fontSize = f.font->pointSize() * s;
    if (s != 1 && f.font->isColor()) {
        // The rasterising face's ascent at its pixel size over the fitting
        // face's in points.
        const double a = f.fittingFont->metrics().ascent, r = f.font->metrics().ascent * s;
        // With s = 2, a fitting ascent of 12 and a rasterising ascent of 15, r is 30, r / a is 2.5
        // and the result 0.8. Equal ascents give 1. The check on both ascents keeps zero out of
        // the divisions.
        if (a > 0 && r > 0) m.fitInkSizeScale = s / (r / a);
    }
    // The discard also removes this font's token, so the handle is interned again before its key
    // is built. That can't hit the font limit, as the registry is now empty and the limit at least
    // 1. m was computed beforehand and is unaffected.
    if (values_.size() >= maxEntries_) {
        discardGeneration(GlyphMetricsDiscardReason::entryLimit);
        f = intern(*f.font, f.fittingFont, f.renderingScale);
    }
    values_.emplace(GlyphKey{f.token, glyph}, m);
    return {m, false};
}

// A field without a line here keeps the value it has in into, so a new counter has to be added to
// this list.
void addProfileCounters(GpuProfileCounters& into, const GpuProfileCounters& o) {
    // Field by field in report order; the three high-water marks take the larger.
#define ORVANE_ADD(field) into.field += o.field
#define ORVANE_MAX(field) into.field = std::max(into.field, o.field)
    ORVANE_ADD(metricsCacheLookups);
    ORVANE_ADD(metricsCacheHits);
    ORVANE_ADD(metricsCacheMisses);
    ORVANE_ADD(glyphAtlasLookups);
    ORVANE_ADD(glyphAtlasHits);
    ORVANE_ADD(glyphAtlasMisses);
    ORVANE_ADD(permanentEmptyHits);
    ORVANE_ADD(fullGlyphCacheMisses);
    ORVANE_ADD(rasterizations);
    ORVANE_ADD(bitmapRasterizationResults);
    ORVANE_ADD(emptyRasterizationResults);
    ORVANE_ADD(transientRasterizationFailures);
    ORVANE_ADD(glyphBoundsQueries);
    ORVANE_ADD(glyphDrawCalls);
    ORVANE_ADD(negativeCacheEvictions);
    // A mark is a level reached, not a number of events: merging 10 and 7 leaves 10.
    ORVANE_MAX(negativeCacheHighWater);
    ORVANE_ADD(rasterFontRegistryLookups);
    ORVANE_ADD(rasterFontRegistryHits);
    ORVANE_ADD(rasterFontRegistryMisses);
    ORVANE_MAX(rasterFontRegistryHighWater);
    ORVANE_ADD(rasterFontRegistryTeardowns);
    ORVANE_ADD(drawableHitsAvoidedMetricsLookup);
    ORVANE_ADD(drawableHitsRequiredMetricsLookup);
    ORVANE_ADD(metricsReusedFromDrawableMiss);
    ORVANE_MAX(metricsFontRegistryHighWater);
    ORVANE_ADD(fullIdentityTokensAliasingRasterIdentity);
    ORVANE_ADD(fullCacheKeysAliasingRasterGlyphKey);
    ORVANE_ADD(grayscaleAtlasGrows);
    ORVANE_ADD(colorAtlasGrows);
    ORVANE_ADD(grayscaleAtlasResets);
    ORVANE_ADD(colorAtlasResets);
    ORVANE_ADD(metricsEntryLimitResets);
    ORVANE_ADD(metricsFontLimitResets);
    ORVANE_ADD(rowsRebuilt);
    ORVANE_ADD(atlasInvalidationBuildAttempts);
#undef ORVANE_ADD
#undef ORVANE_MAX
}

}  // namespace tervix::gpu
