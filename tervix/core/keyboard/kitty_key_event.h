// One key event as the kitty keyboard protocol describes it: a text key (a
// Unicode scalar) or a functional key, the modifiers held, press, repeat or
// release, and the text the key produces.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tervix/core/storage/option_set.h"

namespace tervix {

// The protocol's key numbers: the private-use codes of keys without a
// character, and the C0 codes of the few that have one.
enum class KittyFunctionalKey : std::uint32_t {
    // The values up to deleteKey are out of order and each is set by hand. 13, 9 and 127 are the
    // characters CR, HT and DEL, while 2 and 3 are the numbers in the legacy sequences CSI 2 ~ and
    // CSI 3 ~.
    escape = 27,
    enter = 13,
    tab = 9,
    backspace = 127,
    insert = 2,
    deleteKey = 3,
    left = 57350,  // the protocol's numbers for keys sent in their legacy form
    right,
    up,
    down,
    pageUp,
    pageDown,
    home,
    end,
    // The arrow run above ends at 57357, so this value continues it. A key inserted into a run
    // would shift all later ones up to the next explicit number.
    capsLock = 57358,
    scrollLock,
    numLock,
    printScreen,
    pause,
    menu,
    // The host key tables compute F1 to F35 as f1 + n - 1, so these must stay consecutive and in
    // order.
    f1 = 57364,
    f2,
    f3,
    f4,
    f5,
    f6,
    f7,
    f8,
    f9,
    f10,
    f11,
    f12,
    f13,
    f14,
    f15,
    f16,
    f17,
    f18,
    f19,
    f20,
    f21,
    f22,
    f23,
    f24,
    f25,
    f26,
    f27,
    f28,
    f29,
    f30,
    f31,
    f32,
    f33,
    f34,
    f35,
    // The digits are computed as keypad0 + n, so keypad0 to keypad9 must stay consecutive.
    keypad0 = 57399,
    keypad1,
    keypad2,
    keypad3,
    keypad4,
    keypad5,
    keypad6,
    keypad7,
    keypad8,
    keypad9,
    keypadDecimal,
    keypadDivide,
    keypadMultiply,
    keypadSubtract,
    keypadAdd,
    keypadEnter,
    keypadEqual,
    keypadSeparator,
    keypadLeft,
    keypadRight,
    keypadUp,
    keypadDown,
    keypadPageUp,
    keypadPageDown,
    keypadHome,
    keypadEnd,
    keypadInsert,
    keypadDelete,
    keypadBegin,
    mediaPlay = 57428,
    mediaPause,
    mediaPlayPause,
    mediaReverse,
    mediaStop,
    mediaFastForward,
    mediaRewind,
    mediaTrackNext,
    mediaTrackPrevious,
    mediaRecord,
    volumeDown,
    volumeUp,
    volumeMute,
    // The left and right runs have the same order, so a right key is its left key plus 6:
    // leftShift 57441, rightShift 57447.
    leftShift = 57441,
    leftControl,
    leftAlt,
    leftSuper,
    leftHyper,
    leftMeta,
    rightShift,
    rightControl,
    rightAlt,
    rightSuper,
    rightHyper,
    rightMeta,
    isoLevel3Shift,
    isoLevel5Shift,
};

// unicode(scalar), functional(key) or none.
class KittyKey {
  public:
    // Tells which meaning the stored number has, since both kinds of key share one field.
    enum class Case : std::uint8_t { unicode, functional, none };

    constexpr KittyKey() = default;
    static constexpr KittyKey unicode(char32_t scalar) { return KittyKey(Case::unicode, scalar); }
    static constexpr KittyKey functional(KittyFunctionalKey key) {
        return KittyKey(Case::functional, static_cast<char32_t>(key));
    }
    static constexpr KittyKey none() { return KittyKey(); }

    constexpr Case kind() const { return case_; }
    // Returns the stored number whatever the kind: 27 for functional(escape), 0 for none. Check
    // kind() before using this or functionalKey().
    constexpr char32_t scalar() const { return value_; }
    constexpr KittyFunctionalKey functionalKey() const {
        return static_cast<KittyFunctionalKey>(value_);
    }

    // Compares kind and number together, so unicode(27) and functional(escape) differ although
    // both hold 27.
    friend constexpr bool operator==(const KittyKey&, const KittyKey&) = default;

  private:
    // Private, so keys are made through the factories or the default constructor, and a none key
    // holds 0.
    constexpr KittyKey(Case c, char32_t value) : case_(c), value_(value) {}
    Case case_ = Case::none;
    char32_t value_ = 0;
};

// The protocol's modifier bits (the report sends them plus one).
struct KittyKeyboardModifiers : OptionSet<KittyKeyboardModifiers, std::uint8_t> {
    using OptionSet::OptionSet;

    // Only declared here, because the struct is still incomplete inside its own body; the
    // constexpr definitions follow it.
    static const KittyKeyboardModifiers shift;
    static const KittyKeyboardModifiers alt;
    static const KittyKeyboardModifiers control;
    static const KittyKeyboardModifiers super;
    static const KittyKeyboardModifiers hyper;
    static const KittyKeyboardModifiers meta;
    static const KittyKeyboardModifiers capsLock;
    static const KittyKeyboardModifiers numLock;
};

// Inline lets every source file that includes this header share one definition. Each modifier has
// its own bit: shift with control is 1 + 4 = 5, reported as 6.
inline constexpr KittyKeyboardModifiers KittyKeyboardModifiers::shift(std::uint8_t{1});
inline constexpr KittyKeyboardModifiers KittyKeyboardModifiers::alt(std::uint8_t{2});
inline constexpr KittyKeyboardModifiers KittyKeyboardModifiers::control(std::uint8_t{4});
inline constexpr KittyKeyboardModifiers KittyKeyboardModifiers::super(std::uint8_t{8});
inline constexpr KittyKeyboardModifiers KittyKeyboardModifiers::hyper(std::uint8_t{16});
inline constexpr KittyKeyboardModifiers KittyKeyboardModifiers::meta(std::uint8_t{32});
inline constexpr KittyKeyboardModifiers KittyKeyboardModifiers::capsLock(std::uint8_t{64});
// Takes the top bit of the 8-bit storage; a further modifier would need a wider type.
inline constexpr KittyKeyboardModifiers KittyKeyboardModifiers::numLock(std::uint8_t{128});

// The values are the protocol's event type numbers, so they are set explicitly.
enum class KittyKeyboardEventType : std::uint8_t { press = 1, repeatPress = 2, release = 3 };

// A default event is a press of no key, without modifiers or text.
struct KittyKeyEvent {
    KittyKey key;
    KittyKeyboardModifiers modifiers;
    KittyKeyboardEventType eventType = KittyKeyboardEventType::press;
    std::optional<std::string> text;  // UTF-8
    // Absent when there is no such alternate key, which keeps that apart from a scalar of 0.
    std::optional<char32_t> shiftedKey;
    std::optional<char32_t> baseLayoutKey;
    bool composing = false;
};

}  // namespace tervix
