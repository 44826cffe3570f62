// Character sets a program can designate into G0-G3: the DEC Special
// Graphics set and the national replacement sets, keyed by designator byte.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <utility>

namespace tervix {

// A translation table from bytes below 0x7F to single characters. Bytes
// without an entry print as themselves; an empty table translates nothing.
class CharSet {
  public:
    constexpr CharSet() = default;
    constexpr CharSet(std::initializer_list<std::pair<std::uint8_t, char32_t>> entries) {
        for (const auto& [byte, character] : entries) {
            if (byte >= map_.size() || character == 0) continue;
            count_ += map_[byte] == 0;
            map_[byte] = character;
        }
    }

    std::optional<char32_t> entry(std::uint8_t byte) const {
        if (byte >= map_.size() || map_[byte] == 0) return std::nullopt;
        return map_[byte];
    }

    bool empty() const { return count_ == 0; }
    std::size_t size() const { return count_; }

    // What the print path shows for `c` while this table is active.
    char32_t translate(char32_t c) const {
        if (c < map_.size() && map_[c] != 0) return map_[c];
        return c;
    }

    friend bool operator==(const CharSet&, const CharSet&) = default;

  private:
    std::array<char32_t, 0x7F> map_{};  // 0: no entry
    std::size_t count_ = 0;
};

class CharSets {
  public:
    // Every known table by designator byte. Designators that name the same
    // set ("0" and "2", "5" and "C", "6" and "E", "7" and "H") share one
    // table object. Built once, on first use.
    static const std::map<std::uint8_t, const CharSet*>& all();

    // The table a designation stores in its slot: none for an unknown
    // designator and none for the empty United States table, since an empty
    // table means no translation.
    static const CharSet* forDesignation(std::uint8_t designator);
};

}  // namespace tervix
