// The payload codes one terminal put into the process-wide table. They go
// back to the table when the set is destroyed, that is with its terminal.
#pragma once

#include <cstdint>
#include <unordered_set>
#include <vector>

#include "tervix/core/storage/tiny_atom.h"

namespace tervix {

class PayloadCodeSet {
  public:
    PayloadCodeSet() = default;
    ~PayloadCodeSet() {
        if (codes_.empty()) return;
        const std::vector<std::uint16_t> all(codes_.begin(), codes_.end());
        TinyAtom::release(all);
    }
    PayloadCodeSet(const PayloadCodeSet&) = delete;
    PayloadCodeSet& operator=(const PayloadCodeSet&) = delete;

    void insert(std::uint16_t code) {
        if (code != 0) codes_.insert(code);
    }
    bool contains(std::uint16_t code) const { return codes_.count(code) != 0; }
    std::size_t size() const { return codes_.size(); }
    // Gives back to the table, and forgets, every code `inUse` rejects.
    template <typename InUse>
    void releaseUnused(InUse&& inUse) {
        std::vector<std::uint16_t> unused;
        for (const auto code : codes_)
            if (!inUse(code)) unused.push_back(code);
        for (const auto code : unused)
            codes_.erase(code);
        TinyAtom::release(unused);
    }

  private:
    std::unordered_set<std::uint16_t> codes_;
};

}  // namespace tervix
