// The render snapshot of the active screen's kitty graphics: an immutable
// value the drawing reads without the terminal lock. Pixels are shared with
// the store, never copied per frame.
#include <algorithm>

#include "tervix/core/terminal/clamp_to_int.h"
#include "tervix/core/terminal/terminal.h"

namespace tervix {

// Brings the active kitty screen up to date, then builds a value from it in drawing order. Images
// are copied first because each placement is checked against the copied sizes. A placement is left
// out if its image is absent, its position does not resolve or its source rectangle is empty.
KittyGraphicsRenderSnapshot Terminal::kittyGraphicsRenderSnapshot() {
    refreshKittyActiveScreen();
    KittyGraphicsScreenState& screen = kittyScreen();
    KittyGraphicsRenderSnapshot snapshot;
    // Set before the early return, so an empty snapshot still carries the store's generation.
    snapshot.storageGeneration = screen.generation;
    if (screen.imagesById.empty() && screen.placementsByKey.empty()) return snapshot;

    snapshot.imagesById.reserve(screen.imagesById.size());
    for (const auto& [id, image] : screen.imagesById) {
        KittyGraphicsRenderImage& out = snapshot.imagesById[id];
        out.imageId = id;
        out.imageNumber = image.imageNumber;
        out.width = static_cast<int>(image.payload.width);
        out.height = static_cast<int>(image.payload.height);
        // An animated image shows its current frame.
        out.rgba = image.payload.rgba;
        // The frame list is not empty here, so the upper bound is at least 0 and an index past
        // either end picks the nearest frame.
        if (image.animation && !image.animation->frames.empty()) {
            const auto index = static_cast<std::size_t>(std::clamp<std::int64_t>(
                image.animation->currentIndex, 0,
                static_cast<std::int64_t>(image.animation->frames.size()) - 1));
            out.rgba = image.animation->frames[index].rgba;
        }
        out.contentGeneration = image.contentGeneration;
    }
    snapshot.placements.reserve(screen.placementsByKey.size());
    KittyPositionMemo memo;
    const std::int64_t yDisp = buffer_->yDisp();
    for (const auto& [key, record] : screen.placementsByKey) {
        const auto image = snapshot.imagesById.find(record.imageId);
        if (image == snapshot.imagesById.end()) continue;
        const auto position = resolveKittyPlacementPosition(key, memo);
        if (!position) continue;
        const std::int64_t W = image->second.width;
        const std::int64_t H = image->second.height;
        // The origin is clamped first so that W - x cannot go negative. A width below 1 or past
        // the edge means the rest of the image: with W = 100, sourceX = 30 and sourceWidth = 80,
        // only 70 remain, so w = 70. An origin at 100 leaves w = 0 and the placement is dropped.
        const std::int64_t x = std::clamp<std::int64_t>(record.sourceX, 0, W);
        const std::int64_t y = std::clamp<std::int64_t>(record.sourceY, 0, H);
        const std::int64_t w =
            record.sourceWidth >= 1 && record.sourceWidth <= W - x ? record.sourceWidth : W - x;
        const std::int64_t h =
            record.sourceHeight >= 1 && record.sourceHeight <= H - y ? record.sourceHeight : H - y;
        if (w < 1 || h < 1) continue;
        KittyGraphicsRenderPlacement& p = snapshot.placements.emplace_back();
        p.token = record.token;
        p.placementId = record.clientPlacementId;
        p.imageId = record.imageId;
        p.visibleSource = {static_cast<int>(x), static_cast<int>(y), static_cast<int>(w),
                           static_cast<int>(h)};
        // Rows become relative to the viewport: row 120 with yDisp 100 gives 20. A placement
        // starting above the view keeps its negative row.
        p.geometry = {clampToInt(position->col), clampToInt(position->row - yDisp),
                      clampToInt(std::max<std::int64_t>(record.cols, 1)),
                      clampToInt(std::max<std::int64_t>(record.rows, 1))};
        p.pixelOffsetX = clampToInt(record.pixelOffsetX);
        p.pixelOffsetY = clampToInt(record.pixelOffsetY);
        p.zIndex = static_cast<std::int32_t>(
            std::clamp<std::int64_t>(record.zIndex, INT32_MIN, INT32_MAX));
        p.isVirtual = record.isVirtual;
        p.insertionOrder = record.insertionOrder;
    }
    // Lower z-indexes come first, and equal ones follow insertion order.
    std::stable_sort(
        snapshot.placements.begin(), snapshot.placements.end(),
        [](const KittyGraphicsRenderPlacement& a, const KittyGraphicsRenderPlacement& b) {
            if (a.zIndex != b.zIndex) return a.zIndex < b.zIndex;
            return a.insertionOrder < b.insertionOrder;
        });
    return snapshot;
}

}  // namespace tervix
