// Kitty placement images cropped from their image's pixels, kept per
// (placement token, content generation, source rectangle) until the
// placement or its image changes.
//
// One per view, owned by the view and shared by whatever draws it (the
// canvas drawing, a GPU renderer), possibly from different threads. Its
// mutex is a leaf lock: it may be taken while the terminal lock is held,
// never the reverse, and nothing else is locked inside it. It is held only
// around a lookup, an insert or the pruning, never while drawing: an image
// handed out stays alive with its holder even if the cache drops it.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <unordered_map>

#include "tervix/core/frame/kitty_graphics_render_snapshot.h"
#include "tervix/render/canvas.h"

namespace tervix::render {

class PlacementImageCache {
  public:
    struct Key {
        std::uint64_t token = 0;
        std::uint64_t contentGeneration = 0;
        KittyGraphicsPixelRect source;
        friend bool operator==(const Key&, const Key&) = default;
    };

    std::shared_ptr<const CanvasImage> find(const Key& key) const;
    void insert(const Key& key, std::shared_ptr<const CanvasImage> image);
    // Keeps only the entries under keysInUse; a frame without placements
    // (no keys) empties the cache.
    void prune(std::span<const Key> keysInUse);
    std::size_t size() const;

  private:
    struct KeyHash {
        std::size_t operator()(const Key& k) const;
    };
    mutable std::mutex mutex_;
    std::unordered_map<Key, std::shared_ptr<const CanvasImage>, KeyHash> images_;
};

}  // namespace tervix::render
