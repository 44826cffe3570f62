// The frame build's row cache: an unchanged screen builds and uploads no
// row, a changed line rebuilds exactly its row, any frame-wide change
// rebuilds all, and the two buffering modes trade kept buffers for
// per-frame uploads without rebuilding rows. Every cached frame draws what
// a fresh builder draws.
#include <gtest/gtest.h>

#include <functional>

#include "gpu_test_screen.h"
#include "tervix/gpu/cpu_gpu_backend.h"
#include "tervix/gpu/frame_draw_data.h"
#include "tervix/render/headless_view_state.h"
#include "tervix/render/terminal_bidi.h"

namespace tervix::gpu {
namespace {

constexpr int cols = 30;
// Also the number of rebuilt rows expected after a frame-wide change; blank rows count too.
constexpr int rows = 8;

// Holds one terminal, one snapshot and one builder whose cache lives through a test. A test feeds
// the terminal, calls refresh to bring the snapshot up to date, and then draws. Without refresh
// the builder goes on seeing the old snapshot.
class RowCacheTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        fonts = render::FontSet::load("DejaVu Sans Mono", 12, 1).value();
    }
    static inline std::shared_ptr<render::FontSet> fonts;

    void SetUp() override {
        TerminalOptions options;
        options.cols = cols;
        options.rows = rows;
        terminal = std::make_unique<Terminal>(std::weak_ptr<TerminalDelegate>(), options);
        // The text fills different layers of a row: a coloured background, an underline, wide
        // characters, an emoji, a Powerline symbol and block shades. It takes four of the eight
        // rows and leaves the cursor on the fourth.
        testing::feed(*terminal,
                      "plain \x1b[41mred\x1b[0m \x1b[4munder\x1b[0m\r\n中文 🚀 \ue0b0 ╭─╮\r\n"
                      "\x1b[1mbold\x1b[0m and ▓▒░\r\nlast");
        refresh();
        builder = GpuFrameBuilder::create(backend);
        ASSERT_TRUE(builder);
    }
    // One view state for every frame, as a view keeps its fonts.
    void refresh() {
        terminal->terminalLock().withLock([&] {
            if (!viewState) viewState = render::headlessViewState(*terminal, fonts, 1);
            snapshot.refresh(*terminal, *viewState, SnapshotSelectionState(), false);
        });
    }
    // Returns a copy, so a test can alter the context without touching the snapshot's own.
    SnapshotRenderContext context(GpuBufferingMode mode = GpuBufferingMode::perRowPersistent) {
        SnapshotRenderContext c = *snapshot.renderContext;
        c.gpuBufferingMode = mode;
        return c;
    }
    // Building updates the row cache and encoding draws into the backend; the pixels can be read
    // only after both.
    std::vector<std::uint8_t> drawn(const SnapshotRenderContext& c) {
        builder->encode(builder->build(snapshot, c));
        return backend.frameRGBA();
    }
    // The same snapshot drawn by a builder that has cached nothing.
    std::vector<std::uint8_t> drawnAfresh(const SnapshotRenderContext& c) {
        // The backend is new as well as the builder, so neither buffers nor glyphs of the builder
        // under test can reach this frame.
        CpuGpuBackend fresh;
        auto other = GpuFrameBuilder::create(fresh);
        other->encode(other->build(snapshot, c));
        return fresh.frameRGBA();
    }

    // Declared before the builder that is created on it, so it is destroyed after it.
    CpuGpuBackend backend;
    std::unique_ptr<Terminal> terminal;
    std::optional<FrameViewState> viewState;
    TerminalSnapshot snapshot{render::UnicodeTerminalBidi::shared()};
    std::unique_ptr<GpuFrameBuilder> builder;
};

