// The progressive enhancements of the kitty keyboard protocol a program has
// switched on, with the stack of earlier sets that CSI > u and CSI < u push
// and pop. The terminal keeps one state per screen.
#pragma once

#include <array>
#include <cstdint>

#include "tervix/core/storage/option_set.h"

namespace tervix {

struct KittyKeyboardFlags : OptionSet<KittyKeyboardFlags, std::uint8_t> {
    using OptionSet::OptionSet;

    static const KittyKeyboardFlags disambiguate;
    static const KittyKeyboardFlags reportEvents;
    static const KittyKeyboardFlags reportAlternates;
    static const KittyKeyboardFlags reportAllKeys;
    static const KittyKeyboardFlags reportText;

    // The five defined bits of a value from a sequence; the rest never
    // enters the state.
    static constexpr KittyKeyboardFlags fromSequence(int value) {
        return KittyKeyboardFlags(static_cast<std::uint8_t>(value & 0x1F));
    }
};

inline constexpr KittyKeyboardFlags KittyKeyboardFlags::disambiguate(std::uint8_t{1});
inline constexpr KittyKeyboardFlags KittyKeyboardFlags::reportEvents(std::uint8_t{2});
inline constexpr KittyKeyboardFlags KittyKeyboardFlags::reportAlternates(std::uint8_t{4});
inline constexpr KittyKeyboardFlags KittyKeyboardFlags::reportAllKeys(std::uint8_t{8});
inline constexpr KittyKeyboardFlags KittyKeyboardFlags::reportText(std::uint8_t{16});

// How CSI = flags ; mode u combines the flags with the current ones.
enum class KittyKeyboardSetMode : int { replace = 1, add = 2, remove = 3 };

// A plain value: the current flags and the earlier ones, oldest first. The
// stack is bounded so that a program pushing without popping cannot grow it.
class KeyboardModeState {
  public:
    static constexpr int maximumStackDepth = 16;

    KittyKeyboardFlags flags() const { return flags_; }
    int stackDepth() const { return depth_; }
    // Entry 0 is the oldest.
    KittyKeyboardFlags stackEntry(int index) const {
        return stack_[static_cast<std::size_t>(index)];
    }

    // Saves the current flags (dropping the oldest entry of a full stack)
    // and makes `flags` current.
    void push(KittyKeyboardFlags flags);
    // Pops count entries (below 1 counts as 1); the last one popped becomes
    // current. Popping more than the stack holds empties it and clears the
    // flags.
    void pop(int count);
    // Modes other than replace, add and remove change nothing.
    void set(KittyKeyboardFlags flags, int mode);

    friend bool operator==(const KeyboardModeState& a, const KeyboardModeState& b);

  private:
    KittyKeyboardFlags flags_;
    std::array<KittyKeyboardFlags, maximumStackDepth> stack_{};
    int depth_ = 0;
};

}  // namespace tervix
