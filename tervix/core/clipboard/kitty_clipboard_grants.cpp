/*
 * Holds each remembered key twice, in a set for lookups and in a queue that records age, so add
 * and clear must change both together.
 */
#include "tervix/core/clipboard/kitty_clipboard_grants.h"

namespace tervix {

void KittyClipboardGrants::add(const std::string& password,
                               KittyClipboardPermissionDirection direction,
                               KittyClipboardLocation location) {
    if (password.empty()) return;
    Key key{password, direction, location};
    // Queueing a held key again would let the eviction of its first copy erase the set entry while
    // the second copy stayed queued.
    if (entries_.contains(key)) return;
    if (order_.size() >= capacity) {
        entries_.erase(order_.front());
        order_.pop_front();
    }
    entries_.insert(key);
    order_.push_back(std::move(key));
}

void KittyClipboardGrants::clear() {
    order_.clear();
    entries_.clear();
}

bool KittyClipboardGrants::contains(const std::string& password,
                                    KittyClipboardPermissionDirection direction,
                                    KittyClipboardLocation location) const {
    return entries_.contains(Key{password, direction, location});
}

}  // namespace tervix