// Draws the same screen twice and counts the traffic of the second frame alone. The rows' buffers
// are reused as they are, and the bytes sent with the draws are exactly the caret's vertices,
// which are not kept in a buffer.
TEST_F(RowCacheTest, AnUnchangedScreenRebuildsNoRowAndUploadsOnlyTheCaret) {
    const auto first = drawn(context());
    EXPECT_EQ(builder->rowsRebuiltLastBuild(), rows);
    const std::size_t rowBuffers = backend.bufferCount();
    EXPECT_GT(rowBuffers, 0u);

    refresh();
    backend.resetTraffic();
    const DrawData again = builder->build(snapshot, context());
    builder->encode(again);
    EXPECT_EQ(builder->rowsRebuiltLastBuild(), 0);
    const GpuTraffic& t = backend.traffic();
    EXPECT_EQ(t.buffersCreated, 0u);
    EXPECT_EQ(t.bufferBytes, 0u);
    // An empty caret would make the byte count below compare zero with zero.
    ASSERT_FALSE(again.caret.empty());
    EXPECT_EQ(t.drawUploadBytes, again.caret.colorVertices.size() * sizeof(ColorVertex) +
                                     again.caret.glyphVerticesGray.size() * sizeof(GlyphVertex) +
                                     again.caret.glyphVerticesColor.size() * sizeof(GlyphVertex));
    EXPECT_EQ(backend.bufferCount(), rowBuffers);
    EXPECT_EQ(backend.frameRGBA(), first);
}

TEST_F(RowCacheTest, OneChangedLineRebuildsExactlyItsRow) {
    drawn(context());
    // Moves to row 3, column 6 and writes "green" over "and ▓". The cursor thereby leaves row 4
    // for row 3, yet row 4 is not rebuilt, because the caret is drawn apart from the rows.
    testing::feed(*terminal, "\x1b[3;6H\x1b[32mgreen\x1b[0m");
    refresh();
    backend.resetTraffic();
    const auto changed = drawn(context());
    EXPECT_EQ(builder->rowsRebuiltLastBuild(), 1);
    // Only that row's layers were uploaded again: backgrounds none, glyphs
    // (grayscale), no decoration on that row.
    const RowDrawData* row = builder->cachedRow(snapshot.firstRow + 2);
    ASSERT_TRUE(row);
    const std::size_t rowBytes =
        (row->backgroundCells.size() + row->powerlineJoinCells.size() +
         row->decorationCells.size()) *
            sizeof(ColorCell) +
        (row->glyphCellsGray.size() + row->glyphCellsColor.size()) * sizeof(TextCell);
    EXPECT_GT(rowBytes, 0u);
    // The traffic equals the size of this one row's five layers, so no other row has sent anything
    // to a buffer.
    EXPECT_EQ(backend.traffic().bufferBytes, rowBytes);
    // A row wrongly left in the cache would show here as a difference from a frame built from
    // nothing.
    EXPECT_EQ(changed, drawnAfresh(context()));
}

// Each case changes one thing in a copy of the context while the snapshot stays the same. The
// first build with the change must redo all rows; the second, with the same changed context, must
// redo none, so the cache has taken the new context as its own.
TEST_F(RowCacheTest, AnyFrameWideChangeRebuildsEveryRow) {
    struct Case {
        const char* name;
        std::function<void(SnapshotRenderContext&)> change;
    };
    const Case cases[] = {
        {"attribute context", [](SnapshotRenderContext& c) { ++c.identity; }},
        {"bidirectional policy",
         [](SnapshotRenderContext& c) { c.bidiHostPolicy = BidiHostPolicy::legacyLeftToRight; }},
        {"view width", [](SnapshotRenderContext& c) { c.viewBounds.width += 10; }},
        {"cell height", [](SnapshotRenderContext& c) { c.cellDimension.height += 1; }},
    };
    for (const Case& k : cases) {
        // Goes back to the plain context, so that each case differs from the cached state by its
        // own change only.
        drawn(context());
        SnapshotRenderContext changed = context();
        k.change(changed);
        builder->build(snapshot, changed);
        EXPECT_EQ(builder->rowsRebuiltLastBuild(), rows) << k.name;
        builder->build(snapshot, changed);
        EXPECT_EQ(builder->rowsRebuiltLastBuild(), 0) << k.name;
    }
}

// A provider that places nothing; only its identity matters here.
class NoSymbols : public TerminalGlyphFallbackProvider {
  public:
    explicit NoSymbols(std::size_t identity) : identity_(identity) {}
    GlyphPlacementPolicyReference placementPolicy(char32_t) const override { return nullptr; }
    FrameFontReference fallbackFont(double) const override { return nullptr; }
    std::size_t cacheIdentity() const override { return identity_; }

  private:
    std::size_t identity_;
};

