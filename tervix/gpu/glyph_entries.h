// From a glyph to its atlas slot: font tokens, the cached entry or the
// knowledge that the glyph has no ink, rasterising and atlas insertion on a
// miss, custom glyphs drawn pixel-exact, and the reaction to an atlas that
// grew (texture coordinates built before are void) or reset (regions are
// void). One per renderer, used by its frame build only; no locks.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "tervix/core/frame/frame_renderer.h"
#include "tervix/gpu/glyph_atlas.h"
#include "tervix/gpu/glyph_rasterizer.h"
#include "tervix/gpu/renderer_caches.h"

namespace tervix::gpu {

struct ResolvedGlyph {
    GlyphEntry entry;
    std::optional<GlyphMetrics> metrics;  // when computed by this lookup
};

struct CustomGlyphEntry {
    AtlasRegion region;
    int width = 0, height = 0;
};

struct GlyphEntriesOptions {
    int atlasSize = 1024;
    int grayscaleMaxSize = 8192;
    int colorMaxSize = 4096;
    // Pages each atlas may open at its largest side (0: its own budget).
    int maxPages = 0;
    std::size_t metricsMaxEntries = 65536;
    std::size_t metricsMaxFonts = 1024;
    // TERVIX_PROFILE_STATS is "1": the counters count.
    bool profileStats = false;

    // What a renderer on a device uses: atlases of side 1024 growing to
    // the recommended maximum (TERVIX_ATLAS_MAX), counters by
    // TERVIX_PROFILE_STATS.
    static GlyphEntriesOptions forDevice(bool deviceSupportsLargeTextures);
};

class GlyphEntries {
  public:
    // None when the backend makes no atlas texture.
    static std::unique_ptr<GlyphEntries> create(GpuBackend& backend,
                                                const GlyphEntriesOptions& options);

    // The token of a face rasterised at pixelSize; a full registry is
    // emptied together with every glyph entry, and tokens keep counting.
    std::uint32_t rasterFontToken(const render::FontFace& font, double pixelSize);

    // The slot of a glyph of font (rasterised at font size x scale); none
    // for a glyph without ink, a transient failure or an atlas without room.
    // metricsFont: the run's handle, filled on first need.
    std::optional<ResolvedGlyph> glyphEntry(std::uint32_t rasterFontToken,
                                            const render::FontFace& font, double renderingScale,
                                            std::optional<GlyphMetricsFont>& metricsFont,
                                            std::uint32_t glyph);

    std::optional<CustomGlyphEntry> customGlyphEntry(std::uint32_t codePoint, int widthPx,
                                                     int heightPx, double scale,
                                                     int baseThicknessPx, bool antiAlias);

    // Empties every glyph entry and the font tokens (a new glyph-fallback
    // identity, or the first frame).
    void removeAllGlyphs();

    // Profiling statistics only (these change nothing that is drawn): how
    // often distinct (rasterising face, fitting face, scale) identities
    // share one raster font token, and their glyphs one glyph key.
    // profileFullFontToken is 0 with the statistics off or 4096 identities
    // known; a full token of 0 records nothing.
    std::uint32_t profileFullFontToken(std::uint32_t rasterFontToken, const render::FontFace& font,
                                       const render::FontFace& fittingFont, double renderingScale);
    void recordProfileGlyphIdentityAlias(std::uint32_t fullFontToken,
                                         std::uint32_t rasterFontToken, std::uint32_t glyph);
    // Profiling statistics only: a drawable glyph about to be fitted into
    // its cells. needsMetrics: its fit reads the glyph's measurements
    // (policy glyphs, wide characters, fallback faces), which a miss just
    // computed came with; otherwise they are looked up (and counted).
    void countSlotFit(const ResolvedGlyph& resolved, bool needsMetrics,
                      const render::FontFace& font, double renderingScale,
                      std::optional<GlyphMetricsFont>& metricsFont, std::uint32_t glyph);

    GlyphAtlas& grayscaleAtlas() { return *gray_; }
    GlyphAtlas& colorAtlas() { return *color_; }
    GlyphAtlas& atlas(GlyphAtlasKind kind) {
        return kind == GlyphAtlasKind::color ? *color_ : *gray_;
    }
    GlyphRasterizer& rasterizer() { return rasterizer_; }
    GlyphBitmapResultCache& bitmapCache() { return bitmapCache_; }
    GlyphMetricsCache& metricsCache() { return metricsCache_; }
    // The counters count (TERVIX_PROFILE_STATS is "1").
    bool profileStats() const { return stats_; }

    // Set when an atlas grew or reset: quads built before are void and the
    // frame must be built again. The caller clears it.
    bool atlasInvalidatedDuringBuild = false;
    // Raised for every glyph left out because its atlas was frozen and
    // full: what was built meanwhile lacks it and is built again later.
    std::uint64_t glyphsSkippedWhileFrozen = 0;
    GpuProfileCounters counters;

  private:
    GlyphEntries(std::unique_ptr<GlyphAtlas> gray, std::unique_ptr<GlyphAtlas> color,
                 const GlyphEntriesOptions& options);
    void handleAtlasChange(GlyphAtlas& atlas, int previousSize);
    void handleMetricsGenerationChange();
    void cachePermanentEmpty(const GlyphKey& key);
    GlyphMetricsLookup lookUpMetrics(const render::FontFace& font, double renderingScale,
                                     std::optional<GlyphMetricsFont>& metricsFont,
                                     std::uint32_t glyph);

    std::unique_ptr<GlyphAtlas> gray_, color_;
    bool stats_;
    GlyphRasterizer rasterizer_;
    RasterFontRegistry registry_;
    GlyphBitmapResultCache bitmapCache_;
    GlyphMetricsCache metricsCache_;
    std::uint64_t metricsCacheGeneration_ = 1;
    std::unordered_map<CustomGlyphKey, CustomGlyphEntry, CustomGlyphKeyHash> customGlyphs_;

    struct FullFontIdentity {
        std::uint64_t rasterFace = 0, fittingFace = 0;
        double pixelSize = 0, scale = 0;
        friend bool operator==(const FullFontIdentity& a, const FullFontIdentity& b) {
            return a.rasterFace == b.rasterFace && a.fittingFace == b.fittingFace &&
                   a.pixelSize == b.pixelSize && a.scale == b.scale;
        }
    };
    struct FullFontIdentityHash {
        std::size_t operator()(const FullFontIdentity& k) const {
            return static_cast<std::size_t>(
                hashCombine(hashCombine(hashCombine(k.rasterFace, k.fittingFace),
                                        doubleBits(k.pixelSize)),
                            doubleBits(k.scale)));
        }
    };
    std::unordered_map<FullFontIdentity, std::uint32_t, FullFontIdentityHash> profileFullFontTokens_;
    std::unordered_map<std::uint32_t, std::uint32_t> profileFirstFullFontByRaster_;
    // Keys here are (full font token, glyph).
    std::unordered_set<GlyphKey, GlyphKeyHash> profileFullGlyphKeys_;
    std::unordered_map<GlyphKey, GlyphKey, GlyphKeyHash> profileFirstFullGlyphByRaster_;
    std::uint32_t nextProfileFullFontToken_ = 1;
};

}  // namespace tervix::gpu
