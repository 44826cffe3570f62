// The renderer's frame slot, skipped frames and completion, on a fake
// surface whose fences the test passes by hand.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <utility>

#include "tervix/core/frame/terminal_snapshot.h"
#include "tervix/core/tests/child_environment.h"
#include "tervix/core/tests/stderr_capture.h"
#include "tervix/gpu/gl/gpu_terminal_renderer.h"
#include "tervix/gpu/gl/tests/fake_gpu_buffer.h"
#include "tervix/gpu/gl/tests/gpu_test_application.h"

namespace tervix {
namespace {

using namespace std::chrono_literals;
using gpu_testing::processEventsFor;
using gpu_testing::processEventsUntil;

// Passes when the test says so, or by itself after some polls.
class FakeFence final : public GpuFence {
  public:
    // With pollsBeforePass at 0 the fence never passes by itself and waits for the test to set the
    // shared flag.
    FakeFence(std::shared_ptr<bool> passed, int pollsBeforePass)
        : passed_(std::move(passed)), pollsLeft_(pollsBeforePass) {}
    bool signaled() override {
        // With a count of 3 the first two polls leave 2 and 1, and the third reaches 0, sets the
        // flag and returns true. Testing for more than zero first keeps a finished or unused
        // countdown from going negative.
        if (pollsLeft_ > 0 && --pollsLeft_ == 0) *passed_ = true;
        return *passed_;
    }

  private:
    // Shared with the surface's fencePassed, so a test can pass the fence after the renderer has
    // taken ownership of it.
    std::shared_ptr<bool> passed_;
    int pollsLeft_;
};

class FakeSurface final : public GpuDrawableSurface {
  public:
    std::optional<GpuDrawableFrame> acquireDrawableFrame() override {
        // Returns before counting, so acquired tells how many frames really got a drawable.
        if (!available) return std::nullopt;
        ++acquired;
        return GpuDrawableFrame{7, {QRectF(0, 0, 4, 2), QSize(4, 2), 1}};
    }
    QImage readDrawableFrame(const GpuDrawableFrame&) override {
        QImage image(4, 2, QImage::Format_ARGB32);
        image.fill(Qt::red);
        return image;
    }
    std::unique_ptr<GpuFence> presentDrawableFrame(const GpuDrawableFrame&) override {
        ++presented;
        // The frame still counts as presented, but the renderer gets nothing to wait for and has
        // to complete it at once.
        if (!makesFences) return nullptr;
        // Each present makes a new flag, so fencePassed refers to the latest frame only. Setting
        // it does not pass the fence of an earlier frame.
        fencePassed = std::make_shared<bool>(false);
        return std::make_unique<FakeFence>(fencePassed, pollsBeforePass);
    }
    void discardDrawableFrame(const GpuDrawableFrame&) override { ++discarded; }

    bool available = true;
    bool makesFences = true;
    int pollsBeforePass = 0;
    int acquired = 0;
    int presented = 0;
    int discarded = 0;
    std::shared_ptr<bool> fencePassed;
};

// What each build counts, and what happens while it runs.
struct BuildScript {
    GpuProfileCounters counted;
    // Called from inside encode, which lets a test act while the renderer is in the middle of a
    // frame.
    std::function<void()> during;
};

class FakeEncoder final : public GpuFrameEncoder {
  public:
    FakeEncoder(bool* succeeds, BuildScript* build) : succeeds_(succeeds), build_(build) {}
    bool encode(const GpuEncodeInputs& inputs) override {
        // Takes 32 bytes from the pool, so that each encoded frame owns one buffer. The factory's
        // created and live counts in the tests below depend on this.
        const std::array<std::uint32_t, 8> caret{};
        inputs.pool.make(std::span<const std::uint32_t>(caret));
        if (build_->during) build_->during();
        // Set after the during hook and before the result is returned, so a failed build leaves
        // counts behind too.
        pending_ = build_->counted;
        return *succeeds_;
    }
    // Hands the counts over and clears them, so one build cannot be added twice.
    GpuProfileCounters takeProfileCounters() override { return std::exchange(pending_, {}); }

