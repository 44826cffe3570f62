#include "tervix/render/object_ids.h"

namespace tervix::render {

namespace {
// Emptied whole when full: objects seen again just get new ids, which
// only costs their cached results.
constexpr std::size_t entryLimit = 65536;
}  // namespace

ObjectIds& ObjectIds::instance() {
    static ObjectIds ids;
    return ids;
}

std::uint64_t ObjectIds::lookup(const std::shared_ptr<const void>& object) {
    if (!object) return 0;
    std::lock_guard lock(mutex_);
    auto it = entries_.find(object.get());
    if (it != entries_.end()) {
        const std::weak_ptr<const void>& known = it->second.object;
        const bool same = !known.expired() && !known.owner_before(object) &&
                          !object.owner_before(known);
        if (same) return it->second.id;
        entries_.erase(it);
    }
    if (entries_.size() >= entryLimit) entries_.clear();
    const std::uint64_t id = next_++;
    entries_.emplace(object.get(), Entry{object, id});
    return id;
}

}  // namespace tervix::render