// Separates rebuilding rows from rasterizing glyphs. A new attribute context rebuilds all rows out
// of glyph entries already there, while a new fallback provider also throws those entries away, as
// it may choose other glyphs for the same characters.
TEST_F(RowCacheTest, OnlyANewGlyphFallbackStartsTheGlyphsAfresh) {
    GlyphEntriesOptions counting;
    // The rasterizations are read from the profile counters, so counting is switched on for this
    // builder.
    counting.profileStats = true;
    CpuGpuBackend own;
    auto counted = GpuFrameBuilder::create(own, counting);
    auto rasterizedBy = [&](const SnapshotRenderContext& c) {
        const auto before = counted->glyphs().counters.rasterizations;
        counted->build(snapshot, c);
        // Every build must have gone through all rows. Otherwise a count of zero could just mean
        // that the rows were skipped.
        EXPECT_EQ(counted->rowsRebuiltLastBuild(), rows);
        // The counter runs on over all builds, so the difference belongs to this one.
        return counted->glyphs().counters.rasterizations - before;
    };
    SnapshotRenderContext c = context();
    EXPECT_GT(rasterizedBy(c), 10);
    // Rows rebuilt from the glyph entries kept.
    ++c.identity;
    EXPECT_EQ(rasterizedBy(c), 0);
    c.glyphFallbackProvider = std::make_shared<NoSymbols>(7);
    EXPECT_GT(rasterizedBy(c), 10);
}

TEST_F(RowCacheTest, ScrollingByOneLineRebuildsEveryRow) {
    drawn(context());
    // From the fourth row, four of the eight line feeds bring the cursor to the bottom row and the
    // other four scroll the screen.
    testing::feed(*terminal, std::string(rows, '\n'));
    refresh();
    // Makes sure the screen did scroll; without that the test would prove nothing about it.
    ASSERT_NE(snapshot.yDisp, 0);
    const auto scrolled = drawn(context());
    EXPECT_EQ(builder->rowsRebuiltLastBuild(), rows);
    // Rows that scrolled out of view are gone from the cache, so it does not grow with the output.
    EXPECT_EQ(builder->rowCache().size(), static_cast<std::size_t>(rows));
    EXPECT_EQ(scrolled, drawnAfresh(context()));
}

// Switches from kept buffers to one joined upload per frame and back. The rows' records stay in
// the cache all the while, so neither switch rebuilds a row, and the pixels are the same in all
// three frames.
TEST_F(RowCacheTest, AggregatedModeKeepsTheRecordsAndReleasesTheBuffers) {
    const auto persistent = drawn(context());
    ASSERT_GT(backend.bufferCount(), 0u);

    backend.resetTraffic();
    const DrawData aggregated =
        builder->build(snapshot, context(GpuBufferingMode::perFrameAggregated));
    EXPECT_EQ(builder->rowsRebuiltLastBuild(), 0);
    // The buffers are released by the build itself, before the frame is encoded.
    EXPECT_EQ(backend.bufferCount(), 0u);
    ASSERT_TRUE(aggregated.frame);
    EXPECT_TRUE(aggregated.rows.empty());
    builder->encode(aggregated);
    EXPECT_EQ(backend.frameRGBA(), persistent);
    // Every layer is uploaded with the frame.
    EXPECT_GT(backend.traffic().drawUploadBytes,
              aggregated.frame->glyphCellsGray.size() * sizeof(TextCell));

    // Back: buffers made again from the kept records, no row rebuilt.
    backend.resetTraffic();
    EXPECT_EQ(drawn(context()), persistent);
    EXPECT_EQ(builder->rowsRebuiltLastBuild(), 0);
    EXPECT_GT(backend.traffic().buffersCreated, 0u);
}

TEST_F(RowCacheTest, ASnapshotWithoutLinesDrawsNothingAndLeavesTheCache) {
    drawn(context());
    const std::size_t cached = builder->rowCache().size();
    // Never refreshed, so it has no lines. The context passed with it comes from the filled
    // snapshot, which leaves the missing lines as the only difference.
    TerminalSnapshot empty(render::UnicodeTerminalBidi::shared());
    const DrawData none = builder->build(empty, context());
    EXPECT_TRUE(none.rows.empty());
    EXPECT_FALSE(none.frame);
    EXPECT_TRUE(none.caret.empty());
    EXPECT_EQ(builder->rowCache().size(), cached);
    // The filled snapshot is drawn from the cache again, so the empty build between has dropped no
    // row.
    builder->build(snapshot, context());
    EXPECT_EQ(builder->rowsRebuiltLastBuild(), 0);
}

}  // namespace
}  // namespace tervix::gpu