  private:
    // This and the build script point into the fixture, which lets a test change the outcome
    // between frames without replacing the encoder.
    bool* succeeds_;
    BuildScript* build_;
    GpuProfileCounters pending_;
};

struct RendererFixture : ::testing::Test {
    std::shared_ptr<FakeSurface> surface = std::make_shared<FakeSurface>();
    std::shared_ptr<gpu_testing::FakeGpuBufferFactory> buffers =
        std::make_shared<gpu_testing::FakeGpuBufferFactory>();
    // Held by the fixture as well, so that pending fences can still be watched after the renderer
    // is gone.
    std::shared_ptr<GpuFencePoller> poller = std::make_shared<GpuFencePoller>();
    bool encodes = true;
    BuildScript build;
    // Declared after encodes and build, so it is destroyed before them; the encoder it owns points
    // to both.
    std::unique_ptr<GpuTerminalRenderer> renderer;
    int redraws = 0;
    int presentedCallbacks = 0;

    void SetUp() override {
        GpuTerminalRendererParts parts;
        parts.surface = surface;
        parts.encoder = std::make_unique<FakeEncoder>(&encodes, &build);
        parts.bufferFactory = buffers;
        parts.fencePoller = poller;
        parts.redrawThrottle = 10ms;
        parts.framePresented = [this] { ++presentedCallbacks; };
        renderer = std::make_unique<GpuTerminalRenderer>(std::move(parts));
        renderer->setRedrawCallback([this] { ++redraws; });
    }
    // Hands over an empty snapshot without drawing. A drawn snapshot is used up, so each new frame
    // needs another call.
    void prepare() {
        renderer->setPreparedSnapshot(PreparedSnapshot{std::make_shared<TerminalSnapshot>(), {}});
    }
    void renderPrepared() {
        prepare();
        renderer->render();
    }
};

TEST_F(RendererFixture, ASlowFenceGivesExactlyOneRedrawAfterItPasses) {
    renderPrepared();
    ASSERT_EQ(surface->presented, 1);
    EXPECT_EQ(renderer->framesInFlight(), 1u);
    // Two frames while the first is on the GPU: both return at once.
    renderPrepared();
    renderPrepared();
    // The skipped frames must stop before they take a drawable, so the count stays at 1.
    EXPECT_EQ(surface->acquired, 1);
    // This is six throttle periods. Frames skipped behind one in flight leave the redraw to its
    // completion, so the throttle must not ask for one meanwhile.
    processEventsFor(60);
    EXPECT_EQ(redraws, 0);
    EXPECT_TRUE(poller->isPolling());

    *surface->fencePassed = true;
    ASSERT_TRUE(processEventsUntil([&] { return redraws > 0; }));
    // Running on after the first redraw shows that the two skipped frames were merged into a
    // single request.
    processEventsFor(60);
    EXPECT_EQ(redraws, 1);
    EXPECT_EQ(presentedCallbacks, 1);
    EXPECT_FALSE(poller->isPolling());
    // The slot is free again, and the frame's buffer is back in the pool.
    EXPECT_EQ(buffers->created, 1);
    renderPrepared();
    EXPECT_EQ(surface->presented, 2);
    EXPECT_EQ(buffers->created, 1);
}

TEST_F(RendererFixture, FramesSkippedWithNothingInFlightAskForOneThrottledRedraw) {
    // Without a drawable there is nothing to give back. When encoding fails the drawable has
    // already been acquired, so each such frame must discard it.
    const struct {
        const char* name;
        bool drawable;
        bool encodes;
        int discarded;
    } cases[] = {{"no drawable", false, true, 0}, {"nothing encoded", true, false, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        redraws = 0;
        surface->discarded = 0;
        surface->available = c.drawable;
        encodes = c.encodes;
        for (int i = 0; i < 3; ++i)
            renderPrepared();
        // Rendering only schedules the redraw. It arrives once the event loop runs, so the count
        // is still 0 after three skipped frames.
        EXPECT_EQ(redraws, 0);
        ASSERT_TRUE(processEventsUntil([&] { return redraws > 0; }));
        processEventsFor(60);
        EXPECT_EQ(redraws, 1);
        EXPECT_EQ(surface->discarded, 3 * c.discarded);
        EXPECT_EQ(surface->presented, 0);
        EXPECT_EQ(renderer->framesInFlight(), 0u);
    }
}

TEST_F(RendererFixture, WithoutAPreparedSnapshotNothingIsDrawnOrAskedFor) {
    renderer->render();
    processEventsFor(60);
    EXPECT_EQ(surface->acquired, 0);
    EXPECT_EQ(redraws, 0);
    // A prepared snapshot is drawn once.
    renderPrepared();
    *surface->fencePassed = true;
    // The slot has to be free before the next render; otherwise that render would be skipped as
    // busy and would not show that the snapshot was used up.
    ASSERT_TRUE(processEventsUntil([&] { return renderer->framesInFlight() == 0; }));
    renderer->render();
    EXPECT_EQ(surface->presented, 1);
}

TEST_F(RendererFixture, AFrameWithoutAFenceCompletesAtOnceAndCapturesItsPixels) {
    surface->makesFences = false;
    renderer->setCapturesRenderedImage(true);
    renderPrepared();
    // No events have been processed since the render, so the completion must have happened inside
    // the render call.
    EXPECT_EQ(renderer->framesInFlight(), 0u);
    EXPECT_EQ(renderer->completedRenderCount(), 1);
    EXPECT_EQ(presentedCallbacks, 1);
    EXPECT_EQ(renderer->lastRenderedImage().pixelColor(0, 0), QColor(Qt::red));
    renderer->resetRenderCounters();
    EXPECT_EQ(renderer->completedRenderCount(), 0);
}

TEST_F(RendererFixture, WaitingForCompletionLeavesNoFrameInFlight) {
    renderer->setWaitForCompletionAfterCommit(true);
    // Nobody sets the flag and no event loop runs here, so render can only return if its wait
    // polls the fence itself until the third poll passes it.
    surface->pollsBeforePass = 3;
    renderPrepared();
    EXPECT_TRUE(*surface->fencePassed);
    EXPECT_EQ(renderer->framesInFlight(), 0u);
    EXPECT_EQ(presentedCallbacks, 1);
    EXPECT_FALSE(poller->isPolling());
}

TEST_F(RendererFixture, ARendererReleasedWithAFrameInFlightIsNotTouchedByItsCompletion) {
    renderPrepared();
    const std::shared_ptr<bool> passed = surface->fencePassed;
    // A skipped frame: the completion asks for the redraw the view still wants.
    renderPrepared();
    renderer.reset();
    *passed = true;
    // The poller is watched because the renderer can no longer be asked for its frames in flight.
    ASSERT_TRUE(processEventsUntil([&] { return poller->pendingCount() == 0; }));
    // The redraw arrives although the renderer is already destroyed, so the completion must reach
    // the callback without going through it.
    EXPECT_EQ(redraws, 1);
    processEventsFor(30);
    // With the renderer gone and its last frame complete, nothing may keep the pool's buffers
    // alive, not even as idle ones.
    EXPECT_EQ(buffers->live, 0);
}

// The render owner waits for the slot on the main thread before it
// replaces or removes a renderer; fences are polled on that thread too.
TEST_F(RendererFixture, AMainThreadWaitForTheSlotSeesTheFrameInFlightComplete) {
    surface->pollsBeforePass = 3;
    renderPrepared();
    ASSERT_EQ(renderer->framesInFlight(), 1u);
    // No event loop runs: the wait itself asks the fence.
    FrameSemaphore& slot = renderer->frameSemaphore();
    ASSERT_TRUE(slot.waitUntil(std::chrono::steady_clock::now() + 10s));
    EXPECT_EQ(renderer->framesInFlight(), 0u);
    EXPECT_EQ(presentedCallbacks, 1);
    // A successful wait takes the slot, although no frame is in flight. Without this signal the
    // next render would find the slot occupied and be skipped.
    slot.signal();

    // A fence that does not pass: the wait ends at its deadline.
    surface->pollsBeforePass = 0;
    renderPrepared();
    ASSERT_EQ(renderer->framesInFlight(), 1u);
    // A wait that times out has not taken the slot, so no signal follows it. The frame stays in
    // flight and frees the slot through its own completion.
    EXPECT_FALSE(slot.waitUntil(std::chrono::steady_clock::now() + 20ms));
    *surface->fencePassed = true;
    ASSERT_TRUE(processEventsUntil([&] { return renderer->framesInFlight() == 0; }));
}

TEST_F(RendererFixture, BuildCountsAddUpUnlessAResetCameDuringTheBuild) {
    build.counted.rowsRebuilt = 3;
    build.counted.grayscaleAtlasGrows = 1;
    renderPrepared();
    *surface->fencePassed = true;
    ASSERT_TRUE(processEventsUntil([&] { return renderer->framesInFlight() == 0; }));
    renderPrepared();
    // The counts are added when the frame is built, not when it completes: 3 + 3 = 6 rows while
    // the second frame is still in flight.
    EXPECT_EQ(renderer->totalProfileCounters().rowsRebuilt, 6);
    EXPECT_EQ(renderer->totalProfileCounters().grayscaleAtlasGrows, 2);
    *surface->fencePassed = true;
    ASSERT_TRUE(processEventsUntil([&] { return renderer->framesInFlight() == 0; }));

    // A reset while a frame is being built: that build's counts are dropped.
    build.during = [&] { renderer->resetRenderCounters(); };
    renderPrepared();
    // The reset runs inside encode, before the build's 3 rows are handed over. Adding them
    // afterwards would leave 3 in totals that were just cleared.
    EXPECT_EQ(renderer->totalProfileCounters(), GpuProfileCounters{});
    *surface->fencePassed = true;
    ASSERT_TRUE(processEventsUntil([&] { return renderer->framesInFlight() == 0; }));
    build.during = nullptr;
    renderPrepared();
    // Only this last build counts, since the reset removed the earlier 6 and the build it
    // interrupted was dropped: 0 + 3 = 3.
    EXPECT_EQ(renderer->totalProfileCounters().rowsRebuilt, 3);
}

// What a profiled process writes for one frame drawn and one skipped (no
// drawable); empty when every interval and signpost opened and closed.
std::string frameProfilingProblems(RendererFixture& f) {
    std::string logged;
    {
        // Frames complete at once, so that the second one starts.
        f.surface->makesFences = false;
        testing::StderrCapture capture;
        f.renderPrepared();
        f.surface->available = false;
        // The second frame opens its draw and drawable intervals, then ends without a drawable. It
        // must still close both, which is why they are expected twice and the commit only once.
        f.renderPrepared();
        logged = capture.take();
    }
    std::string problems;
    auto count = [&](const std::string& text) {
        int n = 0;
        for (std::size_t at = logged.find(text); at != std::string::npos;
             at = logged.find(text, at + 1))
            ++n;
        return n;
    };
    const struct {
        const char* category;
        const char* name;
        int frames;
    } expected[] = {
        {"IOProfile", "Frame.Draw", 2},           {"IOProfile", "Metal.Drawable", 2},
        {"MetalProfile", "Metal.Draw", 2},        {"MetalProfile", "Metal.CurrentDrawable", 2},
        {"MetalProfile", "Metal.Commit", 1},
    };
    for (const auto& e : expected)
        for (const char* phase : {"begin", "end"}) {
            // The text ends in the id field so that a name cannot match as the prefix of a longer
            // one: a search for Metal.Draw alone would also find Metal.Drawable.
            const std::string line = std::string("[org.nimbrel.Tervix:") + e.category + "] " +
                                     phase + " " + e.name + " id=";
            if (count(line) != e.frames)
                problems += line + " seen " + std::to_string(count(line)) + " times\n";
        }
    // The draw encloses the rest of its frame.
    if (logged.find("begin Metal.Draw id=") > logged.find("begin Metal.CurrentDrawable") ||
        logged.find("end Metal.Commit") > logged.find("end Metal.Draw id="))
        problems += "Metal.Draw does not enclose its frame\n";
    // An empty string means success. On a problem the captured log is appended, so the failure can
    // be read from the output.
    return problems.empty() ? problems : problems + "logged:\n" + logged;
}

TEST_F(RendererFixture, ProfilingTimesEachFrameItsDrawableAndItsCommitOnEveryPath) {
    // In this style the child of the death test runs the test program anew. It inherits the
    // variable set below, so profiling is already requested when the child starts.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    testing::ScopedEnvironment profile("TERVIX_PROFILE", "1");
    EXPECT_EXIT(testing::exitReporting(frameProfilingProblems(*this)),
                ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tervix
