// Monotonic ids for objects that caches are keyed by (a line's render
// identity, a buffer), so a freed object's address can never be mistaken
// for a new one. Objects are recognised by their control block while it
// lives; a new object always gets a new id.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace tervix::render {

class ObjectIds {
  public:
    template <class T>
    static std::uint64_t of(const std::shared_ptr<T>& object) {
        return instance().lookup(std::static_pointer_cast<const void>(object));
    }

  private:
    static ObjectIds& instance();
    std::uint64_t lookup(const std::shared_ptr<const void>& object);

    struct Entry {
        std::weak_ptr<const void> object;
        std::uint64_t id;
    };
    std::mutex mutex_;  // a leaf lock
    std::unordered_map<const void*, Entry> entries_;
    std::uint64_t next_ = 1;
};

}  // namespace tervix::render
