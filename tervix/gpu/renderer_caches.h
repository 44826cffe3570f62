// The GPU renderer's bounded glyph caches: small integer tokens for the
// fonts it rasterises with, where each (token, glyph) sits in an atlas or
// that it has no ink, and glyph measurements per font pairing and scale.
// Bounds come from wholesale discards, never per-entry ageing. Used only
// by one renderer's frame build, one frame at a time; no locks.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "tervix/core/frame/frame_renderer.h"
#include "tervix/gpu/glyph_atlas.h"
#include "tervix/render/font_face.h"

namespace tervix::gpu {

// 0 and -0 hash alike.
std::uint64_t doubleBits(double value);
inline std::uint64_t hashCombine(std::uint64_t seed, std::uint64_t value) {
    return (seed ^ (value + 0x9E3779B97F4A7C15ull + (seed << 6) + (seed >> 2))) *
           0xFF51AFD7ED558CCDull;
}

// A face at a device-pixel size: what the renderer rasterises with. Faces
// are told apart by FontFace::id(), never by address.
// Smoothed and unsmoothed glyphs of one face differ, so they are told
// apart too.
struct RasterFontIdentity {
    std::uint64_t faceId = 0;
    double pixelSize = 0;
    bool smoothing = true;
    friend bool operator==(const RasterFontIdentity& a, const RasterFontIdentity& b) {
        return a.faceId == b.faceId && a.pixelSize == b.pixelSize && a.smoothing == b.smoothing;
    }
};
struct RasterFontIdentityHash {
    std::size_t operator()(const RasterFontIdentity& k) const {
        return static_cast<std::size_t>(
            hashCombine(hashCombine(k.faceId, doubleBits(k.pixelSize)), k.smoothing ? 1 : 0));
    }
};

struct GlyphKey {
    std::uint32_t rasterFontToken = 0;
    std::uint32_t glyph = 0;
    friend bool operator==(const GlyphKey&, const GlyphKey&) = default;
};
struct GlyphKeyHash {
    std::size_t operator()(const GlyphKey& k) const {
        return static_cast<std::size_t>((std::uint64_t{k.rasterFontToken} << 32 | k.glyph) *
                                        0x9E3779B97F4A7C15ull);
    }
};

struct GlyphEntry {
    AtlasRegion region;
    int width = 0, height = 0;       // the bitmap's, pixels
    int bearingX = 0, bearingY = 0;  // bottom-left corner from the glyph origin, y up
    bool isColor = false;
    GlyphAtlasKind atlasKind = GlyphAtlasKind::grayscale;
    friend bool operator==(const GlyphEntry&, const GlyphEntry&) = default;
};

// The measurements of one glyph, in pixels of the rasterising size.
struct GlyphMetrics {
    double inkX = 0, inkY = 0, inkWidth = 0, inkHeight = 0;  // from the origin, y up
    double horizontalAdvance = 0;                            // of the fitting face, times the scale
    double fontSize = 0;                                     // pixel size of the rasterising face
    double fitInkSizeScale = 1;
};

class RasterFontRegistry {
  public:
    static constexpr std::size_t maxFonts = 4096;
    // None when the registry already holds maxFonts fonts.
    std::optional<std::uint32_t> intern(const RasterFontIdentity& font);
    // Forgets every font; tokens keep counting, so none is given out twice.
    void removeAll() { tokensByFont_.clear(); }
    std::size_t count() const { return tokensByFont_.size(); }

  private:
    std::unordered_map<RasterFontIdentity, std::uint32_t, RasterFontIdentityHash> tokensByFont_;
    std::uint32_t nextToken_ = 1;
};

class PermanentEmptyGlyphCache {
  public:
    static constexpr std::size_t maxEntries = 4096;
    void insert(const GlyphKey& key);
    bool contains(const GlyphKey& key) const { return values_.count(key) != 0; }
    // Empties the set; counts an eviction when it held anything.
    void removeAll();
    std::size_t count() const { return values_.size(); }
    std::int64_t evictionCount() const { return evictionCount_; }
    std::int64_t highWaterCount() const { return highWaterCount_; }

  private:
    std::unordered_set<GlyphKey, GlyphKeyHash> values_;
    std::int64_t evictionCount_ = 0;
    std::int64_t highWaterCount_ = 0;
};

enum class GlyphLookupKind : std::uint8_t { drawable, permanentlyEmpty, miss };
struct GlyphBitmapCacheLookup {
    GlyphLookupKind kind = GlyphLookupKind::miss;
    GlyphEntry entry;  // for drawable
};

class GlyphBitmapResultCache {
  public:
    GlyphBitmapCacheLookup lookup(const GlyphKey& key) const;
    void store(const GlyphKey& key, const GlyphEntry& entry) { drawables_[key] = entry; }
    void removeDrawables() { drawables_.clear(); }
    void removeAll() {
        drawables_.clear();
        permanentEmpty_.removeAll();
    }
    PermanentEmptyGlyphCache& permanentEmpty() { return permanentEmpty_; }
    const PermanentEmptyGlyphCache& permanentEmpty() const { return permanentEmpty_; }
    std::size_t drawableCount() const { return drawables_.size(); }

