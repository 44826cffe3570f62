#include "tervix/gpu/frame_draw_data.h"

#include <cmath>

#include "tervix/core/frame/glyph_fallback.h"
#include "tervix/render/glyph_slot_fit.h"
#include "tervix/render/render_context.h"

namespace tervix::gpu {

namespace {

// Builds restarted this often because of atlas changes freeze the atlases
// for one last build, so a working set larger than an atlas still draws.
constexpr int maxAtlasRestarts = 5;

}  // namespace

std::unique_ptr<GpuFrameBuilder> GpuFrameBuilder::create(GpuBackend& backend,
                                                         const GlyphEntriesOptions& options) {
    auto glyphs = GlyphEntries::create(backend, options);
    if (!glyphs) return nullptr;
    return std::unique_ptr<GpuFrameBuilder>(new GpuFrameBuilder(backend, std::move(glyphs)));
}

RowDrawData GpuFrameBuilder::buildRow(const TerminalSnapshot& snapshot,
                                      const SnapshotRenderContext& context, int absoluteRow) {
    const TerminalSnapshot::Row* row = snapshot.row(absoluteRow);
    const render::FontSet* fonts = render::fontSet(context);
    if (!row || !fonts) return {};
    const double scale = context.renderingScale > 0 ? context.renderingScale : 1;
    const double yOffset =
        render::baselineOffset(fonts->normal()->metrics(), context.cellDimension.height);
    return rowBuilder_.build(*row, absoluteRow, snapshot, context, yOffset,
                             std::ceil(context.viewBounds.width * scale), scale);
}

void GpuFrameBuilder::buildRows(const TerminalSnapshot& snapshot,
                                const SnapshotRenderContext& context, FrameDrawData& frame) {
    frame.rows.clear();
    for (int r = snapshot.yDisp; r < snapshot.yDisp + snapshot.rowCount; ++r)
        frame.rows.push_back(buildRow(snapshot, context, r));
}

FrameDrawData GpuFrameBuilder::build(const TerminalSnapshot& snapshot,
                                     const SnapshotRenderContext& context) {
    FrameDrawData frame;
    const double scale = context.renderingScale > 0 ? context.renderingScale : 1;
    frame.width = static_cast<int>(std::ceil(context.viewBounds.width * scale));
    frame.height = static_cast<int>(std::ceil(context.viewBounds.height * scale));
    if (context.nativeColors)
        frame.clearColor = float4(context.nativeColors->effectiveBackgroundColor);
    if (!render::fontSet(context) || !(context.cellDimension.width > 0) ||
        !(context.cellDimension.height > 0))
        return frame;
    // Glyph entries and font tokens start afresh with the first frame and
    // whenever the host's symbol fonts or policies change.
    const std::size_t fallbackIdentity =
        context.glyphFallbackProvider ? context.glyphFallbackProvider->cacheIdentity() : 0;
    if (!builtBefore_ || fallbackIdentity != glyphFallbackIdentity_) {
        glyphs_->removeAllGlyphs();
        builtBefore_ = true;
        glyphFallbackIdentity_ = fallbackIdentity;
    }
    rowBuilder_.pruneImageTextures(snapshot.kitty.renderSnapshot);
    for (int attempt = 0;; ++attempt) {
        glyphs_->atlasInvalidatedDuringBuild = false;
        const bool freeze = attempt == maxAtlasRestarts;
        glyphs_->grayscaleAtlas().setFrozen(freeze);
        glyphs_->colorAtlas().setFrozen(freeze);
        buildRows(snapshot, context, frame);
        if (!glyphs_->atlasInvalidatedDuringBuild || freeze) break;
        ++glyphs_->counters.atlasInvalidationBuildAttempts;
    }
    glyphs_->grayscaleAtlas().setFrozen(false);
    glyphs_->colorAtlas().setFrozen(false);
    return frame;
}

void GpuFrameBuilder::encode(const FrameDrawData& frame) {
    backend_.beginFrame(frame.width, frame.height, frame.clearColor);
    auto images = [&](std::vector<ImageDraw> RowDrawData::*layer) {
        for (const RowDrawData& row : frame.rows)
            for (const ImageDraw& draw : row.*layer)
                backend_.drawGlyphVertices(GpuPipeline::text, draw.texture, draw.vertices);
    };
    auto colors = [&](std::vector<ColorCell> RowDrawData::*layer) {
        for (const RowDrawData& row : frame.rows)
            if (!(row.*layer).empty()) backend_.drawColorCells(row.*layer);
    };
    auto glyphs = [&](std::vector<TextCell> RowDrawData::*layer, GpuPipeline pipeline,
                      GpuTextureId atlas) {
        for (const RowDrawData& row : frame.rows)
            if (!(row.*layer).empty()) backend_.drawTextCells(pipeline, atlas, row.*layer);
    };
    images(&RowDrawData::belowBackgroundImageDraws);
    colors(&RowDrawData::backgroundCells);
    images(&RowDrawData::underImageDraws);
    colors(&RowDrawData::powerlineJoinCells);
    glyphs(&RowDrawData::glyphCellsGray, GpuPipeline::cellTextGray,
           glyphs_->grayscaleAtlas().texture());
    glyphs(&RowDrawData::glyphCellsColor, GpuPipeline::cellText, glyphs_->colorAtlas().texture());
    colors(&RowDrawData::decorationCells);
    images(&RowDrawData::placeholderImageDraws);
    images(&RowDrawData::overImageDraws);
    images(&RowDrawData::otherImageDraws);
    backend_.endFrame();
}

}  // namespace tervix::gpu
