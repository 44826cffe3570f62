// Turns key events into the bytes a program expects: the legacy xterm forms
// while the program asked for nothing, CSI u reports as far as the kitty
// keyboard flags it switched on ask for.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "tervix/core/commands/kitty_keyboard_flags.h"
#include "tervix/core/keyboard/kitty_key_event.h"

namespace tervix {

class KittyKeyboardEncoder {
  public:
    KittyKeyboardEncoder(KittyKeyboardFlags flags, bool applicationCursor, bool applicationKeypad)
        : flags_(flags), applicationCursor_(applicationCursor),
          applicationKeypad_(applicationKeypad) {}

    // None when the event is not reported (a release without event reports,
    // a key with no form in the active mode).
    std::optional<std::vector<std::uint8_t>> encode(const KittyKeyEvent& event) const;

  private:
    bool has(KittyKeyboardFlags flag) const { return flags_.contains(flag); }
    std::optional<std::vector<std::uint8_t>> encodeLegacy(const KittyKeyEvent& event) const;
    std::optional<std::vector<std::uint8_t>> encodeReport(const KittyKeyEvent& event) const;

    KittyKeyboardFlags flags_;
    bool applicationCursor_;
    bool applicationKeypad_;
};

}  // namespace tervix
