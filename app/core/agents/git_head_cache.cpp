/*
 * An entry's pending flag lets one read per directory run at a time: lookup() sets it along with
 * startRead, and store() clears it. Each started read must therefore end in store(), even with no
 * head, or that directory is not read again.
 */
#include "app/core/agents/git_head_cache.h"

namespace app {

GitHeadCache::Answer GitHeadCache::lookup(const std::string& directory, Clock::time_point now) {
    // Entries with a read under way are kept, so the map can exceed the limit while many reads are
    // pending.
    if (entries_.size() >= kMaxEntries && !entries_.count(directory))
        std::erase_if(entries_, [](const auto& entry) { return !entry.second.pending; });
    Entry& e = entries_[directory];
    Answer answer{e.head, false};
    if (!e.pending && (!e.readAt || now - *e.readAt >= kFresh)) {
        e.pending = true;
        answer.startRead = true;
    }
    return answer;
}

bool GitHeadCache::store(const std::string& directory, std::optional<std::string> head, Clock::time_point now) {
    Entry& e = entries_[directory];
    const bool changed = e.head != head;
    e.head = std::move(head);
    e.readAt = now;
    e.pending = false;
    return changed;
}

}  // namespace app
