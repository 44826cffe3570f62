/*
 * Counts a view's feeds, draws and main-queue hops in a locked record, and joins them with
 * counters from other sources when asked. The count methods change the stored record; snapshot()
 * works on a copy and fills the remaining fields there, so the stored record holds nothing but the
 * view's own counts. Resetting clears the record first and then the sources, one by one.
 */
#include "tervix/view/diagnostics/view_diagnostics.h"

#include <cstdio>
#include <cstdlib>

namespace tervix {

namespace {

// Counters never wrap: a count past the range is a fault worth stopping for.
std::int64_t checkedAdd(std::int64_t a, std::int64_t b, const char* what) {
    // The builtin returns true when the result does not fit, which avoids the undefined behaviour
    // of a plain signed overflow.
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) {
        std::fprintf(stderr, "Fatal error: view diagnostics counter %s overflowed\n", what);
        std::abort();
    }
    return sum;
}

}  // namespace

// Assigns instead of adding, so a second call with the same counters changes nothing. Some names
// differ between the two structs, for example rowsRebuilt goes into metalRowsRebuilt. A counter
// left out here would stay 0 in a snapshot.
void ViewDiagnostics::setRendererCounters(const GpuProfileCounters& c) {
    metricsCacheLookups = c.metricsCacheLookups;
    metricsCacheHits = c.metricsCacheHits;
    metricsCacheMisses = c.metricsCacheMisses;
    glyphAtlasLookups = c.glyphAtlasLookups;
    glyphAtlasHits = c.glyphAtlasHits;
    glyphAtlasMisses = c.glyphAtlasMisses;
    permanentEmptyGlyphHits = c.permanentEmptyHits;
    fullGlyphCacheMisses = c.fullGlyphCacheMisses;
    glyphRasterizations = c.rasterizations;
    bitmapRasterizationResults = c.bitmapRasterizationResults;
    emptyRasterizationResults = c.emptyRasterizationResults;
    transientRasterizationFailures = c.transientRasterizationFailures;
    glyphBoundsQueries = c.glyphBoundsQueries;
    glyphDrawCalls = c.glyphDrawCalls;
    negativeGlyphCacheEvictions = c.negativeCacheEvictions;
    negativeGlyphCacheHighWater = c.negativeCacheHighWater;
    rasterFontRegistryLookups = c.rasterFontRegistryLookups;
    rasterFontRegistryHits = c.rasterFontRegistryHits;
    rasterFontRegistryMisses = c.rasterFontRegistryMisses;
    rasterFontRegistryHighWater = c.rasterFontRegistryHighWater;
    rasterFontRegistryTeardowns = c.rasterFontRegistryTeardowns;
    drawableHitsAvoidedMetricsLookup = c.drawableHitsAvoidedMetricsLookup;
    drawableHitsRequiredMetricsLookup = c.drawableHitsRequiredMetricsLookup;
    metricsReusedFromDrawableMiss = c.metricsReusedFromDrawableMiss;
    metricsFontRegistryHighWater = c.metricsFontRegistryHighWater;
    fullIdentityTokensAliasingRasterIdentity = c.fullIdentityTokensAliasingRasterIdentity;
    fullCacheKeysAliasingRasterGlyphKey = c.fullCacheKeysAliasingRasterGlyphKey;
    grayscaleAtlasGrows = c.grayscaleAtlasGrows;
    colorAtlasGrows = c.colorAtlasGrows;
    grayscaleAtlasResets = c.grayscaleAtlasResets;
    colorAtlasResets = c.colorAtlasResets;
    metricsEntryLimitResets = c.metricsEntryLimitResets;
    metricsFontLimitResets = c.metricsFontLimitResets;
    metalRowsRebuilt = c.rowsRebuilt;
    atlasInvalidationBuildAttempts = c.atlasInvalidationBuildAttempts;
}

void ViewDiagnosticsState::countFeed(std::int64_t bytes) {
    // Both counts change under one hold of the lock, so a reader never sees the bytes without
    // their batch. Feeds of 100 and 50 bytes give bytesFed 150 and batches 2, a mean of 75.
    record_.withLock([&](ViewDiagnostics& d) {
        d.bytesFed = checkedAdd(d.bytesFed, bytes, "bytesFed");
        d.batches = checkedAdd(d.batches, 1, "batches");
    });
}

void ViewDiagnosticsState::countRender() {
    record_.withLock([](ViewDiagnostics& d) { d.renders = checkedAdd(d.renders, 1, "renders"); });
}

void ViewDiagnosticsState::countMainHop() {
    record_.withLock(
        [](ViewDiagnostics& d) { d.mainHops = checkedAdd(d.mainHops, 1, "mainHops"); });
}

ViewDiagnostics ViewDiagnosticsState::record() const {
    return record_.withLock([](const ViewDiagnostics& d) { return d; });
}

ViewDiagnostics ViewDiagnosticsState::snapshot(DiagnosticsSources& sources) const {
    // Each source under its own lock, one after another: not one atomic
    // picture, but never two locks at once.
    ViewDiagnostics d = record();
    // Without a frame driver the default counters stand in.
    const FrameDriverCounters driver = sources.frameDriverCounters().value_or(FrameDriverCounters{});
    d.ticks = driver.ticks;
    d.frames = driver.frames;
    d.idleTicks = driver.idleTicks;
    d.pauses = driver.pauses;
    d.immediateTicks = driver.immediateTicks;
    // The view's own draws and the GPU's completed renders share this field: 3 and 10 give 13. The
    // sum goes into the local copy, so repeated snapshots do not add the GPU's share twice.
    d.renders = checkedAdd(d.renders, sources.completedGpuRenders(), "renders");
    // Without a GPU renderer these fields keep the zeros copied from the record.
    if (const std::optional<GpuProfileCounters> gpu = sources.gpuProfileCounters())
        d.setRendererCounters(*gpu);
    if (const std::optional<RenderLoopCounters> loop = sources.renderLoopCounters()) {
        d.renderLoopFrames = loop->frames;
        d.renderLoopCoalesced = loop->coalesced;
    }
    return d;
}

void ViewDiagnosticsState::reset(DiagnosticsSources& sources) {
    // The steps are not atomic together: a feed counted after this line stays in the record while
    // the sources are still being reset.
    record_.withLock([](ViewDiagnostics& d) { d = ViewDiagnostics{}; });
    sources.resetFrameDriverCounters();
    sources.resetGpuCounters();
    sources.resetRenderLoopCounters();
}

std::function<void()> ViewDiagnosticsState::countingHop(std::weak_ptr<ViewDiagnosticsState> state,
                                                        std::function<void()> callback) {
    // The weak pointer lets a queued hop outlive the view's diagnostics without keeping them
    // alive. The strong pointer is released before the callback runs. The hop is counted even for
    // an empty callback, which is then skipped because calling an empty std::function throws.
    return [state = std::move(state), callback = std::move(callback)] {
        if (const auto alive = state.lock()) alive->countMainHop();
        if (callback) callback();
    };
}

}  // namespace tervix
