#include "tervix/gpu/frame_draw_data.h"

#include <gtest/gtest.h>

#include "gpu_test_screen.h"
#include "tervix/gpu/cpu_gpu_backend.h"
#include "tervix/render/headless_view_state.h"
#include "tervix/render/terminal_bidi.h"

namespace tervix::gpu {
namespace {

class FrameDrawDataTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        fonts = render::FontSet::load("DejaVu Sans Mono", 12, 1).value();
    }
    static inline std::shared_ptr<render::FontSet> fonts;

    void show(Terminal& terminal) {
        terminal.terminalLock().withLock([&] {
            snapshot.refresh(terminal, render::headlessViewState(terminal, fonts, 1),
                             SnapshotSelectionState(), false);
        });
    }
    std::vector<std::uint8_t> draw(const GlyphEntriesOptions& options,
                                   GpuProfileCounters* counters = nullptr) {
        CpuGpuBackend backend;
        auto builder = GpuFrameBuilder::create(backend, options);
        builder->glyphs().grayscaleAtlas().setLogSink([](std::string_view) {});
        builder->glyphs().colorAtlas().setLogSink([](std::string_view) {});
        const DrawData frame = builder->build(snapshot, *snapshot.renderContext);
        builder->encode(frame);
        if (counters) *counters = builder->glyphs().counters;
        return backend.frameRGBA();
    }

    // 1500 ideographs on a 100 x 30 screen.
    std::unique_ptr<Terminal> ideographScreen() {
        TerminalOptions options;
        options.cols = 100;
        options.rows = 30;
        auto terminal = std::make_unique<Terminal>(std::weak_ptr<TerminalDelegate>(), options);
        std::string text;
        for (char32_t c = 0x4E00; c < 0x4E00 + 50 * 30; ++c) {
            text.push_back(static_cast<char>(0xE0 | (c >> 12)));
            text.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
        testing::feed(*terminal, text);
        return terminal;
    }

    TerminalSnapshot snapshot{render::UnicodeTerminalBidi::shared()};
};

TEST_F(FrameDrawDataTest, AFrameBuiltThroughAtlasGrowthDrawsWhatALargeAtlasDraws) {
    auto terminal = ideographScreen();
    show(*terminal);
    GlyphEntriesOptions large;
    GlyphEntriesOptions small;
    small.atlasSize = 256;
    small.profileStats = true;
    GpuProfileCounters counters;
    const auto grown = draw(small, &counters);
    EXPECT_GT(counters.grayscaleAtlasGrows + counters.colorAtlasGrows, 0);
    EXPECT_GT(counters.atlasInvalidationBuildAttempts, 0);
    EXPECT_EQ(grown, draw(large));
}

TEST_F(FrameDrawDataTest, CountingChangesNothingThatIsDrawn) {
    auto terminal = testing::makeMixedScreen();
    show(*terminal);
    GlyphEntriesOptions counting;
    counting.profileStats = true;
    GpuProfileCounters counted, uncounted;
    const auto withStats = draw(counting, &counted);
    EXPECT_EQ(withStats, draw({}, &uncounted));
    EXPECT_GT(counted.glyphAtlasLookups, 1000);
    EXPECT_EQ(counted.glyphAtlasLookups, counted.glyphAtlasHits + counted.glyphAtlasMisses);
    EXPECT_EQ(uncounted, GpuProfileCounters());
}

TEST_F(FrameDrawDataTest, AWorkingSetLargerThanTheAtlasEndsFrozenAfterFiveRestarts) {
    auto terminal = ideographScreen();
    show(*terminal);
    GlyphEntriesOptions tiny;
    tiny.atlasSize = 256;
    tiny.grayscaleMaxSize = 256;
    tiny.profileStats = true;
    GpuProfileCounters counters;
    const auto frame = draw(tiny, &counters);
    EXPECT_EQ(counters.atlasInvalidationBuildAttempts, 5);
    EXPECT_GT(counters.grayscaleAtlasResets, 0);
    EXPECT_FALSE(frame.empty());
}

}  // namespace
}  // namespace tervix::gpu
