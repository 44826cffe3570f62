// A frame's records: every visible row built by the row builder, rebuilt
// while glyph insertions grow or reset an atlas (texture coordinates built
// before are void), and encoded into a backend in the fixed layer order:
// images below the background, backgrounds, images under the text,
// Powerline seams, grayscale glyphs, colour glyphs, decorations,
// placeholder images, images over the text, inline images.
#pragma once

#include <memory>
#include <vector>

#include "tervix/core/frame/terminal_snapshot.h"
#include "tervix/gpu/glyph_entries.h"
#include "tervix/gpu/row_draw_data.h"

namespace tervix::gpu {

struct FrameDrawData {
    int width = 0, height = 0;  // drawable pixels
    Float4 clearColor;
    std::vector<RowDrawData> rows;  // top row first
};

class GpuFrameBuilder {
  public:
    // None when the backend makes no atlas.
    static std::unique_ptr<GpuFrameBuilder> create(GpuBackend& backend,
                                                   const GlyphEntriesOptions& options = {});

    // Nothing without this library's fonts or a cell size.
    FrameDrawData build(const TerminalSnapshot& snapshot, const SnapshotRenderContext& context);
    // Builds one row alone (the benchmark's unit of work).
    RowDrawData buildRow(const TerminalSnapshot& snapshot, const SnapshotRenderContext& context,
                         int absoluteRow);
    void encode(const FrameDrawData& frame);

    GlyphEntries& glyphs() { return *glyphs_; }
    RowDrawDataBuilder& rows() { return rowBuilder_; }

  private:
    GpuFrameBuilder(GpuBackend& backend, std::unique_ptr<GlyphEntries> glyphs)
        : backend_(backend), glyphs_(std::move(glyphs)), rowBuilder_(backend, *glyphs_) {}
    void buildRows(const TerminalSnapshot& snapshot, const SnapshotRenderContext& context,
                   FrameDrawData& frame);

    GpuBackend& backend_;
    std::unique_ptr<GlyphEntries> glyphs_;
    RowDrawDataBuilder rowBuilder_;
    bool builtBefore_ = false;
    std::size_t glyphFallbackIdentity_ = 0;
};

}  // namespace tervix::gpu
