// The optional GPU renderer as the render owner sees it. The owner hands it
// the prepared snapshot and, for a surface that wants it, asks it to draw;
// a frame in flight on the GPU holds one unit of its frame semaphore.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "tervix/core/frame/frame_clock.h"
#include "tervix/core/frame/snapshot_render_context.h"

namespace tervix {

class TerminalSnapshot;

// The renderer's statistics, in report order.
struct GpuProfileCounters {
    std::int64_t metricsCacheLookups = 0;
    std::int64_t metricsCacheHits = 0;
    std::int64_t metricsCacheMisses = 0;
    std::int64_t glyphAtlasLookups = 0;
    std::int64_t glyphAtlasHits = 0;
    std::int64_t glyphAtlasMisses = 0;
    std::int64_t permanentEmptyHits = 0;
    std::int64_t fullGlyphCacheMisses = 0;
    std::int64_t rasterizations = 0;
    std::int64_t bitmapRasterizationResults = 0;
    std::int64_t emptyRasterizationResults = 0;
    std::int64_t transientRasterizationFailures = 0;
    std::int64_t glyphBoundsQueries = 0;
    std::int64_t glyphDrawCalls = 0;
    std::int64_t negativeCacheEvictions = 0;
    std::int64_t negativeCacheHighWater = 0;
    std::int64_t rasterFontRegistryLookups = 0;
    std::int64_t rasterFontRegistryHits = 0;
    std::int64_t rasterFontRegistryMisses = 0;
    std::int64_t rasterFontRegistryHighWater = 0;
    std::int64_t rasterFontRegistryTeardowns = 0;
    std::int64_t drawableHitsAvoidedMetricsLookup = 0;
    std::int64_t drawableHitsRequiredMetricsLookup = 0;
    std::int64_t metricsReusedFromDrawableMiss = 0;
    std::int64_t metricsFontRegistryHighWater = 0;
    std::int64_t fullIdentityTokensAliasingRasterIdentity = 0;
    std::int64_t fullCacheKeysAliasingRasterGlyphKey = 0;
    std::int64_t grayscaleAtlasGrows = 0;
    std::int64_t colorAtlasGrows = 0;
    std::int64_t grayscaleAtlasResets = 0;
    std::int64_t colorAtlasResets = 0;
    std::int64_t metricsEntryLimitResets = 0;
    std::int64_t metricsFontLimitResets = 0;
    std::int64_t rowsRebuilt = 0;
    std::int64_t atlasInvalidationBuildAttempts = 0;
    friend bool operator==(const GpuProfileCounters&, const GpuProfileCounters&) = default;
};

// A snapshot and the render context to draw it with.
struct PreparedSnapshot {
    std::shared_ptr<TerminalSnapshot> snapshot;
    SnapshotRenderContext context;
};

class FrameRenderer {
  public:
    virtual ~FrameRenderer() = default;
    // Held by a frame in flight on the GPU.
    virtual FrameSemaphore& frameSemaphore() = 0;
    // What the next render draws; none drops it. Called under the owner's
    // render-state lock.
    virtual void setPreparedSnapshot(std::optional<PreparedSnapshot> prepared) = 0;
    virtual bool hasPreparedSnapshot() const = 0;
    // Draws the prepared snapshot into a drawable it obtains itself.
    virtual void render() = 0;
    // Both read under the renderer's own (leaf) lock.
    virtual int completedRenderCount() const = 0;
    virtual GpuProfileCounters totalProfileCounters() const = 0;
    // Zeroes the completed count and every profile counter.
    virtual void resetRenderCounters() = 0;
};

}  // namespace tervix
