// Draws a frame's TerminalSnapshot onto a canvas: the rows that meet the
// dirty rectangle, each in a fixed order (kitty images under the
// backgrounds, backgrounds, kitty images under the text, box-drawing, block
// and Powerline shapes, glyphs with their decorations, Unicode-placeholder
// images, kitty images over the text, inline images). Everything is read
// from the snapshot and its render context: drawing never touches the
// terminal. Default backgrounds stay transparent (the view's own
// background shows through).
//
// One FrameDrawing per view, used from the thread that prepares and draws
// its frames; it keeps the text builder's and the shaper's caches between
// frames. The cropped kitty images live in the view's placement image
// cache, which has its own lock (a drawing without a view makes its own).
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "tervix/core/frame/terminal_snapshot.h"
#include "tervix/render/canvas.h"
#include "tervix/render/glyph_slot_fit.h"
#include "tervix/render/placement_image_cache.h"
#include "tervix/render/render_context.h"
#include "tervix/render/row_text_builder.h"
#include "tervix/render/run_decorations.h"
#include "tervix/render/text_shaper.h"

namespace tervix::render {

enum class KittyGraphicsRenderLayer : std::uint8_t { belowBackground, belowText, aboveText };

KittyGraphicsRenderLayer kittyLayer(std::int32_t zIndex);

// The largest rectangle of the image's aspect ratio centred in rect; rect
// itself for an empty size.
FrameRect kittyAspectFitRect(FrameSize imageSize, const FrameRect& rect);

// A prepared frame's region (y upwards from the view's bottom edge, as
// PreparedFrame::region has it) as a canvas rectangle (y downwards).
FrameRect canvasRect(const FrameRect& region, double viewHeight);

class FrameDrawing {
  public:
    FrameDrawing() : FrameDrawing(std::make_shared<PlacementImageCache>()) {}
    explicit FrameDrawing(std::shared_ptr<PlacementImageCache> placementImages)
        : placementImages_(std::move(placementImages)) {}

    // bounds: the view in points; dirty: the part to redraw; both y
    // downwards from the view's top left. context: the snapshot's
    // renderContext (or one made for this pass). Nothing is drawn without
    // this library's fonts or a cell size.
    void drawTerminalContents(Canvas& canvas, const TerminalSnapshot& snapshot,
                              const SnapshotRenderContext& context, const FrameRect& bounds,
                              const FrameRect& dirty);

    SnapshotTextBuilder& textBuilder() { return builder_; }
    TextShaper& shaper() { return shaper_; }
    std::size_t cachedPlacementImages() const { return placementImages_->size(); }

  private:
    void preparePlacementImages(const KittyGraphicsRenderSnapshot& kitty);
    std::shared_ptr<const CanvasImage> kittyRenderImage(const KittyGraphicsRenderPlacement& placement,
                                        const KittyGraphicsRenderSnapshot& kitty);
    void drawKittyPlacements(Canvas& canvas, const TerminalSnapshot& snapshot, int screenRow,
                             double rowTop, KittyGraphicsRenderLayer layer, FrameSize cell);
    // The snapshot's placeholder pieces of this screen row.
    void drawPlaceholderImages(Canvas& canvas, const TerminalSnapshot& snapshot, int screenRow,
                               double rowTop, FrameSize cell);
    void drawRow(Canvas& canvas, const TerminalSnapshot& snapshot,
                 const TerminalSnapshot::Row& row, int absoluteRow, int screenRow,
                 const SnapshotRenderContext& context, const FrameRect& dirty,
                 double baselineOffset);

    SnapshotTextBuilder builder_;
    TextShaper shaper_;
    ShapedRuns runs_;
    std::vector<FramePoint> positions_;
    std::vector<FramePoint> cellPositions_;
    std::vector<GlyphSlotFit> fits_;
    DecorationScratch decorationScratch_;
    std::shared_ptr<PlacementImageCache> placementImages_;
    std::vector<PlacementImageCache::Key> keysInUse_;
};

}  // namespace tervix::render
