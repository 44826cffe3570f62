/*
 * Keeps cropped images in a hash map behind one mutex. A lookup that misses returns null, and the
 * caller can then insert its own crop; pruning with the keys of the current frame is what bounds
 * the map.
 */
#include "tervix/render/placement_image_cache.h"

#include <algorithm>

namespace tervix::render {

std::size_t PlacementImageCache::KeyHash::operator()(const Key& k) const {
    std::uint64_t h = k.token * 0x9E3779B97F4A7C15ull ^ k.contentGeneration;
    // The cast to 32 bits keeps a negative value from spreading its sign over the upper half of
    // the hash.
    for (int v : {k.source.x, k.source.y, k.source.width, k.source.height})
        h = (h ^ static_cast<std::uint32_t>(v)) * 0x100000001B3ull;
    return static_cast<std::size_t>(h);
}

std::shared_ptr<const CanvasImage> PlacementImageCache::find(const Key& key) const {
    std::lock_guard lock(mutex_);
    const auto it = images_.find(key);
    return it == images_.end() ? nullptr : it->second;
}

void PlacementImageCache::insert(const Key& key, std::shared_ptr<const CanvasImage> image) {
    std::lock_guard lock(mutex_);
    // A second insert under the same key replaces the first; holders of the old image keep it.
    images_.insert_or_assign(key, std::move(image));
}

void PlacementImageCache::prune(std::span<const Key> keysInUse) {
    std::lock_guard lock(mutex_);
    if (keysInUse.empty()) {
        images_.clear();
        return;
    }
    std::erase_if(images_, [&](const auto& entry) {
        return std::find(keysInUse.begin(), keysInUse.end(), entry.first) == keysInUse.end();
    });
}

std::size_t PlacementImageCache::size() const {
    std::lock_guard lock(mutex_);
    return images_.size();
}

}  // namespace tervix::render
