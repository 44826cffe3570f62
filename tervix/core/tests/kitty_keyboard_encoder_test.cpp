// Key events to bytes: the legacy forms without kitty flags, and the CSI u
// reports each flag adds.
#include <gtest/gtest.h>

#include "tervix/core/keyboard/kitty_keyboard_encoder.h"

namespace tervix {
namespace {

using Key = KittyFunctionalKey;
using Mods = KittyKeyboardModifiers;
using Type = KittyKeyboardEventType;

// Builds a key event without text, as keys such as arrows or Enter type none of their own.
KittyKeyEvent functional(Key key, Mods mods = {}, Type type = Type::press) {
    KittyKeyEvent event;
    event.key = KittyKey::functional(key);
    event.modifiers = mods;
    event.eventType = type;
    return event;
}

// The key is the unshifted letter and the text what it types. Without a text the encoder has only
// the key and modifiers to go by, and the legacy rows show that a plain x is still sent.
KittyKeyEvent letter(char32_t key, Mods mods = {}, Type type = Type::press,
                     std::optional<std::string> text = std::nullopt) {
    KittyKeyEvent event;
    event.key = KittyKey::unicode(key);
    event.modifiers = mods;
    event.eventType = type;
    event.text = std::move(text);
    return event;
}

// Each row gives an event, the flags in force and the exact bytes expected. The rows are grouped
// by flag set, and some events return in several groups to show what a flag changes.
TEST(KittyKeyboardEncoder, Table) {
    // Without flags, Control keeps the low five bits of a letter: c is 0x63 and becomes 0x03, [ is
    // 0x5B and becomes 0x1B. The digit 1 has no such form and sends nothing. Alt puts an ESC in
    // front. A modified arrow uses the CSI form even when application cursor mode is on.
    const KittyKeyboardFlags none;
    // Only ambiguous keys change: Control+C turns from 0x03 into 99;5u, and Escape into 27u, so it
    // cannot be taken for the start of a sequence. Modifiers are sent as 1 plus their bits,
    // Control being 4 and Alt 2. Caps lock is dropped here, so Alt with caps lock is 3. F3 becomes
    // 13~, since CSI R is also the form of a cursor position report.
    const KittyKeyboardFlags disambiguate = KittyKeyboardFlags::disambiguate;
    // Adds the event type after the modifiers, 2 for repeat and 3 for release. An arrow without
    // modifiers then has to write them as 1 to make room: 1;1:3D. Releases of Enter and of plain
    // letters stay silent, as their presses are still sent as legacy text.
    const KittyKeyboardFlags events = disambiguate | KittyKeyboardFlags::reportEvents;
    // Now plain letters, Enter and lone modifier keys become reports too, and caps lock is
    // included: 1 + 64 = 65.
    const KittyKeyboardFlags allKeys = disambiguate | KittyKeyboardFlags::reportAllKeys;
    // Adds the shifted and base layout keys after the key code, separated by colons.
    const KittyKeyboardFlags alternates = disambiguate | KittyKeyboardFlags::reportAlternates;
    // Adds the typed text as code points in a third field. Modifiers are written as 1 when there
    // are none, to keep the place: 120;1;120u. The same event under allKeys alone gives just 120u,
    // though it carries a text.
    const KittyKeyboardFlags withText = allKeys | KittyKeyboardFlags::reportText;

    // One event for several groups: it types A as text, or is reported as 97:65;2u, with key a,
    // shifted key A and Shift as 1 + 1.
    KittyKeyEvent shiftedA = letter('a', Mods::shift, Type::press, "A");
    shiftedA.shiftedKey = U'A';
    // U+0444 is 1092 and a is 97. No shifted key is set, so its slot stays empty between the
    // colons: 1092::97;5u.
    KittyKeyEvent cyrillic = letter(U'\u0444', Mods::control);  // ф on a layout whose base is a
    cyrillic.baseLayoutKey = U'a';
    // Would type an a, but sends nothing while the text is still being composed.
    KittyKeyEvent composing = letter('a');
    composing.composing = true;

    struct Case {
        const char* name;
        KittyKeyboardFlags flags;
        bool applicationCursor;
        KittyKeyEvent event;
        // nullopt means the event sends nothing.
        std::optional<std::string> bytes;
    };
    const Case cases[] = {
        // Legacy.
        {"letter", none, false, letter('x'), "x"},
        {"shifted letter types its text", none, false, shiftedA, "A"},
        {"control letter", none, false, letter('c', Mods::control), "\x03"},
        {"control alt letter", none, false, letter('c', Mods::control | Mods::alt), "\x1b\x03"},
        {"control bracket", none, false, letter('[', Mods::control), "\x1b"},
        {"control with no C0 form", none, false, letter('1', Mods::control), std::nullopt},
        {"caps lock does not change a letter", none, false, letter('q', Mods::capsLock), "q"},
        {"release", none, false, letter('x', {}, Type::release), std::nullopt},
        {"repeat types again", none, false, letter('x', {}, Type::repeatPress), "x"},
        {"shift tab", none, false, functional(Key::tab, Mods::shift), "\x1b[Z"},
        {"control backspace", none, false, functional(Key::backspace, Mods::control), "\x08"},
        {"alt backspace", none, false, functional(Key::backspace, Mods::alt), "\x1b\x7f"},
        {"escape", none, false, functional(Key::escape), "\x1b"},
        {"up", none, false, functional(Key::up), "\x1b[A"},
        {"up, application cursor", none, true, functional(Key::up), "\x1bOA"},
        {"control up", none, true, functional(Key::up, Mods::control), "\x1b[1;5A"},
        {"home", none, false, functional(Key::home), "\x1b[H"},
        {"delete", none, false, functional(Key::deleteKey), "\x1b[3~"},
        {"shift page up", none, false, functional(Key::pageUp, Mods::shift), "\x1b[5;2~"},
        {"F1", none, false, functional(Key::f1), "\x1bOP"},
        {"alt F1", none, false, functional(Key::f1, Mods::alt), "\x1b[1;3P"},
        {"F3", none, false, functional(Key::f3), "\x1bOR"},
        {"F12", none, false, functional(Key::f12), "\x1b[24~"},
        {"F13 has no legacy form", none, false, functional(Key::f13), std::nullopt},
        {"keypad begin", none, false, functional(Key::keypadBegin), "\x1b[E"},
        {"keypad enter", none, false, functional(Key::keypadEnter), "\r"},
        {"modifier key alone", none, false, functional(Key::leftShift), std::nullopt},
        {"composing", none, false, composing, std::nullopt},
        // Disambiguate.
        {"plain letter stays text", disambiguate, false, letter('x'), "x"},
        {"shifted letter stays text", disambiguate, false, shiftedA, "A"},
        {"control letter", disambiguate, false, letter('c', Mods::control), "\x1b[99;5u"},
        {"alt letter with caps lock", disambiguate, false, letter('c', Mods::alt | Mods::capsLock),
         "\x1b[99;3u"},
        {"escape", disambiguate, false, functional(Key::escape), "\x1b[27u"},
        {"enter stays legacy", disambiguate, false, functional(Key::enter), "\r"},
        {"shift enter", disambiguate, false, functional(Key::enter, Mods::shift), "\x1b[13;2u"},
        {"F3", disambiguate, false, functional(Key::f3), "\x1b[13~"},
        {"control F1", disambiguate, false, functional(Key::f1, Mods::control), "\x1b[1;5P"},
        {"keypad digit", disambiguate, false, functional(Key::keypad7), "\x1b[57406u"},
        {"media key", disambiguate, false, functional(Key::mediaPlayPause), "\x1b[57430u"},
        // Event types.
        {"repeat", events, false, letter('c', Mods::control, Type::repeatPress), "\x1b[99;5:2u"},
        {"release", events, false, letter('c', Mods::control, Type::release), "\x1b[99;5:3u"},
        {"release of an arrow", events, false, functional(Key::left, {}, Type::release),
         "\x1b[1;1:3D"},
        {"release of enter", events, false, functional(Key::enter, {}, Type::release),
         std::nullopt},
        {"release of a plain letter", events, false, letter('x', {}, Type::release),
         std::nullopt},
        // Every key.
        {"letter", allKeys, false, letter('x', {}, Type::press, "x"), "\x1b[120u"},
        {"enter", allKeys, false, functional(Key::enter), "\x1b[13u"},
        {"caps lock is reported", allKeys, false, letter('x', Mods::capsLock), "\x1b[120;65u"},
        {"modifier key", allKeys, false, functional(Key::leftControl, Mods::control),
         "\x1b[57442;5u"},
        {"text", withText, false, letter('x', {}, Type::press, "x"), "\x1b[120;1;120u"},
        {"shifted text", withText, false, letter('a', Mods::shift, Type::press, "A"),
         "\x1b[97;2;65u"},
        // Alternate keys.
        {"shifted key", alternates | KittyKeyboardFlags::reportAllKeys, false, shiftedA,
         "\x1b[97:65;2u"},
        {"base layout key", alternates, false, cyrillic, "\x1b[1092::97;5u"},
    };
    for (const auto& c : cases) {
        // A new encoder for each row, so no mode carries over. The last argument, the application
        // keypad, stays off here and has its own test.
        const KittyKeyboardEncoder encoder(c.flags, c.applicationCursor, false);
        const auto bytes = encoder.encode(c.event);
        // Keeps a missing result apart from an empty one, so the nullopt rows compare exactly.
        const std::optional<std::string> text =
            bytes ? std::optional<std::string>(std::string(bytes->begin(), bytes->end()))
                  : std::nullopt;
        // The flags are printed because names such as "escape" and "release" occur in more than
        // one group.
        EXPECT_EQ(text, c.bytes) << c.name << " (flags " << int(c.flags.rawValue) << ")";
    }
}

// With the application keypad on, digit n becomes ESC O and the letter p + n, so 0 is p and 9 is
// y. The keypad arrow is not affected and keeps the CSI form, as application cursor mode is off.
TEST(KittyKeyboardEncoder, ApplicationKeypadSendsSs3) {
    const KittyKeyboardEncoder keypad({}, false, true);
    const std::pair<Key, std::string> cases[] = {
        {Key::keypad0, "\x1bOp"},      {Key::keypad9, "\x1bOy"},
        {Key::keypadEnter, "\x1bOM"},  {Key::keypadAdd, "\x1bOk"},
        {Key::keypadDecimal, "\x1bOn"}, {Key::keypadLeft, "\x1b[D"},
    };
    for (const auto& [key, expected] : cases) {
        const auto bytes = keypad.encode(functional(key));
        // ASSERT, not EXPECT: the next line reads through the optional, which must not be empty.
        ASSERT_TRUE(bytes);
        EXPECT_EQ(std::string(bytes->begin(), bytes->end()), expected);
    }
    // The counterpart: with the keypad mode off, a keypad digit types itself.
    const KittyKeyboardEncoder numeric({}, false, false);
    const auto digit = numeric.encode(functional(Key::keypad5));
    ASSERT_TRUE(digit);
    EXPECT_EQ(std::string(digit->begin(), digit->end()), "5");
}

}  // namespace
}  // namespace tervix