  private:
    std::unordered_map<GlyphKey, GlyphEntry, GlyphKeyHash> drawables_;
    PermanentEmptyGlyphCache permanentEmpty_;
};

enum class GlyphMetricsDiscardReason : std::uint8_t { entryLimit, fontLimit };

// A handle the metrics cache gives out; void once the generation moves on.
struct GlyphMetricsFont {
    std::uint32_t token = 0;
    const render::FontFace* font = nullptr;  // rasterising
    const render::FontFace* fittingFont = nullptr;
    double renderingScale = 1;
    std::uint64_t generation = 0;
};

struct GlyphMetricsLookup {
    GlyphMetrics metrics;
    bool cacheHit = false;
};

class GlyphMetricsCache {
  public:
    // Both limits at least 1 (raised to 1 otherwise).
    GlyphMetricsCache(std::size_t maxEntries, std::size_t maxFonts);

    // fittingFont none: the rasterising face fits itself. The faces must
    // outlive every handle and lookup made with them.
    GlyphMetricsFont intern(const render::FontFace& font, const render::FontFace* fittingFont,
                            double renderingScale);
    GlyphMetricsLookup metrics(GlyphMetricsFont& font, std::uint32_t glyph);

    std::uint64_t generation() const { return generation_; }
    std::size_t fontRegistryHighWater() const { return fontRegistryHighWater_; }
    std::optional<GlyphMetricsDiscardReason> lastDiscardReason() const {
        return lastDiscardReason_;
    }
    std::size_t entryCount() const { return values_.size(); }
    std::size_t fontCount() const { return fontsByToken_.size(); }

  private:
    struct FontIdentity {
        std::uint64_t raster = 0, fitting = 0;
        double scale = 0;
        friend bool operator==(const FontIdentity& a, const FontIdentity& b) {
            return a.raster == b.raster && a.fitting == b.fitting && a.scale == b.scale;
        }
    };
    struct FontIdentityHash {
        std::size_t operator()(const FontIdentity& k) const {
            return static_cast<std::size_t>(
                hashCombine(hashCombine(k.raster, k.fitting), doubleBits(k.scale)));
        }
    };
    struct Registered {
        const render::FontFace* font = nullptr;
        const render::FontFace* fittingFont = nullptr;
        double renderingScale = 1;
    };
    void discardGeneration(GlyphMetricsDiscardReason reason);

    std::size_t maxEntries_, maxFonts_;
    std::unordered_map<GlyphKey, GlyphMetrics, GlyphKeyHash> values_;
    std::unordered_map<FontIdentity, std::uint32_t, FontIdentityHash> tokensByFont_;
    std::unordered_map<std::uint32_t, Registered> fontsByToken_;
    std::uint32_t nextToken_ = 1;
    std::uint64_t generation_ = 1;
    std::size_t fontRegistryHighWater_ = 0;
    std::optional<GlyphMetricsDiscardReason> lastDiscardReason_;
};

// Validity key of a cached kitty image texture.
struct KittyImageSignature {
    std::uint8_t kind = 2;
    int width = 0, height = 0;
    std::size_t byteCount = 0;
    std::uint64_t headHash = 0;  // the image's content generation
    friend bool operator==(const KittyImageSignature&, const KittyImageSignature&) = default;
};

// A custom glyph (box drawing, block element, solid Powerline) drawn at one
// pixel size.
struct CustomGlyphKey {
    std::uint32_t codePoint = 0;
    int cellWidthPx = 0, cellHeightPx = 0, baseThicknessPx = 0;
    int scale = 1;
    bool antiAlias = false;
    friend bool operator==(const CustomGlyphKey&, const CustomGlyphKey&) = default;
};
struct CustomGlyphKeyHash {
    std::size_t operator()(const CustomGlyphKey& k) const {
        std::uint64_t h = k.codePoint;
        h = hashCombine(h, static_cast<std::uint64_t>(k.cellWidthPx));
        h = hashCombine(h, static_cast<std::uint64_t>(k.cellHeightPx));
        h = hashCombine(h, static_cast<std::uint64_t>(k.baseThicknessPx));
        h = hashCombine(h, static_cast<std::uint64_t>(k.scale));
        return static_cast<std::size_t>(hashCombine(h, k.antiAlias));
    }
};

// Merges other into into: event counts add up, high-water marks keep the
// larger side.
void addProfileCounters(GpuProfileCounters& into, const GpuProfileCounters& other);

}  // namespace tervix::gpu
