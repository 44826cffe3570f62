// Qt key events as the view's key handling sees them: the kitty functional
// key of Qt's key code, what the key types with and without modifiers, the
// US-layout key of its X keycode, and the modifiers, with AltGr kept apart
// from Alt.
#pragma once

#include <cstdint>
#include <optional>

#include "tervix/view/input/key_press.h"

class QKeyEvent;

namespace tervix::view {

KeyPress keyPressFrom(const QKeyEvent& event);
// For a modifier key's own press or release; none for other keys.
std::optional<ModifierChange> modifierChangeFrom(const QKeyEvent& event, bool pressed);

// The functional key of a Qt key code; `keypad` when the key is on the
// numeric keypad.
std::optional<KittyFunctionalKey> functionalKeyOfQtKey(int qtKey, bool keypad);
// The unshifted character of an X keycode (evdev code + 8) on a US layout.
std::optional<char32_t> usLayoutKey(std::uint32_t xKeycode);

}  // namespace tervix::view
