// Password grants the host allowed to be remembered: a program that sends
// the same password again, for the same direction and clipboard, is not
// asked about again. At most 32, the oldest dropped first.
#pragma once

#include <cstddef>
#include <deque>
#include <set>
#include <string>
#include <tuple>

#include "tervix/core/clipboard/kitty_clipboard_types.h"

namespace tervix {

class KittyClipboardGrants {
  public:
    static constexpr std::size_t capacity = 32;

    // An empty password is never remembered; a held key keeps its place.
    void add(const std::string& password, KittyClipboardPermissionDirection direction,
             KittyClipboardLocation location);
    void clear();
    bool contains(const std::string& password, KittyClipboardPermissionDirection direction,
                  KittyClipboardLocation location) const;
    std::size_t size() const { return order_.size(); }

  private:
    using Key = std::tuple<std::string, KittyClipboardPermissionDirection, KittyClipboardLocation>;
    std::deque<Key> order_;
    std::set<Key> entries_;
};

}  // namespace tervix
