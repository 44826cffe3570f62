/*
 * Decides whether a key press is one of the view's own shortcuts. A press is reduced to a chord, a
 * lower-case key plus four modifiers, and compared with a constant table whose first equal entry
 * gives the action. The same table is handed out as a span, so whatever lists the shortcuts agrees
 * with what the keys do.
 */
#include "tervix/view/input/key_bindings.h"

#include <array>

#include "tervix/core/unicode/text_encoding.h"
#include "tervix/view/input/input_text.h"

namespace tervix::view {
namespace {

constexpr KeyChord ctrlShift(char32_t key) { return KeyChord{key, true, true, false, false}; }
constexpr KeyChord ctrlShiftAlt(char32_t key) { return KeyChord{key, true, true, true, false}; }

constexpr std::array kBindings{
    KeyBinding{ctrlShift(U'c'), ViewAction::copy, "Copy"},
    KeyBinding{ctrlShift(U'v'), ViewAction::paste, "Paste"},
    KeyBinding{ctrlShift(U'a'), ViewAction::selectAll, "Select All"},
    KeyBinding{ctrlShift(U'f'), ViewAction::showFind, "Find…"},
    KeyBinding{ctrlShift(U'g'), ViewAction::findNext, "Find Next"},
    // Command-Shift-G: Shift is taken, so Alt joins it.
    KeyBinding{ctrlShiftAlt(U'g'), ViewAction::findPrevious, "Find Previous"},
    KeyBinding{ctrlShift(U'e'), ViewAction::useSelectionForFind, "Use Selection for Find"},
    KeyBinding{ctrlShiftAlt(U'o'), ViewAction::toggleOptionAsMeta, "Use Alt as Meta"},
};

// Folds A to Z only, so 'C' (0x43) becomes 'c' (0x63) as the table spells it.
char32_t lowerAscii(char32_t c) { return c >= U'A' && c <= U'Z' ? c + 32 : c; }

}  // namespace

std::span<const KeyBinding> viewKeyBindings() { return kBindings; }

std::optional<KeyChord> chordOf(const KeyPress& press) {
    std::optional<char32_t> key = firstScalar(press.charactersWithoutModifiers);
    // Shortcuts follow the key's place on a US keyboard when the layout
    // types no ASCII there (Cyrillic, Greek, ...).
    if ((!key || *key >= 0x80) && press.baseLayoutKey) key = press.baseLayoutKey;
    // Control characters and DEL make no chord; space (0x20) does.
    if (!key || *key < 0x20 || *key == 0x7F) return std::nullopt;
    return KeyChord{lowerAscii(*key), press.modifiers.control, press.modifiers.shift,
                    press.modifiers.alt, press.modifiers.super};
}

std::optional<ViewAction> viewActionFor(const KeyPress& press) {
    // Functional keys cannot match, even when they carry a character.
    if (press.functionalKey) return std::nullopt;
    const auto chord = chordOf(press);
    if (!chord) return std::nullopt;
    // Equality covers every modifier, so Ctrl+Shift+Super+C is not Copy.
    for (const KeyBinding& binding : kBindings)
        if (binding.chord == *chord) return binding.action;
    return std::nullopt;
}

}  // namespace tervix::view
