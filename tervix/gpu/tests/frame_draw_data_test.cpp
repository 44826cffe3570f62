/*
 * Builds whole frames from terminal snapshots and checks what GpuFrameBuilder keeps, counts, logs
 * and draws. A terminal is fed, show refreshes the shared snapshot from it, and build turns that
 * into draw data which encode runs on a CPU backend, whose pixels or draw log are then compared.
 * Small glyph atlases with a page limit force restarts and freezing. Rows and glyphs stay cached
 * in a builder, so tests that need a frame without history use draw, which makes a new one, and
 * tests of reuse keep theirs.
 */
#include "tervix/gpu/frame_draw_data.h"

#include <gtest/gtest.h>

#include "gpu_test_screen.h"
#include "support/base64.h"
#include "tervix/core/tests/child_environment.h"
#include "tervix/core/tests/stderr_capture.h"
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

    // keepViewState: one view state for every frame, as a view keeps its
    // fonts (a fresh one starts the row cache afresh).
    void show(Terminal& terminal, bool keepViewState = false) {
        terminal.terminalLock().withLock([&] {
            if (!viewState || !keepViewState)
                viewState = render::headlessViewState(terminal, fonts, 1);
            snapshot.refresh(terminal, *viewState, SnapshotSelectionState(), false);
        });
    }
    std::vector<std::uint8_t> draw(const GlyphEntriesOptions& options,
                                   GpuProfileCounters* counters = nullptr) {
        // Backend and builder are new for each call, so no rows, glyphs or counters carry over
        // from an earlier frame.
        CpuGpuBackend backend;
        auto builder = GpuFrameBuilder::create(backend, options);
        // The empty sinks keep the atlases' messages about growth and resets out of the test's
        // output.
        builder->glyphs().grayscaleAtlas().setLogSink([](std::string_view) {});
        builder->glyphs().colorAtlas().setLogSink([](std::string_view) {});
        const DrawData frame = builder->build(snapshot, *snapshot.renderContext);
        builder->encode(frame);
        if (counters) *counters = builder->glyphs().counters;
        return backend.frameRGBA();
    }

    // 1500 ideographs on a 100 x 30 screen; lineEnd after each row of 50
    // but the last (none: one wrapped line).
    std::unique_ptr<Terminal> ideographScreen(std::string_view lineEnd = "") {
        TerminalOptions options;
        options.cols = 100;
        options.rows = 30;
        auto terminal = std::make_unique<Terminal>(std::weak_ptr<TerminalDelegate>(), options);
        std::string text;
        // The three bytes are the UTF-8 form of c: 0x4E00 becomes E4 B8 80. An ideograph takes two
        // cells, so 50 of them fill the 100 columns and 1500 fill the 30 rows.
        for (char32_t c = 0x4E00; c < 0x4E00 + 50 * 30; ++c) {
            text.push_back(static_cast<char>(0xE0 | (c >> 12)));
            text.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
            // The break follows the 50th, the 100th and so on. After the last one it would scroll
            // the top row away.
            if ((c - 0x4E00) % 50 == 49 && c + 1 < 0x4E00 + 50 * 30) text += lineEnd;
        }
        testing::feed(*terminal, text);
        return terminal;
    }

    std::optional<FrameViewState> viewState;
    TerminalSnapshot snapshot{render::UnicodeTerminalBidi::shared()};
};

