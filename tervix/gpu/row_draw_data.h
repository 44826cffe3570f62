// One snapshot row as GPU records: backgrounds, Powerline seam fillers,
// glyph quads cut from the two atlases (custom glyphs first), underline and
// strikethrough rectangles, and five lists of image quads. What the row
// says (colours, selection, fallback fonts, visual order) comes from the
// painter's row text builder; this only places it. Drawable pixels, origin
// bottom-left, y upwards.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "tervix/core/frame/terminal_snapshot.h"
#include "tervix/gpu/glyph_entries.h"
#include "tervix/gpu/quad_geometry.h"
#include "tervix/gpu/renderer_caches.h"
#include "tervix/gpu/shaper_cache.h"
#include "tervix/render/row_text_builder.h"

namespace tervix::gpu {

struct RowDrawData {
    std::vector<ColorCell> backgroundCells;
    std::vector<ColorCell> powerlineJoinCells;
    std::vector<TextCell> glyphCellsGray;
    std::vector<TextCell> glyphCellsColor;
    // The atlas pages of the glyph cells, in their order.
    std::vector<AtlasPageRun> glyphGrayPages;
    std::vector<AtlasPageRun> glyphColorPages;
    std::vector<ColorCell> decorationCells;
    std::vector<ImageDraw> belowBackgroundImageDraws;
    std::vector<ImageDraw> underImageDraws;
    std::vector<ImageDraw> placeholderImageDraws;
    std::vector<ImageDraw> overImageDraws;
    std::vector<ImageDraw> otherImageDraws;
};

// Straight colour as the records carry it.
Float4 float4(const FrameColor& color);

class RowDrawDataBuilder {
  public:
    RowDrawDataBuilder(GpuBackend& backend, GlyphEntries& glyphs)
        : backend_(backend), glyphs_(glyphs) {}
    ~RowDrawDataBuilder();
    RowDrawDataBuilder(const RowDrawDataBuilder&) = delete;
    RowDrawDataBuilder& operator=(const RowDrawDataBuilder&) = delete;

    // yOffset: the baseline's height above the cell bottom (points);
    // viewWidthPx: the drawable's width. Nothing without this library's
    // fonts or a cell size.
    RowDrawData build(const TerminalSnapshot::Row& row, int absoluteRow,
                      const TerminalSnapshot& snapshot, const SnapshotRenderContext& context,
                      double yOffset, double viewWidthPx, double scale);

    // Drops textures of kitty images the snapshot no longer has.
    void pruneKittyTextures(const KittyGraphicsRenderSnapshot& kitty);
    // Drops textures of inline images that none of the rows from first to
    // last (absolute) shows. Rows kept from earlier frames draw with the
    // textures they were built with, so what is visible keeps its own.
    void pruneInlineTextures(const TerminalSnapshot& snapshot, int first, int last);

    ShaperCache& shaperCache() { return shaper_; }
    std::size_t kittyTextureCount() const { return kittyTextures_.size(); }
    std::size_t inlineTextureCount() const { return inlineTextures_.size(); }
    // Image textures whose pixels the device refused, since this builder
    // was made; none of them is kept.
    std::size_t imageUploadFailures() const { return imageUploadFailures_; }

    // The texture of a kitty image, made or refreshed when its signature
    // changed (scaled down, aspect kept, when the image is larger than the
    // device's textures); none for an image missing from the snapshot,
    // pixels that are not width x height x 4 bytes, or a texture the device
    // refused or did not fill.
    GpuTextureId kittyTexture(std::uint32_t imageId, const KittyGraphicsRenderSnapshot& kitty);

  private:
    GpuTextureId inlineTexture(const SnapshotImage& image);
    GpuTextureId uploadFailed(GpuTextureId texture);

    GpuBackend& backend_;
    GlyphEntries& glyphs_;
    render::SnapshotTextBuilder textBuilder_;
    ShaperCache shaper_;
    struct KittyTexture {
        KittyImageSignature signature;
        GpuTextureId texture = 0;
    };
    std::unordered_map<std::uint32_t, KittyTexture> kittyTextures_;
    struct InlineTexture {
        GpuTextureId texture = 0;
        bool shown = false;
    };
    std::unordered_map<std::uint64_t, InlineTexture> inlineTextures_;
    std::size_t imageUploadFailures_ = 0;
};

}  // namespace tervix::gpu
