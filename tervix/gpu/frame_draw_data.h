// A frame's records: every visible row from the row cache (built only when
// its line, or the frame-wide settings, changed), rebuilt while glyph
// insertions grow or reset an atlas (texture coordinates built before are
// void), plus the caret. Encoded into a backend in a fixed layer order,
// each layer across all rows before the next: images below the background,
// backgrounds, images under the text, Powerline seams, grayscale glyphs,
// colour glyphs, decorations, placeholder images, images over the text,
// inline images, and last the caret.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "tervix/core/frame/terminal_snapshot.h"
#include "tervix/gpu/caret_draw_data.h"
#include "tervix/gpu/glyph_entries.h"
#include "tervix/gpu/row_cache.h"
#include "tervix/gpu/row_draw_data.h"

namespace tervix::gpu {

// The ten arrays of every visible row concatenated, top row first.
using FrameDrawData = RowDrawData;

struct DrawData {
    int width = 0, height = 0;  // drawable pixels
    Float4 clearColor;
    // Per-row persistent mode: each visible row's buffers, top row first.
    // The row cache owns them: encode before the next build.
    std::vector<const RowDrawBuffers*> rows;
    // Per-frame aggregated mode: the records uploaded with this frame.
    std::optional<FrameDrawData> frame;
    CaretDrawData caret;
};

class GpuFrameBuilder {
  public:
    // None when the backend makes no atlas.
    static std::unique_ptr<GpuFrameBuilder> create(GpuBackend& backend,
                                                   const GlyphEntriesOptions& options = {});

    // Nothing without this library's fonts or a cell size. caretBlinkOn:
    // the blink phase of a blinking caret (hidden when false).
    DrawData build(const TerminalSnapshot& snapshot, const SnapshotRenderContext& context,
                   bool caretBlinkOn = true);
    // Builds one row alone, bypassing the cache (the benchmark's unit of work).
    RowDrawData buildRow(const TerminalSnapshot& snapshot, const SnapshotRenderContext& context,
                         int absoluteRow);
    void encode(const DrawData& data);

    // First and last visible absolute rows; none without lines or rows.
    static std::optional<std::pair<int, int>> visibleRowRange(const TerminalSnapshot& snapshot);

    GlyphEntries& glyphs() { return *glyphs_; }
    RowDrawDataBuilder& rows() { return rowBuilder_; }
    const RowCache& rowCache() const { return rowCache_; }
    // The records kept for a row; null when it has none.
    const RowDrawData* cachedRow(int absoluteRow);
    // Rows the last build built afresh (all its passes).
    int rowsRebuiltLastBuild() const { return rowsRebuiltLastBuild_; }
    // Where the frame build's notes go (the diagnostic log by default):
    // fault is true for the frozen-atlas message.
    void setLogSink(std::function<void(bool fault, std::string_view)> sink) {
        log_ = std::move(sink);
    }

  private:
    GpuFrameBuilder(GpuBackend& backend, std::unique_ptr<GlyphEntries> glyphs);
    DrawData buildPass(const TerminalSnapshot& snapshot, const SnapshotRenderContext& context,
                       bool caretBlinkOn);

    GpuBackend& backend_;
    std::unique_ptr<GlyphEntries> glyphs_;
    RowDrawDataBuilder rowBuilder_;
    CaretDrawDataBuilder caretBuilder_;
    RowCache rowCache_;
    std::optional<CacheSignature> cacheSignature_;
    std::optional<GpuBufferingMode> cacheBufferingMode_;
    int rowsRebuiltLastBuild_ = 0;
    // The working set outgrew the atlases' pages once: said once.
    bool loggedWorkingSetOverflow_ = false;
    std::function<void(bool, std::string_view)> log_;
};

}  // namespace tervix::gpu