// Draws one snapshot twice, from an atlas that starts at 256 and grows and from one of default
// size, and expects equal bytes. Growing during the build makes it start over, which the attempts
// counter shows; a row kept from before with old texture coordinates would change the picture.
TEST_F(FrameDrawDataTest, AFrameBuiltThroughAtlasGrowthDrawsWhatALargeAtlasDraws) {
    auto terminal = ideographScreen();
    show(*terminal);
    GlyphEntriesOptions large;
    GlyphEntriesOptions small;
    small.atlasSize = 256;
    // The counters stay at their defaults without this flag.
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

// The four frames differ in fontSmoothing alone, set on a copy of the context; snapshot and
// builder stay the same. A row or glyph taken over from the other setting would therefore show as
// a changed picture.
TEST_F(FrameDrawDataTest, EachFrameDrawsWithItsOwnFontSmoothing) {
    auto terminal = testing::makeMixedScreen();
    show(*terminal);
    CpuGpuBackend backend;
    auto builder = GpuFrameBuilder::create(backend);
    auto frameWith = [&](bool smoothing) {
        SnapshotRenderContext context = *snapshot.renderContext;
        context.fontSmoothing = smoothing;
        builder->encode(builder->build(snapshot, context));
        EXPECT_EQ(builder->glyphs().rasterizer().fontSmoothing, smoothing);
        return backend.frameRGBA();
    };
    const auto smooth = frameWith(true);
    const auto sharp = frameWith(false);
    // Without this difference the two checks after it would pass even if the setting were ignored.
    EXPECT_NE(smooth, sharp);
    // Back on the same builder: its rows and glyphs of the other setting
    // are not reused.
    EXPECT_EQ(frameWith(true), smooth);
    EXPECT_EQ(frameWith(false), sharp);
}

// The start size equals the largest size and there is one page, so the atlas cannot grow and has
// to be reset instead. Each restart meets the same glyphs and runs out again, until after five the
// build goes on with a frozen atlas and leaves out what does not fit.
TEST_F(FrameDrawDataTest, AWorkingSetLargerThanTheAtlasEndsFrozenAfterFiveRestarts) {
    auto terminal = ideographScreen();
    show(*terminal);
    GlyphEntriesOptions tiny;
    tiny.atlasSize = 256;
    tiny.grayscaleMaxSize = 256;
    tiny.maxPages = 1;
    tiny.profileStats = true;
    GpuProfileCounters counters;
    const auto frame = draw(tiny, &counters);
    EXPECT_EQ(counters.atlasInvalidationBuildAttempts, 5);
    EXPECT_GT(counters.grayscaleAtlasResets, 0);
    EXPECT_FALSE(frame.empty());
}

// A row built while the atlas was frozen may lack glyphs, and must not be taken from the cache
// once there is room, even if its text has not changed. The test finds such a row, erases the
// others and expects it complete in the next frame.
TEST_F(FrameDrawDataTest, RowsBuiltWithoutGlyphsOfAFrozenAtlasAreBuiltAgainOnTheNextFrame) {
    // Rows of their own, so that erasing one leaves the others unchanged.
    auto terminal = ideographScreen("\r\n");
    show(*terminal);
    GlyphEntriesOptions tiny;
    tiny.atlasSize = 256;
    tiny.grayscaleMaxSize = 256;
    tiny.maxPages = 1;
    CpuGpuBackend backend;
    auto builder = GpuFrameBuilder::create(backend, tiny);
    builder->glyphs().grayscaleAtlas().setLogSink([](std::string_view) {});
    builder->setLogSink([](bool, std::string_view) {});
    builder->encode(builder->build(snapshot, *snapshot.renderContext));
    ASSERT_GT(builder->glyphs().glyphsSkippedWhileFrozen, 0u);
    // A row of 50 ideographs drawn with fewer glyphs.
    std::optional<int> short_;
    for (int r = 0; r < 30 && !short_; ++r)
        if (const RowDrawData* row = builder->cachedRow(r); row && row->glyphCellsGray.size() < 50)
            short_ = r;
    ASSERT_TRUE(short_);

    // Every other row goes; that one, unchanged, now fits the atlas and
    // shows as a builder without that history draws it.
    for (int r = 0; r < 30; ++r)
        if (r != *short_) testing::feed(*terminal, "\x1b[" + std::to_string(r + 1) + "H\x1b[2K");
    // The view state is kept: a new one would restart the row cache, and the row would be rebuilt
    // whatever the builder remembered.
    show(*terminal, true);
    builder->encode(builder->build(snapshot, *snapshot.renderContext));
    EXPECT_EQ(builder->cachedRow(*short_)->glyphCellsGray.size(), 50u);
    // draw has a fresh builder with the same small atlas, where the one remaining row fits from
    // the start.
    EXPECT_EQ(backend.frameRGBA(), draw(tiny));
}

// Builds the same snapshot twice in one builder and looks at the measurement counters of each
// build. The first rasterises the glyphs; the second finds them in the atlas but has to ask for
// the measurements of those that are fitted.
TEST_F(FrameDrawDataTest, FittedGlyphsCountWhereTheirMeasurementsCameFrom) {
    auto terminal = testing::makeMixedScreen();
    show(*terminal);
    GlyphEntriesOptions counting;
    counting.profileStats = true;
    CpuGpuBackend backend;
    auto builder = GpuFrameBuilder::create(backend, counting);
    builder->build(snapshot, *snapshot.renderContext);
    // Takes the first build's counters and sets them back to their defaults, so the second is
    // counted alone.
    const GpuProfileCounters first = std::exchange(builder->glyphs().counters, {});
    // Ordinary glyphs need no measurements; wide ones, just rasterised,
    // bring theirs along.
    EXPECT_GT(first.drawableHitsAvoidedMetricsLookup, 1000);
    EXPECT_GT(first.metricsReusedFromDrawableMiss, 0);
    // Rows built again find their glyphs drawable: the wide ones look
    // their measurements up.
    SnapshotRenderContext other = *snapshot.renderContext;
    // The changed identity is what keeps the cached rows from being used.
    ++other.identity;
    builder->build(snapshot, other);
    const GpuProfileCounters again = builder->glyphs().counters;
    EXPECT_EQ(again.metricsReusedFromDrawableMiss, 0);
    EXPECT_GT(again.drawableHitsRequiredMetricsLookup, 0);
    EXPECT_GE(again.metricsCacheLookups, again.drawableHitsRequiredMetricsLookup);
    // One face at one size and scale: no identities share a raster token.
    EXPECT_EQ(again.fullIdentityTokensAliasingRasterIdentity, 0);
    EXPECT_EQ(again.fullCacheKeysAliasingRasterGlyphKey, 0);
}

// A raster token stands for what is rasterised, a full token also for the face the glyph is fitted
// to. Two full tokens over one raster token count as one alias, and so do two full keys over one
// raster glyph; repeating a known pair adds nothing.
TEST_F(FrameDrawDataTest, FullFontIdentitiesSharingARasterTokenAreCounted) {
    CpuGpuBackend backend;
    GlyphEntriesOptions counting;
    counting.profileStats = true;
    auto glyphs = GlyphEntries::create(backend, counting);
    const render::FontFace& normal = *fonts->normal();
    const render::FontFace& bold = *fonts->bold();
    const std::uint32_t raster = glyphs->rasterFontToken(normal, 12);
    const std::uint32_t plain = glyphs->profileFullFontToken(raster, normal, normal, 1);
    EXPECT_EQ(glyphs->profileFullFontToken(raster, normal, normal, 1), plain);
    EXPECT_EQ(glyphs->counters.fullIdentityTokensAliasingRasterIdentity, 0);
    // Another fitting face on the same raster token.
    const std::uint32_t fitted = glyphs->profileFullFontToken(raster, normal, bold, 1);
    EXPECT_NE(fitted, plain);
    EXPECT_EQ(glyphs->counters.fullIdentityTokensAliasingRasterIdentity, 1);
    // The same key twice counts 0, the fitted token on glyph 36 makes it 1, and token 0 on glyph
    // 37 leaves it at 1.
    glyphs->recordProfileGlyphIdentityAlias(plain, raster, 36);
    glyphs->recordProfileGlyphIdentityAlias(plain, raster, 36);
    EXPECT_EQ(glyphs->counters.fullCacheKeysAliasingRasterGlyphKey, 0);
    glyphs->recordProfileGlyphIdentityAlias(fitted, raster, 36);
    EXPECT_EQ(glyphs->counters.fullCacheKeysAliasingRasterGlyphKey, 1);
    glyphs->recordProfileGlyphIdentityAlias(0, raster, 37);
    EXPECT_EQ(glyphs->counters.fullCacheKeysAliasingRasterGlyphKey, 1);

    // With the statistics off nothing is kept.
    auto quiet = GlyphEntries::create(backend, {});
    EXPECT_EQ(quiet->profileFullFontToken(raster, normal, bold, 1), 0u);
}

// Runs with TERVIX_PROFILE=1 in its own process: a frame built and encoded
// writes the package's intervals and the renderer's signposts, each opened
// and closed.
std::string frameBuildProfilingProblems(const TerminalSnapshot& snapshot) {
    std::string logged;
    {
        tervix::testing::StderrCapture capture;
        CpuGpuBackend backend;
        auto builder = GpuFrameBuilder::create(backend);
        builder->encode(builder->build(snapshot, *snapshot.renderContext));
        logged = capture.take();
    }
    std::string problems;
    const std::pair<const char*, const char*> expected[] = {
        {"IOProfile", "Metal.BuildDrawData"},   {"IOProfile", "Metal.RowBuild"},
        {"IOProfile", "Row.AttributedString"},  {"IOProfile", "Row.Shape"},
        {"IOProfile", "Metal.Encode"},          {"MetalProfile", "Metal.BuildDrawData"},
        {"MetalProfile", "Metal.Encode"},
    };
    for (const auto& [category, name] : expected)
        for (const char* phase : {"begin", "end"}) {
            // The line is matched up to its id, whose value is left open. Seven intervals in two
            // phases make 14 lines to find.
            const std::string line = std::string("[org.nimbrel.Tervix:") + category + "] " +
                                     phase + " " + name + " id=";
            if (logged.find(line) == std::string::npos) problems += "missing: " + line + "\n";
        }
    return problems.empty() ? problems : problems + "logged:\n" + logged.substr(0, 4000);
}

TEST_F(FrameDrawDataTest, ProfilingTimesTheBuildItsRowsTheirTextAndShapingAndTheEncoding) {
    auto terminal = testing::makeMixedScreen();
    show(*terminal);
    // In this style the child is a fresh run of the test binary and not a continued fork of this
    // process, so TERVIX_PROFILE is in its environment from the start.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    tervix::testing::ScopedEnvironment profile("TERVIX_PROFILE", "1");
    EXPECT_EXIT(tervix::testing::exitReporting(frameBuildProfilingProblems(snapshot)),
                ::testing::ExitedWithCode(0), "");
}

// A draw as the executor logs it, for comparing sequences.
struct Draw {
    GpuPipeline pipeline;
    GpuTextureId texture;
    std::size_t records;
    bool fromBuffer;
    friend bool operator==(const Draw&, const Draw&) = default;
};
std::vector<Draw> logged(const CpuGpuBackend& backend) {
    std::vector<Draw> out;
    for (const CpuGpuBackend::DrawCall& d : backend.drawLog())
        out.push_back({d.pipeline, d.texture, d.records, d.fromBuffer});
    return out;
}

// Works out the expected draws from the built frame and compares them with the log, order
// included. A layer is finished for all rows before the next begins, so a row's background cannot
// cover a glyph that reaches into it from the row above.
TEST_F(FrameDrawDataTest, LayersAcrossAllRowsInTheFixedOrderWithTheCaretLast) {
    // Kitty images below the background, under the text and over it, on
    // the mixed screen's glyphs, seams and decorations.
    auto terminal = testing::makeMixedScreen();
    // The length is given because the pixel has zero bytes, at which a plain C string would end.
    const std::string pixel = base64::encode(std::string("\xff\x00\x00\xff", 4));
    // A kitty graphics command that transmits and shows one RGBA pixel (a=T, f=32, s=1, v=1) over
    // two by two cells. C=1 leaves the cursor in place and q=2 suppresses the replies.
    auto place = [&](int row, int z, int id) {
        return "\x1b[" + std::to_string(row) + ";1H\x1b_Ga=T,f=32,s=1,v=1,i=" + std::to_string(id) +
               ",c=2,r=2,C=1,q=2,z=" + std::to_string(z) + ";" + pixel + "\x1b\\";
    };
    // In the kitty protocol a z below -1073741824, half the int32 minimum, goes under cell
    // backgrounds as well, while other negative values go under the text. The final CSI 30;3H puts
    // the caret on a letter, as the caret checks need.
    testing::feed(*terminal, place(4, -1'073'741'825, 1) + place(8, -5, 2) + "\x1b[30;3H");
    show(*terminal);
    CpuGpuBackend backend;
    auto builder = GpuFrameBuilder::create(backend);
    const DrawData data = builder->build(snapshot, *snapshot.renderContext);
    builder->encode(data);
    const GpuTextureId gray = builder->glyphs().grayscaleAtlas().texture();
    const GpuTextureId color = builder->glyphs().colorAtlas().texture();

    // The layer table: each layer over every row, top row first.
    std::vector<Draw> expected;
    auto images = [&](std::vector<ImageDrawBuffer> RowDrawBuffers::*layer) {
        for (const RowDrawBuffers* row : data.rows)
            for (const ImageDrawBuffer& image : row->*layer)
                expected.push_back({GpuPipeline::text, image.texture, image.vertexCount, true});
    };
    auto cells = [&](std::size_t RowDrawBuffers::*count, GpuPipeline pipeline,
                     GpuTextureId texture) {
        for (const RowDrawBuffers* row : data.rows)
            if (row->*count) expected.push_back({pipeline, texture, row->*count, true});
    };
    // The order of these calls is the painting order under test.
    images(&RowDrawBuffers::belowBackgroundImageBuffers);
    cells(&RowDrawBuffers::backgroundCount, GpuPipeline::cellColor, 0);
    images(&RowDrawBuffers::underImageBuffers);
    cells(&RowDrawBuffers::powerlineJoinCount, GpuPipeline::cellColor, 0);
    auto glyphs = [&](std::vector<GlyphPageBuffer> RowDrawBuffers::*layer, GpuPipeline pipeline,
                      GpuTextureId texture) {
        for (const RowDrawBuffers* row : data.rows)
            for (const GlyphPageBuffer& page : row->*layer)
                expected.push_back({pipeline, texture, page.count, true});
    };
    glyphs(&RowDrawBuffers::glyphGrayBuffers, GpuPipeline::cellTextGray, gray);
    glyphs(&RowDrawBuffers::glyphColorBuffers, GpuPipeline::cellText, color);
    cells(&RowDrawBuffers::decorationCount, GpuPipeline::cellColor, 0);
    images(&RowDrawBuffers::placeholderImageBuffers);
    images(&RowDrawBuffers::overImageBuffers);
    images(&RowDrawBuffers::otherImageBuffers);
    // The caret (a focused block over a letter), uploaded with the frame.
    ASSERT_EQ(data.caret.colorVertices.size(), 6u);
    ASSERT_FALSE(data.caret.glyphVerticesGray.empty());
    expected.push_back({GpuPipeline::color, 0, 6, false});
    expected.push_back({GpuPipeline::textGray, gray, data.caret.glyphVerticesGray.size(), false});
    EXPECT_EQ(logged(backend), expected);

    // Every layer had something to draw.
    auto has = [&](auto member) {
        for (const RowDrawBuffers* row : data.rows)
            if (!(row->*member).empty()) return true;
        return false;
    };
    EXPECT_TRUE(has(&RowDrawBuffers::belowBackgroundImageBuffers));
    EXPECT_TRUE(has(&RowDrawBuffers::underImageBuffers));
    EXPECT_TRUE(has(&RowDrawBuffers::overImageBuffers));
}

// In this mode the rows' cells are gathered into one upload per layer, so the number of cell draws
// does not grow with the rows. The screen has no image here, since image draws would come on top
// of the five.
TEST_F(FrameDrawDataTest, AggregatedFramesDrawEachLayerOnceAndTheCaretLast) {
    // The mixed screen without its kitty image.
    TerminalOptions options;
    options.cols = testing::screenCols;
    options.rows = testing::screenRows;
    Terminal terminal(std::weak_ptr<TerminalDelegate>(), options);
    testing::feed(terminal, testing::mixedScreenText() + "\x1b[2;2H");
    show(terminal);
    SnapshotRenderContext context = *snapshot.renderContext;
    context.gpuBufferingMode = GpuBufferingMode::perFrameAggregated;
    CpuGpuBackend backend;
    auto builder = GpuFrameBuilder::create(backend);
    const DrawData data = builder->build(snapshot, context);
    ASSERT_TRUE(data.frame);
    EXPECT_TRUE(data.frame->overImageDraws.empty());
    builder->encode(data);
    const std::vector<Draw> draws = logged(backend);
    ASSERT_GE(draws.size(), 6u);
    // Five cell layers, then at most three caret draws.
    EXPECT_LE(draws.size(), 8u);
    std::size_t cellDraws = 0;
    for (const Draw& d : draws) {
        EXPECT_FALSE(d.fromBuffer);
        if (d.pipeline == GpuPipeline::cellColor || d.pipeline == GpuPipeline::cellText ||
            d.pipeline == GpuPipeline::cellTextGray)
            ++cellDraws;
    }
    EXPECT_EQ(cellDraws, 5u);
    EXPECT_EQ(draws[cellDraws].pipeline, GpuPipeline::color);
    // Nothing from here on may be a cell draw, so the five counted are the first five.
    for (std::size_t i = cellDraws; i < draws.size(); ++i)
        EXPECT_TRUE(draws[i].pipeline == GpuPipeline::color ||
                    draws[i].pipeline == GpuPipeline::textGray ||
                    draws[i].pipeline == GpuPipeline::text);
}

// Holds the log to its exact lines: five restarts as information and one fault for the pass that
// runs frozen. The freeze is lifted by the time build returns, so the next frame can use the atlas
// again.
TEST_F(FrameDrawDataTest, AtlasRestartsAreLoggedAndTheLastPassFreezes) {
    auto terminal = ideographScreen();
    show(*terminal);
    CpuGpuBackend backend;
    GlyphEntriesOptions tiny;
    tiny.atlasSize = 256;
    tiny.grayscaleMaxSize = 256;
    tiny.maxPages = 1;
    auto builder = GpuFrameBuilder::create(backend, tiny);
    builder->glyphs().grayscaleAtlas().setLogSink([](std::string_view) {});
    std::vector<std::string> info, faults;
    builder->setLogSink(
        [&](bool fault, std::string_view line) { (fault ? faults : info).emplace_back(line); });
    builder->build(snapshot, *snapshot.renderContext);
    ASSERT_EQ(info.size(), 5u);
    EXPECT_EQ(info[0], "glyph atlas changed during frame build; rebuild pass 1/5");
    EXPECT_EQ(info[4], "glyph atlas changed during frame build; rebuild pass 5/5");
    EXPECT_EQ(faults, std::vector<std::string>{"glyph working set exceeds max atlas capacity; "
                                               "some glyphs will be skipped this frame"});
    EXPECT_FALSE(builder->glyphs().grayscaleAtlas().frozen());
}

}  // namespace
}  // namespace tervix::gpu
