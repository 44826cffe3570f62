// Key presses as a US keyboard makes them, and a recorder of the view
// actions key handling asks for.
#pragma once

#include <string>
#include <vector>

#include "tervix/view/input/key_input.h"

namespace tervix::view::testing {

// Builds the key presses that the input tests hand to key handling, and records what key handling
// asks of the view. A test picks a set of modifiers and a key, and gets a KeyPress whose flags and
// texts agree with each other. The recorder takes the view's place: it keeps the requests in order
// and gives a fixed answer, so a test can also play a view that declines an action.
struct Mods {
    bool shift = false, control = false, alt = false, super = false;
    KeyModifiers held() const {
        KeyModifiers m;
        m.shift = shift;
        m.control = control;
        m.alt = alt;
        m.super = super;
        return m;
    }
};
inline constexpr Mods plain{};
inline constexpr Mods shift{true, false, false, false};
inline constexpr Mods ctrl{false, true, false, false};
inline constexpr Mods alt{false, false, true, false};
inline constexpr Mods ctrlShift{true, true, false, false};

// A character key; `shifted` is what it types with Shift.
inline KeyPress charKey(char unshifted, char shifted, Mods mods = plain) {
    KeyPress press;
    press.keyCode = static_cast<unsigned char>(unshifted);
    press.modifiers = mods.held();
    press.charactersWithoutModifiers = std::string(1, unshifted);
    press.charactersIgnoringModifiers = std::string(1, mods.shift ? shifted : unshifted);
    char typed = mods.shift ? shifted : unshifted;
    if (mods.control) {
        // Control turns the typed character into its control code, as 'a' becomes 0x01. When no
        // code comes back, the character itself stays.
        const auto control = KeyInput::applyControlToEventCharacters(std::string(1, typed));
        press.characters = control.empty() ? std::string(1, typed)
                                           : std::string(1, static_cast<char>(control[0]));
    } else if (!mods.alt) {
        press.characters = std::string(1, typed);
    } else {
        press.characters = std::string(1, typed);
    }
    return press;
}

inline KeyPress letterKey(char c, Mods mods = plain) {
    // The letter must be lowercase ASCII: 'q' - 'a' + 'A' gives 'Q', while a digit would get an
    // unrelated shifted form.
    return charKey(c, static_cast<char>(c - 'a' + 'A'), mods);
}

inline KeyPress functionalKey(KittyFunctionalKey key, Mods mods = plain, std::string text = {}) {
    KeyPress press;
    // The offset keeps these codes apart from those of charKey, which come from an unsigned char
    // and end at 255.
    press.keyCode = 1000 + static_cast<std::uint32_t>(key);
    press.functionalKey = key;
    press.modifiers = mods.held();
    press.characters = text;
    press.charactersIgnoringModifiers = text;
    press.charactersWithoutModifiers = text;
    return press;
}

inline KeyPress editingKey(KittyFunctionalKey key, char c, Mods mods = plain) {
    KeyPress press = functionalKey(key, mods, std::string(1, c));
    return press;
}

class RecordingKeyActions : public KeyInputActions {
  public:
    std::vector<ViewAction> performed;
    bool takeActions = true;
    int pageUps = 0;
    int pageDowns = 0;
    std::vector<bool> linkModifier;

    bool performViewAction(ViewAction action) override {
        performed.push_back(action);
        // The action is recorded before this answer, so a declined one shows up in the list too.
        return takeActions;
    }
    void pageUp() override { ++pageUps; }
    void pageDown() override { ++pageDowns; }
    void linkModifierChanged(bool held, const KeyModifiers&) override {
        linkModifier.push_back(held);
    }
};

}  // namespace tervix::view::testing
