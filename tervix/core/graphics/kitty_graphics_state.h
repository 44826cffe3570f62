// The kitty graphics of one terminal: a store per screen (normal and
// alternate) with its images, image numbers, placements and generation, and
// the chunked transfer in progress. Touched only under the terminal lock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "tervix/core/graphics/kitty_graphics_control.h"
#include "tervix/core/graphics/kitty_payload_loader.h"

namespace tervix {

// One frame of an animated image: the image's size, stored decoded so a
// step only changes which frame is shown. Shared with render snapshots;
// an edit replaces the pixels rather than writing them.
struct KittyGraphicsAnimationFrame {
    std::shared_ptr<const std::vector<std::uint8_t>> rgba;
    std::uint32_t gapMilliseconds = 0;  // 0: gapless, playback passes over it
};

struct KittyGraphicsAnimation {
    enum class PlaybackState {
        stopped,
        runningWait,  // plays, then waits on the last frame for more frames
        running,      // plays and loops
    };
    std::vector<KittyGraphicsAnimationFrame> frames;  // frame 1 is the image's own pixels
    std::int64_t currentIndex = 0;
    PlaybackState playbackState = PlaybackState::stopped;
    std::uint32_t maxLoops = 0;  // 0: no limit
    std::uint32_t currentLoop = 0;
    // When the shown frame began to show; absent: the next step counts from now.
    std::optional<std::uint64_t> frameShownAtNanoseconds;
};

struct KittyGraphicsImage {
    KittyGraphicsPayload payload;
    std::optional<KittyGraphicsAnimation> animation;
    std::int64_t byteSize = 0;  // charged to the screen's quota
    std::uint64_t lastAccessTick = 0;
    std::optional<std::uint32_t> imageNumber;
    std::uint64_t contentGeneration = 0;
    bool transient = false;  // evicted first
};

struct KittyPlacementKey {
    std::uint32_t imageId = 0;
    std::uint32_t placementId = 0;
    bool isAnonymous = false;  // made without p=: an id the terminal allocated
    friend bool operator==(const KittyPlacementKey&, const KittyPlacementKey&) = default;
};

struct KittyPlacementKeyHash {
    std::size_t operator()(const KittyPlacementKey& k) const {
        const std::uint64_t v = (std::uint64_t{k.imageId} << 33) ^
                                (std::uint64_t{k.placementId} << 1) ^ (k.isAnonymous ? 1u : 0u);
        return std::hash<std::uint64_t>{}(v * 0x9E3779B97F4A7C15ull);
    }
};

struct KittyPlacementRecord {
    std::uint64_t token = 0;
    std::uint32_t imageId = 0;
    std::uint32_t clientPlacementId = 0;  // p=, 0 when none was given
    std::uint32_t placementId = 0;
    std::optional<std::uint32_t> parentImageId;
    std::optional<std::uint32_t> parentPlacementId;
    bool parentPlacementIsAnonymous = false;
    std::int64_t parentOffsetH = 0;
    std::int64_t parentOffsetV = 0;
    std::int64_t pixelOffsetX = 0;
    std::int64_t pixelOffsetY = 0;
    std::int64_t col = 0;
    std::int64_t row = 0;  // absolute buffer row: scrollback rows count
    std::int64_t cols = 1;
    std::int64_t rows = 1;
    std::int64_t zIndex = 0;
    bool isVirtual = false;
    bool isAlternateBuffer = false;
    std::int64_t sourceX = 0;
    std::int64_t sourceY = 0;
    std::int64_t sourceWidth = 0;
    std::int64_t sourceHeight = 0;
    std::uint64_t insertionOrder = 0;

    KittyPlacementKey key() const { return {imageId, placementId, clientPlacementId == 0}; }
    bool isRelative() const { return parentImageId.has_value() && parentPlacementId.has_value(); }
};

struct KittyGraphicsScreenState {
    std::unordered_map<std::uint32_t, KittyGraphicsImage> imagesById;
    std::unordered_map<std::uint32_t, std::uint32_t> imageNumbers;
    std::uint32_t nextImplicitImageId = 2'147'483'648u;
    std::uint32_t nextPlacementId = 1;
    std::unordered_map<KittyPlacementKey, KittyPlacementRecord, KittyPlacementKeyHash>
        placementsByKey;
    std::int64_t totalImageBytes = 0;
    std::uint64_t nextImageAccessTick = 1;
    std::uint64_t generation = 0;
    std::uint64_t nextToken = 1;
    std::uint64_t nextInsertionOrder = 1;
};

struct KittyGraphicsPending {
    KittyGraphicsControl control;
    std::vector<std::uint8_t> base64Payload;
};

struct KittyGraphicsState {
    KittyGraphicsScreenState primary;
    KittyGraphicsScreenState alternate;
    bool activeIsAlternate = false;
    std::uint64_t nextGeneration = 1;
    std::optional<KittyGraphicsPending> pending;

    KittyGraphicsScreenState& active() { return activeIsAlternate ? alternate : primary; }
};

}  // namespace tervix
