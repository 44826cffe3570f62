// The view's diagnostics record: its own counts, the sources it joins, the
// reset that reaches them all, and hops that outlive the view.
#include <gtest/gtest.h>

#include <memory>

#include "tervix/view/diagnostics/view_diagnostics.h"

namespace tervix {
namespace {

// Each empty optional stands for a source the view does not have. The resets replace only counters
// that are present, so an absent source stays absent after a reset and a snapshot sees the same
// set of sources before and after.
class FakeSources : public DiagnosticsSources {
  public:
    std::optional<FrameDriverCounters> driver;
    std::int64_t gpuRenders = 0;
    std::optional<GpuProfileCounters> gpu;
    std::optional<RenderLoopCounters> loop;

    std::optional<FrameDriverCounters> frameDriverCounters() override { return driver; }
    void resetFrameDriverCounters() override {
        if (driver) driver = FrameDriverCounters{};
    }
    std::int64_t completedGpuRenders() override { return gpuRenders; }
    std::optional<GpuProfileCounters> gpuProfileCounters() override { return gpu; }
    void resetGpuCounters() override {
        gpuRenders = 0;
        if (gpu) gpu = GpuProfileCounters{};
    }
    std::optional<RenderLoopCounters> renderLoopCounters() override { return loop; }
    void resetRenderLoopCounters() override {
        if (loop) loop = RenderLoopCounters{};
    }
};

TEST(ViewDiagnostics, CountsFeedsDrawsAndHopsBesideNothingElse) {
    ViewDiagnosticsState state;
    FakeSources none;
    EXPECT_EQ(state.snapshot(none), ViewDiagnostics{});
    // With no batches counted yet the mean must come out as 0 rather than divide by zero.
    EXPECT_EQ(state.snapshot(none).meanBatchBytes(), 0);

    state.countFeed(10);
    // The count is in bytes, not characters: 10 + 2 = 12 bytes over 2 batches gives the mean of 6
    // checked below.
    state.countFeed(2);  // one character of two UTF-8 bytes
    state.countRender();
    state.countMainHop();
    const ViewDiagnostics d = state.snapshot(none);
    EXPECT_EQ(d.bytesFed, 12);
    EXPECT_EQ(d.batches, 2);
    EXPECT_EQ(d.meanBatchBytes(), 6);
    EXPECT_EQ(d.renders, 1);
    EXPECT_EQ(d.mainHops, 1);
    EXPECT_EQ(d.ticks, 0);
    EXPECT_EQ(d.glyphDrawCalls, 0);
}

TEST(ViewDiagnostics, JoinsTheFrameDriverRenderLoopAndRendererAndResetsThemAll) {
    ViewDiagnosticsState state;
    FakeSources sources;
    // Filled by position, so the checks on ticks through immediateTicks also depend on the field
    // order of FrameDriverCounters. The values differ so that two swapped fields fail.
    sources.driver = FrameDriverCounters{5, 4, 3, 2, 1};
    sources.gpuRenders = 7;
    GpuProfileCounters gpu;
    gpu.metricsCacheLookups = 11;
    gpu.permanentEmptyHits = 12;
    gpu.rasterizations = 13;
    gpu.negativeCacheHighWater = 14;
    gpu.rowsRebuilt = 15;
    gpu.atlasInvalidationBuildAttempts = 16;
    sources.gpu = gpu;
    sources.loop = RenderLoopCounters{.frames = 8, .coalesced = 9};
    state.countRender();

    const ViewDiagnostics d = state.snapshot(sources);
    EXPECT_EQ(d.ticks, 5);
    EXPECT_EQ(d.frames, 4);
    EXPECT_EQ(d.idleTicks, 3);
    EXPECT_EQ(d.pauses, 2);
    EXPECT_EQ(d.immediateTicks, 1);
    // One countRender() call plus the 7 completed GPU renders makes 8.
    EXPECT_EQ(d.renders, 8);
    EXPECT_EQ(d.renderLoopFrames, 8);
    EXPECT_EQ(d.renderLoopCoalesced, 9);
    EXPECT_EQ(d.metricsCacheLookups, 11);
    EXPECT_EQ(d.permanentEmptyGlyphHits, 12);
    EXPECT_EQ(d.glyphRasterizations, 13);
    EXPECT_EQ(d.negativeGlyphCacheHighWater, 14);
    EXPECT_EQ(d.metalRowsRebuilt, 15);
    EXPECT_EQ(d.atlasInvalidationBuildAttempts, 16);

    // The fake's optionals stay filled but hold zeros, so a counter that the reset missed would
    // make this snapshot differ from a default one.
    state.reset(sources);
    EXPECT_EQ(state.snapshot(sources), ViewDiagnostics{});
}

TEST(ViewDiagnostics, AHopAfterTheViewWentAwayRunsButCountsNothing) {
    auto state = std::make_shared<ViewDiagnosticsState>();
    int runs = 0;
    auto hop = ViewDiagnosticsState::countingHop(state, [&] { ++runs; });
    hop();
    EXPECT_EQ(state->record().mainHops, 1);
    const std::weak_ptr<ViewDiagnosticsState> watch = state;
    // This is the shared_ptr's own reset, which drops the last strong reference; it does not clear
    // counters. The hop must hold the state weakly, or the watch below would not expire.
    state.reset();
    // The callback still runs, taking runs to 2, though there is no longer a record to count it
    // in.
    hop();
    EXPECT_EQ(runs, 2);
    EXPECT_TRUE(watch.expired());
}

TEST(ViewDiagnosticsDeathTest, AnOverflowingCounterStopsTheProcess) {
    ViewDiagnosticsState state;
    // The largest value itself is accepted; one more byte would overflow the signed total.
    // EXPECT_DEATH runs that second call in a child process and looks for the message in its error
    // output.
    state.countFeed(INT64_MAX);
    EXPECT_DEATH(state.countFeed(1), "overflowed");
}

}  // namespace
}  // namespace tervix
