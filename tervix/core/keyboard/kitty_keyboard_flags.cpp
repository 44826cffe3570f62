/*
 * Keeps the current keyboard flags together with a bounded stack of earlier sets. push saves the
 * current flags and pop brings saved ones back, while set changes the current flags and leaves the
 * stack alone.
 */
#include "tervix/core/keyboard/kitty_keyboard_flags.h"

#include <algorithm>

namespace tervix {

void KeyboardModeState::push(KittyKeyboardFlags flags) {
    if (depth_ >= maximumStackDepth) {
        // Moving entries 1 to 15 down frees slot 15; depth_ goes from 16 to 15, so the store below
        // stays inside the array.
        std::copy(stack_.begin() + 1, stack_.end(), stack_.begin());
        --depth_;
    }
    stack_[static_cast<std::size_t>(depth_++)] = flags_;
    flags_ = flags;
}

void KeyboardModeState::pop(int count) {
    const int n = std::max(count, 1);
    if (depth_ < n) {
        depth_ = 0;
        flags_ = KittyKeyboardFlags();
        return;
    }
    depth_ -= n;
    // Popping exactly depth_ entries ends here with index 0, so the oldest flags return instead of
    // being cleared.
    flags_ = stack_[static_cast<std::size_t>(depth_)];
}

void KeyboardModeState::set(KittyKeyboardFlags flags, int mode) {
    switch (mode) {
        case static_cast<int>(KittyKeyboardSetMode::replace):
            flags_ = flags;
            break;
        case static_cast<int>(KittyKeyboardSetMode::add):
            flags_ = flags_ | flags;
            break;
        case static_cast<int>(KittyKeyboardSetMode::remove):
            flags_ = flags_ - flags;
            break;
        default:
            break;
    }
}

bool operator==(const KeyboardModeState& a, const KeyboardModeState& b) {
    // Slots from depth_ up may still hold popped flags, so only the live entries count.
    return a.flags_ == b.flags_ && a.depth_ == b.depth_ &&
           std::equal(a.stack_.begin(), a.stack_.begin() + a.depth_, b.stack_.begin());
}

}  // namespace tervix
