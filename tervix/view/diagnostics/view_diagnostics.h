// A terminal view's always-on traffic counters (bytes and batches fed,
// draws, main-queue hops), joined on request with the counters of its frame
// driver, render loop and GPU renderer into one record a host can read and
// reset. Each count costs one short lock; an overflow stops the process.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "tervix/core/frame/frame_driver.h"
#include "tervix/core/frame/frame_renderer.h"
#include "tervix/core/frame/render_loop.h"
#include "tervix/core/threads/locked.h"

namespace tervix {

struct ViewDiagnostics {
    std::int64_t bytesFed = 0;
    std::int64_t batches = 0;
    std::int64_t ticks = 0;
    std::int64_t frames = 0;
    std::int64_t idleTicks = 0;
    std::int64_t pauses = 0;
    std::int64_t immediateTicks = 0;
    std::int64_t renders = 0;
    std::int64_t mainHops = 0;
    std::int64_t renderLoopFrames = 0;
    std::int64_t renderLoopCoalesced = 0;
    std::int64_t metricsCacheLookups = 0;
    std::int64_t metricsCacheHits = 0;
    std::int64_t metricsCacheMisses = 0;
    std::int64_t glyphAtlasLookups = 0;
    std::int64_t glyphAtlasHits = 0;
    std::int64_t glyphAtlasMisses = 0;
    std::int64_t permanentEmptyGlyphHits = 0;
    std::int64_t fullGlyphCacheMisses = 0;
    std::int64_t glyphRasterizations = 0;
    std::int64_t bitmapRasterizationResults = 0;
    std::int64_t emptyRasterizationResults = 0;
    std::int64_t transientRasterizationFailures = 0;
    std::int64_t glyphBoundsQueries = 0;
    std::int64_t glyphDrawCalls = 0;
    std::int64_t negativeGlyphCacheEvictions = 0;
    std::int64_t negativeGlyphCacheHighWater = 0;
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
    std::int64_t metalRowsRebuilt = 0;
    std::int64_t atlasInvalidationBuildAttempts = 0;

    // Integer division; 0 before the first batch.
    std::int64_t meanBatchBytes() const { return batches == 0 ? 0 : bytesFed / batches; }
    // The renderer's 35 counters into fields 12 to 46.
    void setRendererCounters(const GpuProfileCounters& counters);

    friend bool operator==(const ViewDiagnostics&, const ViewDiagnostics&) = default;
};

// The other counters of a view, each read and reset under its own lock.
class DiagnosticsSources {
  public:
    virtual ~DiagnosticsSources() = default;
    // None without a frame driver (main thread, no lock).
    virtual std::optional<FrameDriverCounters> frameDriverCounters() = 0;
    virtual void resetFrameDriverCounters() = 0;
    // 0 and none without a GPU renderer.
    virtual std::int64_t completedGpuRenders() = 0;
    virtual std::optional<GpuProfileCounters> gpuProfileCounters() = 0;
    virtual void resetGpuCounters() = 0;
    // None without a render loop.
    virtual std::optional<RenderLoopCounters> renderLoopCounters() = 0;
    virtual void resetRenderLoopCounters() = 0;
};

// The view's own counts, in one locked record.
class ViewDiagnosticsState {
  public:
    // A feed after its parse: its byte count (a text's UTF-8 length).
    void countFeed(std::int64_t bytes);
    // A CoreGraphics-style draw of the view, right after it starts.
    void countRender();
    void countMainHop();

    ViewDiagnostics record() const;
    // The view's record joined with its sources (main thread).
    ViewDiagnostics snapshot(DiagnosticsSources& sources) const;
    // Zeroes the record and every source.
    void reset(DiagnosticsSources& sources);

    // Wraps a main-queue hop: the callback always runs, and counts one hop
    // only while the view's diagnostics still exist.
    static std::function<void()> countingHop(std::weak_ptr<ViewDiagnosticsState> state,
                                             std::function<void()> callback);

  private:
    Locked<ViewDiagnostics> record_;
};

}  // namespace tervix
