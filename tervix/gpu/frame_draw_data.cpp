/*
 * Turns a terminal snapshot into draw data and plays that data to the backend. build repeats
 * buildPass until the glyph atlases hold still during a whole pass; buildPass takes unchanged rows
 * from the row cache, rebuilds the others, and gathers them either into one aggregated frame or as
 * pointers to per-row buffers. encode then draws the layers in a fixed order with the caret last.
 * The per-row pointers lead into the row cache, so the data has to be encoded before another build
 * changes that cache.
 */
#include "tervix/gpu/frame_draw_data.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "tervix/core/diagnostics/diagnostic_log.h"
#include "tervix/core/diagnostics/profiling.h"
#include "tervix/core/frame/glyph_fallback.h"
#include "tervix/gpu/gpu_profiling.h"
#include "tervix/render/glyph_slot_fit.h"
#include "tervix/render/render_context.h"

namespace tervix::gpu {

namespace {

// Builds restarted this often because of atlas changes freeze the atlases
// for one last build, so a working set larger than an atlas still draws.
constexpr int maxAtlasRestarts = 5;

// Zero, negative and NaN scales all fail the comparison and become 1, so pixel sizes never
// collapse to nothing.
double renderingScale(const SnapshotRenderContext& context) {
    return context.renderingScale > 0 ? context.renderingScale : 1;
}

template <class Record>
void append(std::vector<Record>& to, const std::vector<Record>& from) {
    to.insert(to.end(), from.begin(), from.end());
}

// The runs say which atlas page each stretch of glyph cells samples, so they have to be appended
// in the same row order as the cells themselves.
void appendPages(std::vector<AtlasPageRun>& to, const std::vector<AtlasPageRun>& from) {
    for (const AtlasPageRun& run : from)
        addPageRun(to, run.page, run.count);
}

// Each layer keeps its own list, which lets encode draw one layer of all rows before starting the
// next. A layer added to the row data must be appended here as well, or it is lost in aggregated
// mode.
void appendRow(FrameDrawData& frame, const RowDrawData& row) {
    append(frame.backgroundCells, row.backgroundCells);
    append(frame.powerlineJoinCells, row.powerlineJoinCells);
    append(frame.glyphCellsGray, row.glyphCellsGray);
    append(frame.glyphCellsColor, row.glyphCellsColor);
    appendPages(frame.glyphGrayPages, row.glyphGrayPages);
    appendPages(frame.glyphColorPages, row.glyphColorPages);
    append(frame.decorationCells, row.decorationCells);
    append(frame.belowBackgroundImageDraws, row.belowBackgroundImageDraws);
    append(frame.underImageDraws, row.underImageDraws);
    append(frame.placeholderImageDraws, row.placeholderImageDraws);
    append(frame.overImageDraws, row.overImageDraws);
    append(frame.otherImageDraws, row.otherImageDraws);
}

}  // namespace

// Both builders receive *glyphs_, so glyphs_ must be non-null and declared before them in the
// class: members are initialised in declaration order, not in the order written here.
GpuFrameBuilder::GpuFrameBuilder(GpuBackend& backend, std::unique_ptr<GlyphEntries> glyphs)
    : backend_(backend),
      glyphs_(std::move(glyphs)),
      rowBuilder_(backend, *glyphs_),
      caretBuilder_(*glyphs_),
      rowCache_(backend),
      log_([](bool, std::string_view line) { logLine("GpuAtlas", line); }) {}

// Returns null when the glyph entries cannot be created, which is what lets the constructor
// dereference them unchecked.
std::unique_ptr<GpuFrameBuilder> GpuFrameBuilder::create(GpuBackend& backend,
                                                         const GlyphEntriesOptions& options) {
    auto glyphs = GlyphEntries::create(backend, options);
    if (!glyphs) return nullptr;
    return std::unique_ptr<GpuFrameBuilder>(new GpuFrameBuilder(backend, std::move(glyphs)));
}

// Gives inclusive absolute row numbers, limited by the rows supplied, the screen height and the
// end of the buffer. With firstRow 100, 24 rows and linesCount 110, last is min(123, 109), so the
// range is 100 to 109.
std::optional<std::pair<int, int>> GpuFrameBuilder::visibleRowRange(
    const TerminalSnapshot& snapshot) {
    if (snapshot.linesCount <= 0 || snapshot.rowCount <= 0 || snapshot.rows.empty())
        return std::nullopt;
    const int first = snapshot.firstRow;
    const int shown = std::min(static_cast<int>(snapshot.rows.size()), snapshot.rowCount);
    const int last = std::min(first + shown - 1, snapshot.linesCount - 1);
    // Happens when firstRow lies at or beyond linesCount.
    if (last < first) return std::nullopt;
    return std::pair(first, last);
}

// Builds one row with the same offset, width and scale as buildPass, but neither reads nor fills
// the row cache. A missing row or font set gives empty data.
RowDrawData GpuFrameBuilder::buildRow(const TerminalSnapshot& snapshot,
                                      const SnapshotRenderContext& context, int absoluteRow) {
    const TerminalSnapshot::Row* row = snapshot.row(absoluteRow);
    const render::FontSet* fonts = render::fontSet(context);
    if (!row || !fonts) return {};
    const double scale = renderingScale(context);
    const double yOffset =
        render::baselineOffset(fonts->normal()->metrics(), context.cellDimension.height);
    return rowBuilder_.build(*row, absoluteRow, snapshot, context, yOffset,
                             std::ceil(context.viewBounds.width * scale), scale);
}

// The pointer leads into the cache entry, so it must not be kept across a build, which may replace
// or drop that entry.
const RowDrawData* GpuFrameBuilder::cachedRow(int absoluteRow) {
    const RowCacheEntry* entry = rowCache_.find(absoluteRow);
    return entry && entry->data ? &*entry->data : nullptr;
}

DrawData GpuFrameBuilder::build(const TerminalSnapshot& snapshot,
                                const SnapshotRenderContext& context, bool caretBlinkOn) {
    const RendererSignpost signpost("Metal.BuildDrawData");
    const ScopedProfilingInterval interval(ProfilingEvent::metalBuildDrawData);
    rowsRebuiltLastBuild_ = 0;
    const double scale = renderingScale(context);
    // Rounded up so that a partly covered last pixel is still part of the frame: 100.5 points at
    // scale 1.5 are 150.75, hence 151 pixels.
    const int width = static_cast<int>(std::ceil(context.viewBounds.width * scale));
    const int height = static_cast<int>(std::ceil(context.viewBounds.height * scale));
    const Float4 clear =
        context.nativeColors ? float4(context.nativeColors->effectiveBackgroundColor) : Float4{};
    // Glyphs of the other smoothing have tokens of their own; rows built
    // with them are built again.
    if (glyphs_->rasterizer().fontSmoothing != context.fontSmoothing) {
        glyphs_->rasterizer().fontSmoothing = context.fontSmoothing;
        rowCache_.clear();
    }
    DrawData data;
    // buildPass dereferences the font set without checking, so this test must come first. When it
    // fails, the data still gets its size and clear colour, and encoding it just clears the frame.
    if (render::fontSet(context) && context.cellDimension.width > 0 &&
        context.cellDimension.height > 0) {
        // Attempts 0 to 4 may each be thrown away; attempt 5 runs with frozen atlases and is kept
        // whatever happens, so there are at most six passes.
        for (int attempt = 0;; ++attempt) {
            if (attempt == maxAtlasRestarts) {
                // The exchange leaves the flag set, so later frames that overflow do not repeat
                // the message.
                if (!std::exchange(loggedWorkingSetOverflow_, true))
                    log_(true,
                         "glyph working set exceeds max atlas capacity; some glyphs will be "
                         "skipped this frame");
                glyphs_->grayscaleAtlas().setFrozen(true);
                glyphs_->colorAtlas().setFrozen(true);
            }
            // Reset before each pass, so that the test after it reflects this pass alone.
            glyphs_->atlasInvalidatedDuringBuild = false;
            // Replaces the previous result entirely; pointers from an abandoned pass would lead to
            // rows already cleared from the cache.
            data = buildPass(snapshot, context, caretBlinkOn);
            if (!glyphs_->atlasInvalidatedDuringBuild || attempt >= maxAtlasRestarts) break;
            // Texture coordinates of the rows kept so far are void.
            rowCache_.clear();
            if (glyphs_->profileStats()) ++glyphs_->counters.atlasInvalidationBuildAttempts;
            log_(false, "glyph atlas changed during frame build; rebuild pass " +
                            std::to_string(attempt + 1) + "/" + std::to_string(maxAtlasRestarts));
        }
        // Thawed after the loop however it ended, since atlases left frozen would keep new glyphs
        // out of later frames.
        glyphs_->grayscaleAtlas().setFrozen(false);
        glyphs_->colorAtlas().setFrozen(false);
    }
    data.width = width;
    data.height = height;
    data.clearColor = clear;
    return data;
}

// One attempt at the frame. Stale cache state is dropped first, then the rows are reused or
// rebuilt from first to last, and the caret is built at the end. The caller decides from the atlas
// flag whether the result can be used.
DrawData GpuFrameBuilder::buildPass(const TerminalSnapshot& snapshot,
                                    const SnapshotRenderContext& context, bool caretBlinkOn) {
    DrawData out;
    rowBuilder_.pruneKittyTextures(snapshot.kitty.renderSnapshot);
    const double scale = renderingScale(context);
    const double yOffset = render::baselineOffset(render::fontSet(context)->normal()->metrics(),
                                                  context.cellDimension.height);
    const double viewWidthPx = std::ceil(context.viewBounds.width * scale);
    const auto range = visibleRowRange(snapshot);
    // Nothing to show: the cache and what it was built under stay.
    if (!range) return out;
    const auto [first, last] = *range;

    const GpuBufferingMode mode = context.gpuBufferingMode;
    const bool persistent = mode == GpuBufferingMode::perRowPersistent;
    // Leaving persistent mode frees the device buffers but keeps the built rows. Entering it needs
    // no work here, because the row loop makes missing buffers on demand.
    if (cacheBufferingMode_ != mode) {
        if (!persistent) rowCache_.releaseBuffers();
        cacheBufferingMode_ = mode;
    }
    // The signature is taken from the snapshot and context as a whole, so a change in it voids all
    // cached rows, even those whose own revision is the same.
    const CacheSignature signature = CacheSignature::of(snapshot, context);
    // An empty optional compares unequal to a value, so the first pass always enters this branch.
    if (cacheSignature_ != signature) {
        // Glyph entries and font tokens start afresh with the first frame
        // and whenever the host's symbol fonts or policies change.
        if (!cacheSignature_ ||
            cacheSignature_->glyphFallbackIdentity != signature.glyphFallbackIdentity)
            glyphs_->removeAllGlyphs();
        rowCache_.clear();
        cacheSignature_ = signature;
    }
    // Rows scrolled out of view are dropped, which bounds the cache by the visible range.
    rowCache_.keepOnly(first, last);

    // encode chooses its path by whether frame is engaged. The early return above leaves it empty
    // along with rows, so such data draws no rows in either mode.
    if (!persistent) out.frame.emplace();
    int rebuilt = 0;
    for (int r = first; r <= last; ++r) {
        // Absolute row 105 with firstRow 100 is index 5. A null row is skipped and contributes
        // nothing to any layer.
        const int index = r - snapshot.firstRow;
        if (index < 0 || index >= static_cast<int>(snapshot.rows.size()) || !snapshot.rows[index])
            continue;
        const TerminalSnapshot::Row& row = *snapshot.rows[static_cast<std::size_t>(index)];
        RowCacheEntry* entry = rowCache_.find(r);
        // Reuse needs both a match with the source row and data actually present. The identity,
        // generation and revision copied below are what tie an entry to its source.
        if (!entry || !entry->matches(row) || !entry->data) {
            RowCacheEntry fresh;
            fresh.sourceIdentity = row.sourceIdentityToken;
            fresh.sourceGeneration = row.sourceGeneration;
            fresh.revision = row.revision;
            // The counter is compared before and after the build, so missingGlyphs tells whether
            // this particular row lost glyphs to a frozen atlas.
            const std::uint64_t skipped = glyphs_->glyphsSkippedWhileFrozen;
            const ProfilingInterval interval =
                ProfilingInterval::begin(ProfilingEvent::metalRowBuild);
            fresh.data = rowBuilder_.build(row, r, snapshot, context, yOffset, viewWidthPx, scale);
            // Ended before the row is stored, so the interval times only the building.
            interval.end();
            fresh.missingGlyphs = glyphs_->glyphsSkippedWhileFrozen != skipped;
            // fresh is moved from here, so entry must point at the stored copy for the steps
            // below.
            entry = &rowCache_.store(r, std::move(fresh));
            ++rebuilt;
        }
        if (persistent) {
            // A rebuilt row starts without buffers and is uploaded once; an unchanged row keeps
            // the ones it has and uploads nothing.
            if (!entry->buffers) entry->buffers = RowDrawBuffers::make(backend_, *entry->data);
            // Stores an address inside the cache entry, so storing later rows in this loop must
            // not move earlier entries.
            out.rows.push_back(&*entry->buffers);
        } else {
            appendRow(*out.frame, *entry->data);
        }
    }
    rowBuilder_.pruneInlineTextures(snapshot, first, last);
    // Adds up over the passes of one build: 24 rows built, voided by an atlas change and built
    // again count as 48.
    rowsRebuiltLastBuild_ += rebuilt;
    if (glyphs_->profileStats()) glyphs_->counters.rowsRebuilt += rebuilt;

    // The caret is not cached, and it draws on the same glyph entries as the rows. It is built
    // within the pass so that an atlas change it causes also triggers a restart.
    out.caret = caretBuilder_.build(snapshot, context, scale, first, last, caretBlinkOn);
    return out;
}

// Page numbers are resolved to atlas textures only here, so the data must come from the latest
// build, whose coordinates fit the atlases as they now stand.
void GpuFrameBuilder::encode(const DrawData& data) {
    const RendererSignpost signpost("Metal.Encode");
    const ScopedProfilingInterval interval(ProfilingEvent::metalEncode);
    backend_.beginFrame(data.width, data.height, data.clearColor);
    const GlyphAtlas& grayAtlas = glyphs_->grayscaleAtlas();
    const GlyphAtlas& colorAtlas = glyphs_->colorAtlas();
    if (const std::optional<FrameDrawData>& frame = data.frame) {
        // Aggregated: one upload and draw per cell layer, one per image.
        auto images = [&](const std::vector<ImageDraw>& draws) {
            for (const ImageDraw& draw : draws)
                if (!draw.vertices.empty())
                    backend_.drawGlyphVertices(GpuPipeline::text, draw.texture, draw.vertices);
        };
        auto colors = [&](const std::vector<ColorCell>& cells) {
            if (!cells.empty()) backend_.drawColorCells(cells);
        };
        auto glyphs = [&](const std::vector<TextCell>& cells,
                          const std::vector<AtlasPageRun>& pages, GpuPipeline pipeline,
                          const GlyphAtlas& atlas) {
            // Cells are split where the atlas page changes, because a draw binds one texture: runs
            // of 5 cells on page 0 and 3 on page 1 make two draws.
            forEachPageRun(std::span<const TextCell>(cells), pages,
                           [&](int page, std::span<const TextCell> run) {
                               backend_.drawTextCells(pipeline, atlas.texture(page), run);
                           });
        };
        // Later layers cover earlier ones, so this order decides what is seen: backgrounds, then
        // glyphs, then decorations, then the remaining images. The per-row branch has to keep the
        // same order, or the two buffering modes would look different.
        images(frame->belowBackgroundImageDraws);
        colors(frame->backgroundCells);
        images(frame->underImageDraws);
        colors(frame->powerlineJoinCells);
        glyphs(frame->glyphCellsGray, frame->glyphGrayPages, GpuPipeline::cellTextGray, grayAtlas);
        glyphs(frame->glyphCellsColor, frame->glyphColorPages, GpuPipeline::cellText, colorAtlas);
        colors(frame->decorationCells);
        images(frame->placeholderImageDraws);
        images(frame->overImageDraws);
        images(frame->otherImageDraws);
    } else {
        // Per row: every row's kept buffers, layer by layer.
        auto images = [&](std::vector<ImageDrawBuffer> RowDrawBuffers::*layer) {
            // Rows are the inner loop within one layer, so a glyph reaching into the next row is
            // not painted over by that row's background.
            for (const RowDrawBuffers* row : data.rows)
                for (const ImageDrawBuffer& image : row->*layer)
                    backend_.drawGlyphVertexBuffer(GpuPipeline::text, image.texture, image.buffer,
                                                   image.vertexCount);
        };
        auto colors = [&](GpuBufferId RowDrawBuffers::*buffer, std::size_t RowDrawBuffers::*count) {
            // A row with nothing in this layer has a zero id or count and issues no draw.
            for (const RowDrawBuffers* row : data.rows)
                if (row->*buffer && row->*count > 0)
                    backend_.drawColorCellBuffer(row->*buffer, row->*count);
        };
        auto glyphs = [&](std::vector<GlyphPageBuffer> RowDrawBuffers::*layer, GpuPipeline pipeline,
                          const GlyphAtlas& atlas) {
            for (const RowDrawBuffers* row : data.rows)
                for (const GlyphPageBuffer& cells : row->*layer)
                    backend_.drawTextCellBuffer(pipeline, atlas.texture(cells.page), cells.buffer,
                                                cells.count);
        };
        images(&RowDrawBuffers::belowBackgroundImageBuffers);
        colors(&RowDrawBuffers::backgroundBuffer, &RowDrawBuffers::backgroundCount);
        images(&RowDrawBuffers::underImageBuffers);
        colors(&RowDrawBuffers::powerlineJoinBuffer, &RowDrawBuffers::powerlineJoinCount);
        glyphs(&RowDrawBuffers::glyphGrayBuffers, GpuPipeline::cellTextGray, grayAtlas);
        glyphs(&RowDrawBuffers::glyphColorBuffers, GpuPipeline::cellText, colorAtlas);
        colors(&RowDrawBuffers::decorationBuffer, &RowDrawBuffers::decorationCount);
        images(&RowDrawBuffers::placeholderImageBuffers);
        images(&RowDrawBuffers::overImageBuffers);
        images(&RowDrawBuffers::otherImageBuffers);
    }
    // The caret, over everything, uploaded every frame.
    const CaretDrawData& caret = data.caret;
    // The coloured shape goes first so that the caret's own glyphs, drawn below, land on top of
    // it.
    if (!caret.colorVertices.empty()) backend_.drawColorVertices(caret.colorVertices);
    auto caretGlyphs = [&](const std::vector<GlyphVertex>& vertices,
                           const std::vector<AtlasPageRun>& pages, GpuPipeline pipeline,
                           const GlyphAtlas& atlas) {
        forEachPageRun(std::span<const GlyphVertex>(vertices), pages,
                       [&](int page, std::span<const GlyphVertex> run) {
                           backend_.drawGlyphVertices(pipeline, atlas.texture(page), run);
                       });
    };
    caretGlyphs(caret.glyphVerticesGray, caret.glyphGrayPages, GpuPipeline::textGray, grayAtlas);
    caretGlyphs(caret.glyphVerticesColor, caret.glyphColorPages, GpuPipeline::text, colorAtlas);
    backend_.endFrame();
}

}  // namespace tervix::gpu
