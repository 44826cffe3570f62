// One key event as the view's key handling sees it, whatever window system
// delivered it: the physical key, what it types with and without modifiers,
// the functional key it is, and the modifiers held.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tervix/core/keyboard/kitty_key_event.h"

namespace tervix::view {

struct KeyModifiers {
    bool shift = false;
    bool control = false;
    bool alt = false;
    // The Super (logo) key: the kitty protocol's super modifier.
    bool super = false;
    bool capsLock = false;
    bool numLock = false;
    // A key of the numeric keypad.
    bool keypad = false;

    friend bool operator==(const KeyModifiers&, const KeyModifiers&) = default;
};

struct KeyPress {
    // The physical key (the window system's key code); pairs presses with
    // their releases.
    std::uint32_t keyCode = 0;
    // Keys without a character of their own, and the keypad.
    std::optional<KittyFunctionalKey> functionalKey;
    // What the key types with every modifier applied (UTF-8; Ctrl+A gives
    // 0x01, AltGr+q may give "@").
    std::string characters;
    // What it types with Shift but without Control or Alt.
    std::string charactersIgnoringModifiers;
    // What it types with no modifier at all.
    std::string charactersWithoutModifiers;
    // The key's character on the US layout, for non-Latin layouts.
    std::optional<char32_t> baseLayoutKey;
    KeyModifiers modifiers;
    bool isRepeat = false;
    // The character came through AltGr (ISO level 3): Alt is not Meta then.
    bool levelThree = false;
};

// A modifier key going down or up on its own.
struct ModifierChange {
    std::optional<KittyFunctionalKey> key;  // leftShift ... rightMeta, capsLock
    bool pressed = false;
    KeyModifiers modifiers;  // held after the change
};

}  // namespace tervix::view
