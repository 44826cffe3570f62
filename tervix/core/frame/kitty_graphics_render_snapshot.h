// The kitty graphics of the active screen as one immutable value per
// frame: every stored image's pixels and every placement with its cell
// rectangle relative to the top of the viewport. The snapshot refresh takes
// it under the terminal lock; the drawing reads it without.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace tervix {

struct KittyGraphicsPixelRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const KittyGraphicsPixelRect&, const KittyGraphicsPixelRect&) = default;
};

struct KittyGraphicsCellGeometry {
    int column = 0;
    int row = 0;  // from the top of the viewport; may be negative or below the screen
    int columns = 1;
    int rows = 1;
    friend bool operator==(const KittyGraphicsCellGeometry&,
                           const KittyGraphicsCellGeometry&) = default;
};

struct KittyGraphicsRenderImage {
    std::uint32_t imageId = 0;
    std::optional<std::uint32_t> imageNumber;
    int width = 0;
    int height = 0;
    // width x height pixels, red, green, blue, alpha, rows from the top;
    // shared with the store, never written once published.
    std::shared_ptr<const std::vector<std::uint8_t>> rgba;
    // A new value whenever the pixels change.
    std::uint64_t contentGeneration = 0;
};

struct KittyGraphicsRenderPlacement {
    std::uint64_t token = 0;
    std::uint32_t placementId = 0;
    std::uint32_t imageId = 0;
    // Inside the image.
    KittyGraphicsPixelRect visibleSource;
    KittyGraphicsCellGeometry geometry;
    // Device pixels within the first cell.
    int pixelOffsetX = 0;
    int pixelOffsetY = 0;
    std::int32_t zIndex = 0;
    // Shown only through Unicode placeholder cells.
    bool isVirtual = false;
    std::uint64_t insertionOrder = 0;
};

struct KittyGraphicsRenderSnapshot {
    std::uint64_t storageGeneration = 0;
    std::unordered_map<std::uint32_t, KittyGraphicsRenderImage> imagesById;
    // Ascending by zIndex, equal ones in insertion order.
    std::vector<KittyGraphicsRenderPlacement> placements;
};

}  // namespace tervix
