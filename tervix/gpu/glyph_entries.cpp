/*
 * Turns glyphs of a font, and custom glyphs drawn by code point, into regions of a grayscale or a
 * color atlas, remembering the results. A caller gets a token from rasterFontToken and passes it
 * to glyphEntry, which asks the bitmap cache first and on a miss goes through metrics, rasterizer,
 * atlas and back into the cache. Custom glyphs take a shorter path with their own map and share
 * the grayscale atlas. Both paths report atlas changes through handleAtlasChange before they store
 * an entry, so that a reset cannot leave stale regions behind. The counters move only when
 * profiling is on.
 */
#include "tervix/gpu/glyph_entries.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "tervix/gpu/custom_glyphs.h"

namespace tervix::gpu {

// Each format gets its own maximum, though a TERVIX_ATLAS_MAX override applies to both.
GlyphEntriesOptions GlyphEntriesOptions::forDevice(bool deviceSupportsLargeTextures) {
    GlyphEntriesOptions options;
    options.grayscaleMaxSize =
        GlyphAtlas::recommendedMaxSize(deviceSupportsLargeTextures, GlyphAtlasFormat::grayscale);
    options.colorMaxSize =
        GlyphAtlas::recommendedMaxSize(deviceSupportsLargeTextures, GlyphAtlasFormat::bgra);
    const char* stats = std::getenv("TERVIX_PROFILE_STATS");
    // Exactly "1" turns profiling on; an unset variable, "true" or "01" leaves it off.
    options.profileStats = stats && std::strcmp(stats, "1") == 0;
    return options;
}

std::unique_ptr<GlyphEntries> GlyphEntries::create(GpuBackend& backend,
                                                   const GlyphEntriesOptions& options) {
    auto gray = GlyphAtlas::create(backend, options.atlasSize, options.grayscaleMaxSize,
                                   GlyphAtlasFormat::grayscale, options.maxPages);
    auto color = GlyphAtlas::create(backend, options.atlasSize, options.colorMaxSize,
                                    GlyphAtlasFormat::bgra, options.maxPages);
    // Both atlases are needed. If one was made and the other not, its unique_ptr destroys it here
    // along with its texture.
    if (!gray || !color) return nullptr;
    return std::unique_ptr<GlyphEntries>(
        new GlyphEntries(std::move(gray), std::move(color), options));
}

GlyphEntries::GlyphEntries(std::unique_ptr<GlyphAtlas> gray, std::unique_ptr<GlyphAtlas> color,
                           const GlyphEntriesOptions& options)
    : gray_(std::move(gray)),
      color_(std::move(color)),
      stats_(options.profileStats),
      metricsCache_(options.metricsMaxEntries, options.metricsMaxFonts) {}

// Gives the number that stands for a font, pixel size and smoothing setting in glyph keys. A
// change of any of the three leads to another identity, so bitmaps made under the old one are not
// found by mistake.
std::uint32_t GlyphEntries::rasterFontToken(const render::FontFace& font, double pixelSize) {
    const RasterFontIdentity identity{font.id(), pixelSize, rasterizer_.fontSmoothing};
    // Taken before interning: an unchanged count afterwards means the identity was already
    // registered, which is how a hit is told from a miss.
    const std::size_t before = registry_.count();
    if (const auto token = registry_.intern(identity)) {
        if (stats_) {
            ++counters.rasterFontRegistryLookups;
            ++(registry_.count() == before ? counters.rasterFontRegistryHits
                                           : counters.rasterFontRegistryMisses);
            counters.rasterFontRegistryHighWater = std::max(
                counters.rasterFontRegistryHighWater, static_cast<std::int64_t>(registry_.count()));
        }
        return *token;
    }
    const std::int64_t evictions = bitmapCache_.permanentEmpty().evictionCount();
    // Reached when the registry gives no token. Cached bitmaps are keyed by its tokens, so both
    // are emptied together; otherwise a number handed out again could find another font's glyph.
    // Tokens that callers got earlier are void after this. Custom glyphs stay, as their keys hold
    // no token.
    bitmapCache_.removeAll();
    registry_.removeAll();
    if (stats_) {
        ++counters.rasterFontRegistryLookups;
        ++counters.rasterFontRegistryMisses;
        counters.rasterFontRegistryHighWater = std::max<std::int64_t>(
            counters.rasterFontRegistryHighWater, static_cast<std::int64_t>(before));
        ++counters.rasterFontRegistryTeardowns;
        counters.negativeCacheEvictions +=
            bitmapCache_.permanentEmpty().evictionCount() - evictions;
    }
    // The dereference counts on an emptied registry accepting one identity.
    return *registry_.intern(identity);
}

// Forgets font glyphs and their tokens, so callers must fetch tokens anew. The atlases keep their
// pixels and used space, and custom glyphs keep their entries.
void GlyphEntries::removeAllGlyphs() {
    bitmapCache_.removeAll();
    registry_.removeAll();
}

// Numbers the fuller identity (font, fitting font, size and scale) to measure how often several of
// them share one raster token. Returns 0 when profiling is off or 4096 identities are already
// known, and recordProfileGlyphIdentityAlias ignores 0.
std::uint32_t GlyphEntries::profileFullFontToken(std::uint32_t rasterFontToken,
                                                 const render::FontFace& font,
                                                 const render::FontFace& fittingFont,
                                                 double renderingScale) {
    if (!stats_) return 0;
    // The scale is a field of its own, so 12 points at scale 2 and 24 points at scale 1 stay
    // distinct although both sizes come to 24.
    const FullFontIdentity identity{font.id(), fittingFont.id(), font.pointSize() * renderingScale,
                                    renderingScale};
    if (const auto it = profileFullFontTokens_.find(identity); it != profileFullFontTokens_.end())
        return it->second;
    if (profileFullFontTokens_.size() >= 4096) return 0;
    const std::uint32_t token = nextProfileFullFontToken_++;
    profileFullFontTokens_.emplace(identity, token);
    // The first full identity of a raster token is stored; emplace fails for each later one, and
    // that failure is what gets counted.
    if (!profileFirstFullFontByRaster_.emplace(rasterFontToken, token).second)
        ++counters.fullIdentityTokensAliasingRasterIdentity;
    return token;
}

void GlyphEntries::recordProfileGlyphIdentityAlias(std::uint32_t fullFontToken,
                                                   std::uint32_t rasterFontToken,
                                                   std::uint32_t glyph) {
    if (!stats_ || fullFontToken == 0) return;
    const GlyphKey full{fullFontToken, glyph};
    // Counts a full key once, on its first insertion, and stops taking new keys when 65536 are
    // held. The size test comes first so that a full set is not extended.
    if (profileFullGlyphKeys_.size() > 65535 || !profileFullGlyphKeys_.insert(full).second) return;
    if (!profileFirstFullGlyphByRaster_.emplace(GlyphKey{rasterFontToken, glyph}, full).second)
        ++counters.fullCacheKeysAliasingRasterGlyphKey;
}

// Classifies, for profiling, what fitting a glyph into its slot cost in metrics. glyphEntry fills
// resolved.metrics only when it has just rasterized, so their absence means the glyph came from
// the cache.
void GlyphEntries::countSlotFit(const ResolvedGlyph& resolved, bool needsMetrics,
                                const render::FontFace& font, double renderingScale,
                                std::optional<GlyphMetricsFont>& metricsFont,
                                std::uint32_t glyph) {
    if (!stats_) return;
    if (!needsMetrics) {
        if (!resolved.metrics) ++counters.drawableHitsAvoidedMetricsLookup;
        return;
    }
    if (resolved.metrics) {
        ++counters.metricsReusedFromDrawableMiss;
        return;
    }
    // The result is dropped: the call is made for its counters, and it may also fill the caller's
    // metricsFont.
    lookUpMetrics(font, renderingScale, metricsFont, glyph);
    ++counters.drawableHitsRequiredMetricsLookup;
}

// Notices that the metrics cache has discarded its contents by comparing generations, and counts
// the discard under its reason. The generation is stored first, so one discard is counted once.
void GlyphEntries::handleMetricsGenerationChange() {
    if (metricsCache_.generation() == metricsCacheGeneration_) return;
    metricsCacheGeneration_ = metricsCache_.generation();
    if (!stats_) return;
    if (metricsCache_.lastDiscardReason() == GlyphMetricsDiscardReason::entryLimit)
        ++counters.metricsEntryLimitResets;
    else if (metricsCache_.lastDiscardReason() == GlyphMetricsDiscardReason::fontLimit)
        ++counters.metricsFontLimitResets;
}

// Must follow each ensureRegion, before another one clears didReset and before a new entry is
// stored. previousSize is the side read ahead of that call. A newly opened page changes neither,
// so nothing is dropped for it.
void GlyphEntries::handleAtlasChange(GlyphAtlas& atlas, int previousSize) {
    const bool isColor = &atlas == color_.get();
    if (atlas.didReset()) {
        // A reset of either atlas drops the drawables and custom glyphs of both, since neither
        // call is told which atlas it was.
        bitmapCache_.removeDrawables();
        customGlyphs_.clear();
        atlasInvalidatedDuringBuild = true;
        if (stats_) ++(isColor ? counters.colorAtlasResets : counters.grayscaleAtlasResets);
    } else if (atlas.size() != previousSize) {
        // Growth keeps each region's pixel position, so the cached entries stay. The texture and
        // its side are new, however, so work already done in this build against the old ones no
        // longer matches.
        atlasInvalidatedDuringBuild = true;
        if (stats_) ++(isColor ? counters.colorAtlasGrows : counters.grayscaleAtlasGrows);
    }
}

// Remembers that a glyph has nothing to draw, so later lookups end before metrics and rasterizing.
// An insertion may push out older keys; the difference in evictionCount tells how many.
void GlyphEntries::cachePermanentEmpty(const GlyphKey& key) {
    PermanentEmptyGlyphCache& empty = bitmapCache_.permanentEmpty();
    const std::int64_t evictions = empty.evictionCount();
    empty.insert(key);
    if (!stats_) return;
    ++counters.emptyRasterizationResults;
    counters.negativeCacheEvictions += empty.evictionCount() - evictions;
    counters.negativeCacheHighWater =
        std::max(counters.negativeCacheHighWater, empty.highWaterCount());
}

GlyphMetricsLookup GlyphEntries::lookUpMetrics(const render::FontFace& font, double renderingScale,
                                               std::optional<GlyphMetricsFont>& metricsFont,
                                               std::uint32_t glyph) {
    // The caller keeps metricsFont across glyphs, so a run of them interns the font once. It must
    // pass an empty optional when the font or scale changes, because a filled one is used without
    // comparing.
    if (!metricsFont) {
        metricsFont = metricsCache_.intern(font, &font, renderingScale);
        handleMetricsGenerationChange();
        if (stats_)
            counters.metricsFontRegistryHighWater =
                std::max(counters.metricsFontRegistryHighWater,
                         static_cast<std::int64_t>(metricsCache_.fontRegistryHighWater()));
    }
    const GlyphMetricsLookup lookup = metricsCache_.metrics(*metricsFont, glyph);
    // Checked again because the lookup, like the interning above, may make the cache discard its
    // contents.
    handleMetricsGenerationChange();
    if (stats_) {
        ++counters.metricsCacheLookups;
        if (lookup.cacheHit) {
            ++counters.metricsCacheHits;
        } else {
            ++counters.metricsCacheMisses;
            ++counters.glyphBoundsQueries;
        }
    }
    return lookup;
}

// Finds or makes the atlas entry of one glyph. None means that nothing can be drawn now, which
// covers blank glyphs as well as failures; just the blank ones are remembered, so the others are
// tried again at the next lookup.
std::optional<ResolvedGlyph> GlyphEntries::glyphEntry(std::uint32_t token,
                                                      const render::FontFace& font,
                                                      double renderingScale,
                                                      std::optional<GlyphMetricsFont>& metricsFont,
                                                      std::uint32_t glyph) {
    const GlyphKey key{token, glyph};
    if (stats_) ++counters.glyphAtlasLookups;
    const GlyphBitmapCacheLookup found = bitmapCache_.lookup(key);
    if (found.kind == GlyphLookupKind::drawable) {
        if (stats_) ++counters.glyphAtlasHits;
        // A cache hit carries no metrics; a caller that needs them has to look them up itself.
        return ResolvedGlyph{found.entry, std::nullopt};
    }
    if (found.kind == GlyphLookupKind::permanentlyEmpty) {
        if (stats_) {
            ++counters.glyphAtlasMisses;
            ++counters.permanentEmptyHits;
            counters.negativeCacheHighWater = std::max(
                counters.negativeCacheHighWater, bitmapCache_.permanentEmpty().highWaterCount());
        }
        return std::nullopt;
    }
    if (stats_) {
        ++counters.glyphAtlasMisses;
        ++counters.fullGlyphCacheMisses;
    }
    const GlyphMetrics metrics = lookUpMetrics(font, renderingScale, metricsFont, glyph).metrics;
    // Written as not greater than zero, so a NaN size would count as empty too.
    if (!(metrics.inkWidth > 0) || !(metrics.inkHeight > 0)) {
        cachePermanentEmpty(key);
        return std::nullopt;
    }
    if (stats_) ++counters.rasterizations;
    GlyphRasterizationResult result = rasterizer_.rasterize(font, glyph, metrics);
    switch (result.kind) {
        case GlyphRasterizationKind::empty:
            cachePermanentEmpty(key);
            return std::nullopt;
        // Left out of the empty cache on purpose: remembering it would hide the glyph after the
        // cause had passed.
        case GlyphRasterizationKind::transientFailure:
            if (stats_) ++counters.transientRasterizationFailures;
            return std::nullopt;
        case GlyphRasterizationKind::bitmap:
            break;
    }
    if (stats_) {
        ++counters.bitmapRasterizationResults;
        ++counters.glyphDrawCalls;
    }
    const GlyphBitmap& bitmap = result.bitmap;
    // Chosen by the bitmap rather than the font, so one font may have glyphs in both atlases.
    GlyphAtlas& atlas = bitmap.isColor ? *color_ : *gray_;
    // Read before ensureRegion, which may grow the atlas; afterwards the old side is no longer
    // known.
    const int previousSize = atlas.size();
    const std::optional<AtlasRegion> region = atlas.ensureRegion(bitmap.width, bitmap.height);
    // Runs even when no region came back, because the atlas may have been reset and still have had
    // no room.
    handleAtlasChange(atlas, previousSize);
    // Counted whether or not profiling is on. The glyph is not cached, so a later lookup
    // rasterizes it again.
    if (!region && atlas.frozen()) ++glyphsSkippedWhileFrozen;
    if (!region || !atlas.write(*region, bitmap.pixels, bitmap.width, bitmap.height))
        return std::nullopt;
    const GlyphEntry entry{*region,
                           bitmap.width,
                           bitmap.height,
                           bitmap.bearingX,
                           bitmap.bearingY,
                           bitmap.isColor,
                           bitmap.isColor ? GlyphAtlasKind::color : GlyphAtlasKind::grayscale};
    // Stored after handleAtlasChange; the other way round, a reset during this call would remove
    // the new entry along with the old ones.
    bitmapCache_.store(key, entry);
    // The metrics go back with the entry to save the caller a second lookup.
    return ResolvedGlyph{entry, metrics};
}

// Counterpart of glyphEntry for glyphs drawn by renderCustomGlyphBitmap. The key holds the
// requested pixel size and line thickness in place of a font token.
std::optional<CustomGlyphEntry> GlyphEntries::customGlyphEntry(std::uint32_t codePoint, int widthPx,
                                                               int heightPx, double scale,
                                                               int baseThicknessPx,
                                                               bool antiAlias) {
    // The scale enters the key rounded and at least 1: 1.4 becomes 1, 1.5 becomes 2 and 0.3
    // becomes 1. Scales that round alike share the entry drawn first.
    const CustomGlyphKey key{codePoint,
                             widthPx,
                             heightPx,
                             baseThicknessPx,
                             std::max(1, static_cast<int>(std::lround(scale))),
                             antiAlias};
    if (const auto it = customGlyphs_.find(key); it != customGlyphs_.end()) return it->second;
    // May safely follow the lookup, as sizes of zero or less are turned away here and so never
    // reach the map.
    if (widthPx <= 0 || heightPx <= 0) return std::nullopt;
    const auto bitmap =
        renderCustomGlyphBitmap(codePoint, widthPx, heightPx, scale, baseThicknessPx, antiAlias);
    // A code point without a bitmap is not remembered, so each request for it asks the renderer
    // again.
    if (!bitmap) return std::nullopt;
    const int previousSize = gray_->size();
    const std::optional<AtlasRegion> region = gray_->ensureRegion(widthPx, heightPx);
    handleAtlasChange(*gray_, previousSize);
    if (!region && gray_->frozen()) ++glyphsSkippedWhileFrozen;
    // write wants 4 bytes for each pixel and keeps the alpha byte, as this is the grayscale atlas.
    if (!region || !gray_->write(*region, *bitmap, widthPx, heightPx)) return std::nullopt;
    const CustomGlyphEntry entry{*region, widthPx, heightPx};
    // Added after handleAtlasChange, which empties this map on a reset.
    customGlyphs_.emplace(key, entry);
    return entry;
}

}  // namespace tervix::gpu
