// Key events to bytes: the legacy forms without kitty flags, and the CSI u
// reports each flag adds, as one table of events and the bytes they give.
#include <gtest/gtest.h>

#include "tervix/core/keyboard/kitty_keyboard_encoder.h"

namespace tervix {
namespace {

using Key = KittyFunctionalKey;
using Mods = KittyKeyboardModifiers;
using Type = KittyKeyboardEventType;
using Flags = KittyKeyboardFlags;

// Builds an event for a key named by KittyFunctionalKey rather than by a code point. What is not a
// parameter, such as shiftedKey, baseLayoutKey and composing, keeps the default of KittyKeyEvent,
// and the test sets it afterwards where a row needs it. With the defaults, functional(Key::up) is
// a press without modifiers or text.
KittyKeyEvent functional(Key key, Mods mods = {}, Type type = Type::press,
                         std::optional<std::string> text = std::nullopt) {
    KittyKeyEvent event;
    event.key = KittyKey::functional(key);
    // The modifiers are passed on as given, also for a modifier key: nothing adds shift for
    // Key::leftShift, so the row that expects CSI 57441;2u passes Mods::shift itself.
    event.modifiers = mods;
    event.eventType = type;
    // A row without text reaches the encoder as std::nullopt, not as an empty string.
    event.text = std::move(text);
    return event;
}

// Builds an event for a key known by its code point. key is the unshifted key and text is what it
// types, so shift with a is key 'a' and text "A". Whether text is given matters: with only event
// reports on, the release of x with text "x" sends nothing, while without text it sends CSI
// 120;1:3u.
KittyKeyEvent letter(char32_t key, Mods mods = {}, Type type = Type::press,
                     std::optional<std::string> text = std::nullopt) {
    KittyKeyEvent event;
    // Control codes work as keys too: letter(27) is escape as a plain key number, whose release is
    // expected as CSI 27;1:3u, while the release of functional(Key::escape) sends nothing under
    // the same flags.
    event.key = KittyKey::unicode(key);
    event.modifiers = mods;
    event.eventType = type;
    event.text = std::move(text);
    return event;
}

// Builds an event that has text but no key, as input-method text does; here the text is required.
// With every key and its text reported, such an event goes out under key number 0: the bytes C3 A9
// are U+00E9, so the row expects CSI 0;;233u.
KittyKeyEvent textOnly(std::string text, Mods mods = {}, Type type = Type::press) {
    KittyKeyEvent event;
    // Without a key the encoder has only text and modifiers to go on. Alt with the single scalar x
    // is expected as ESC x, just as if x had been the key.
    event.key = KittyKey::none();
    event.modifiers = mods;
    event.eventType = type;
    event.text = std::move(text);
    return event;
}

// What the encoder is made with, besides the flags.
enum Mode : unsigned { plain = 0, appCursor = 1, appKeypad = 2, controlH = 4 };

// Runs each row through the encoder and compares the bytes. In the expected CSI forms the modifier
// field is 1 plus the modifier bits, which the rows show as shift 1, alt 2, control 4, super 8 and
// caps lock 64: control with shift gives 1 + 4 + 1 = 6, alt with caps lock 1 + 2 + 64 = 67. A
// colon after that field brings the event type, 2 for a repeat and 3 for a release, and the
// modifier field is then written even when it is 1.
TEST(KittyKeyboardEncoder, Table) {
    // No flag set. These rows also show that some letters with modifiers use CSI u even here, such
    // as control and shift with a.
    const Flags none;
    const Flags disambiguate = Flags::disambiguate;
    // Event reports without disambiguate, so the rows can show that presses keep their legacy
    // form: up in application cursor mode stays ESC O A, and only its repeat and release become
    // CSI 1;1:2A and CSI 1;1:3A.
    const Flags eventsOnly = Flags::reportEvents;
    // 1 | 2 = 3. Even with both flags the release of enter, tab or backspace sends nothing; the
    // release of enter appears only under allKeysEvents.
    const Flags events = disambiguate | Flags::reportEvents;
    // Value 8 without disambiguate. The rows expect CSI forms from it all the same: F1 is CSI P,
    // and up is CSI A even in application cursor mode.
    const Flags allKeys = Flags::reportAllKeys;
    // 8 | 2 = 10. The release of text alone still sends nothing under this set, as there is no key
    // to report.
    const Flags allKeysEvents = Flags::reportAllKeys | Flags::reportEvents;
    // 8 | 16 = 24. The text follows in a third field as decimal code points joined by colons, and
    // an empty modifier field holds its place: the key a with text "a" gives CSI 97;;97u.
    const Flags withText = allKeys | Flags::reportText;
    // 1 | 4 = 5. Alternates go into the key field after colons, first the shifted key and then the
    // base layout key.
    const Flags alternates = disambiguate | Flags::reportAlternates;
    // 8 | 4 = 12. Keys that type text need this set to show an alternate: under disambiguate a
    // shifted letter is still sent as the text A, with no report to carry one.
    const Flags allAlternates = allKeys | Flags::reportAlternates;
    // 12 | 16 = 28, which fills all three fields at once: CSI 97:65;2;65u has the key with its
    // shifted key, the modifiers and the text.
    const Flags allAlternatesText = allAlternates | Flags::reportText;

    // The key stays a under shift, and A is present twice, as text and as shifted key. The text
    // rows report it in the third field as 65, the alternate rows in the first as 97:65.
    KittyKeyEvent shiftedA = letter('a', Mods::shift, Type::press, "A");
    shiftedA.shiftedKey = U'A';
    // With no text, only shiftedKey can supply the A that the legacy row expects; falling back to
    // the key itself would send a.
    KittyKeyEvent shiftedANoText = letter('a', Mods::shift);
    shiftedANoText.shiftedKey = U'A';
    // U+0444 is 1092, so the report is CSI 1092::97;5u. The empty place between the colons is that
    // of the missing shifted key and keeps 97 in third position.
    KittyKeyEvent cyrillic = letter(U'\u0444', Mods::control);  // ф on a layout whose base is a
    cyrillic.baseLayoutKey = U'a';
    // A base layout key equal to the key adds nothing, so the row expects CSI 97;5u without
    // colons.
    KittyKeyEvent baseIsKey = letter('a', Mods::control);
    baseIsKey.baseLayoutKey = U'a';
    // With two scalars of text the base layout key is expected to be left out, giving CSI 1092u,
    // although it is set just as in oneScalarText.
    KittyKeyEvent twoScalarText = letter(U'\u0444', {}, Type::press, "ab");
    twoScalarText.baseLayoutKey = U'a';
    // D1 84 is the UTF-8 form of U+0444, so the text is one scalar and differs from the base
    // layout key a. Here the alternate is expected: CSI 1092::97u.
    KittyKeyEvent oneScalarText = letter(U'\u0444', {}, Type::press, "\xd1\x84");
    oneScalarText.baseLayoutKey = U'a';
    // A letter that is part of a composition sends nothing, not even with every key reported,
    // where a alone would give CSI 97u.
    KittyKeyEvent composing = letter('a');
    composing.composing = true;
    // Unlike the letter, a modifier key is still reported during a composition, as CSI 57441;2u.
    KittyKeyEvent composingShift = functional(Key::leftShift, Mods::shift);
    composingShift.composing = true;

    // Rows fill these fields by position, so changing their order here changes what the table
    // means.
    struct Case {
        // Names are not unique: "letter", "escape" and "F1" return under other flags, so a failure
        // message needs the flags as well to identify its row.
        const char* name;
        Flags flags;
        // A bit set of Mode values. Being unsigned, it takes two of them joined with | without a
        // cast.
        unsigned mode;
        // Held by value, so each row has its own copy and one event, such as shiftedA, can serve
        // several rows.
        KittyKeyEvent event;
        // std::nullopt means that the event sends nothing, as for a modifier key alone in legacy
        // mode.
        std::optional<std::string> bytes;
    };
    // A hexadecimal escape takes in every hex digit that follows it, so a literal is split where
    // such a digit comes next: "\x1b" "5" is ESC and then 5, while "\x1b5" would be one value too
    // large for a char. The legacy rows fold the high function keys onto F1 to F12: F24 is F12 (24
    // - 12) with shift, and F35 is F11 (35 - 24) with control.
    const Case cases[] = {
        // ---- Legacy: no flags ----
        {"letter", none, plain, letter('x'), "x"},
        {"letter with its text", none, plain, letter('x', {}, Type::press, "x"), "x"},
        {"shifted letter types its text", none, plain, shiftedA, "A"},
        {"shifted letter without text types its shifted key", none, plain, shiftedANoText, "A"},
        {"control letter", none, plain, letter('c', Mods::control), "\x03"},
        {"control alt letter", none, plain, letter('c', Mods::control | Mods::alt), "\x1b\x03"},
        {"control bracket", none, plain, letter('[', Mods::control), "\x1b"},
        {"control 6", none, plain, letter('6', Mods::control), "\x1e"},
        {"control 1 has no C0 byte: the digit", none, plain, letter('1', Mods::control), "1"},
        {"control shift letter is reported", none, plain,
         letter('a', Mods::control | Mods::shift), "\x1b[97;6u"},
        {"super letter is reported", none, plain, letter('a', Mods::super), "\x1b[97;9u"},
        {"caps lock does not change a letter", none, plain, letter('q', Mods::capsLock), "q"},
        {"release", none, plain, letter('x', {}, Type::release), std::nullopt},
        {"repeat types again", none, plain, letter('x', {}, Type::repeatPress), "x"},
        {"tab", none, plain, functional(Key::tab), "\t"},
        {"shift tab", none, plain, functional(Key::tab, Mods::shift), "\x1b[Z"},
        {"alt escape", none, plain, functional(Key::escape, Mods::alt), "\x1b\x1b"},
        {"escape", none, plain, functional(Key::escape), "\x1b"},
        {"backspace", none, plain, functional(Key::backspace), "\x7f"},
        {"control backspace", none, plain, functional(Key::backspace, Mods::control), "\x08"},
        {"backspace as control H", none, controlH, functional(Key::backspace), "\x08"},
        {"alt backspace", none, plain, functional(Key::backspace, Mods::alt), "\x1b\x7f"},
        {"up", none, plain, functional(Key::up), "\x1b[A"},
        {"up, application cursor", none, appCursor, functional(Key::up), "\x1bOA"},
        {"shift up", none, plain, functional(Key::up, Mods::shift), "\x1b[1;2A"},
        {"shift up, application cursor", none, appCursor, functional(Key::up, Mods::shift),
         "\x1b[1;2A"},
        {"control up", none, appCursor, functional(Key::up, Mods::control), "\x1b[1;5A"},
        {"super up", none, plain, functional(Key::up, Mods::super), std::nullopt},
        {"home", none, plain, functional(Key::home), "\x1b[H"},
        {"delete", none, plain, functional(Key::deleteKey), "\x1b[3~"},
        {"shift page up", none, plain, functional(Key::pageUp, Mods::shift), "\x1b[5;2~"},
        {"F1", none, plain, functional(Key::f1), "\x1bOP"},
        {"shift F1", none, plain, functional(Key::f1, Mods::shift), "\x1b[1;2P"},
        {"alt F1", none, plain, functional(Key::f1, Mods::alt), "\x1b[1;3P"},
        {"control alt F1", none, plain, functional(Key::f1, Mods::control | Mods::alt),
         "\x1b[1;7P"},
        {"F3", none, plain, functional(Key::f3), "\x1bOR"},
        {"F5", none, plain, functional(Key::f5), "\x1b[15~"},
        {"control F5", none, plain, functional(Key::f5, Mods::control), "\x1b[15;5~"},
        {"F12", none, plain, functional(Key::f12), "\x1b[24~"},
        {"F13 is shift F1", none, plain, functional(Key::f13), "\x1b[1;2P"},
        {"F13 whatever is held", none, plain, functional(Key::f13, Mods::control | Mods::alt),
         "\x1b[1;2P"},
        {"F24 is shift F12", none, plain, functional(Key::f24), "\x1b[24;2~"},
        {"F25 is control F1", none, plain, functional(Key::f25), "\x1b[1;5P"},
        {"F35 is control F11", none, plain, functional(Key::f35), "\x1b[23;5~"},
        {"keypad 5 types its digit", none, plain, functional(Key::keypad5, {}, Type::press, "5"),
         "5"},
        {"keypad 5, application keypad", none, appKeypad,
         functional(Key::keypad5, {}, Type::press, "5"), "\x1bOu"},
        {"alt keypad 5", none, plain, functional(Key::keypad5, Mods::alt, Type::press, "5"),
         "\x1b" "5"},
        {"keypad enter", none, plain, functional(Key::keypadEnter), "\r"},
        {"keypad enter, application keypad", none, appKeypad, functional(Key::keypadEnter),
         "\x1bOM"},
        {"shift keypad enter, application keypad", none, appKeypad,
         functional(Key::keypadEnter, Mods::shift), "\r"},
        {"shift keypad digit, application keypad, types", none, appKeypad,
         functional(Key::keypad7, Mods::shift, Type::press, "7"), "7"},
        {"keypad left, application keypad", none, appKeypad, functional(Key::keypadLeft),
         "\x1bOt"},
        {"keypad page up, application keypad", none, appKeypad, functional(Key::keypadPageUp),
         "\x1bOy"},
        {"keypad left", none, plain, functional(Key::keypadLeft), "\x1b[D"},
        {"keypad left, application cursor: never SS3", none, appCursor,
         functional(Key::keypadLeft), "\x1b[D"},
        {"control keypad left, application keypad", none, appKeypad,
         functional(Key::keypadLeft, Mods::control), "\x1b[1;5D"},
        {"keypad delete", none, plain, functional(Key::keypadDelete), "\x1b[3~"},
        {"keypad begin has no legacy form", none, plain, functional(Key::keypadBegin),
         std::nullopt},
        {"modifier key alone", none, plain, functional(Key::leftShift), std::nullopt},
        {"composing", none, plain, composing, std::nullopt},
        {"text alone", none, plain, textOnly("\xc3\xa9"), "\xc3\xa9"},
        {"alt with one scalar of text is that key", none, plain, textOnly("x", Mods::alt),
         "\x1bx"},
        // ---- Disambiguate ----
        {"plain letter stays text", disambiguate, plain, letter('a', {}, Type::press, "a"), "a"},
        {"shifted letter stays text", disambiguate, plain, shiftedA, "A"},
        {"control letter", disambiguate, plain, letter('a', Mods::control), "\x1b[97;5u"},
        {"alt letter with caps lock: locks count", disambiguate, plain,
         letter('c', Mods::alt | Mods::capsLock), "\x1b[99;67u"},
        {"escape", disambiguate, plain, functional(Key::escape), "\x1b[27u"},
        {"enter stays legacy", disambiguate, plain, functional(Key::enter), "\r"},
        {"shift enter", disambiguate, plain, functional(Key::enter, Mods::shift), "\x1b[13;2u"},
        {"enter with caps lock", disambiguate, plain, functional(Key::enter, Mods::capsLock),
         "\x1b[13;65u"},
        {"up, application cursor: CSI", disambiguate, appCursor, functional(Key::up), "\x1b[A"},
        {"control up", disambiguate, plain, functional(Key::up, Mods::control), "\x1b[1;5A"},
        {"F1", disambiguate, plain, functional(Key::f1), "\x1b[P"},
        {"F3", disambiguate, plain, functional(Key::f3), "\x1b[13~"},
        {"control F1", disambiguate, plain, functional(Key::f1, Mods::control), "\x1b[1;5P"},
        {"F13", disambiguate, plain, functional(Key::f13), "\x1b[57376u"},
        {"keypad 5", disambiguate, plain, functional(Key::keypad5, {}, Type::press, "5"),
         "\x1b[57404u"},
        {"media key", disambiguate, plain, functional(Key::mediaPlayPause), "\x1b[57430u"},
        {"text alone stays text", disambiguate, plain, textOnly("\xc3\xa9"), "\xc3\xa9"},
        // ---- Event types ----
        {"up press, application cursor", eventsOnly, appCursor, functional(Key::up), "\x1bOA"},
        {"up repeat, application cursor", eventsOnly, appCursor,
         functional(Key::up, {}, Type::repeatPress), "\x1b[1;1:2A"},
        {"up release, application cursor", eventsOnly, appCursor,
         functional(Key::up, {}, Type::release), "\x1b[1;1:3A"},
        {"release of a plain text key", eventsOnly, plain,
         letter('x', {}, Type::release, "x"), std::nullopt},
        {"release of a key without text", eventsOnly, plain, letter('x', {}, Type::release),
         "\x1b[120;1:3u"},
        {"escape press", eventsOnly, plain, functional(Key::escape), "\x1b"},
        {"escape release as a functional key", eventsOnly, plain,
         functional(Key::escape, {}, Type::release), std::nullopt},
        {"escape release as the key 27", eventsOnly, plain, letter(27, {}, Type::release),
         "\x1b[27;1:3u"},
        {"repeat of a typed letter types", eventsOnly, plain,
         letter('x', {}, Type::repeatPress, "x"), "x"},
        {"control repeat", events, plain, letter('c', Mods::control, Type::repeatPress),
         "\x1b[99;5:2u"},
        {"control release", events, plain, letter('c', Mods::control, Type::release),
         "\x1b[99;5:3u"},
        {"release of an arrow", events, plain, functional(Key::left, {}, Type::release),
         "\x1b[1;1:3D"},
        {"release of F5", events, plain, functional(Key::f5, {}, Type::release),
         "\x1b[15;1:3~"},
        {"release of enter", events, plain, functional(Key::enter, {}, Type::release),
         std::nullopt},
        {"release of tab", events, plain, functional(Key::tab, {}, Type::release), std::nullopt},
        {"release of backspace", events, plain, functional(Key::backspace, {}, Type::release),
         std::nullopt},
        {"release without event reports", disambiguate, plain,
         functional(Key::left, {}, Type::release), std::nullopt},
        // ---- Every key ----
        {"letter", allKeys, plain, letter('a'), "\x1b[97u"},
        {"letter with its text", allKeys, plain, letter('x', {}, Type::press, "x"), "\x1b[120u"},
        {"enter", allKeys, plain, functional(Key::enter), "\x1b[13u"},
        {"release of enter", allKeysEvents, plain, functional(Key::enter, {}, Type::release),
         "\x1b[13;1:3u"},
        {"caps lock is reported", allKeys, plain, letter('x', Mods::capsLock), "\x1b[120;65u"},
        {"left shift", allKeys, plain, functional(Key::leftShift, Mods::shift), "\x1b[57441;2u"},
        {"modifier key", allKeys, plain, functional(Key::leftControl, Mods::control),
         "\x1b[57442;5u"},
        {"composing modifier key", allKeys, plain, composingShift, "\x1b[57441;2u"},
        {"composing letter", allKeys, plain, composing, std::nullopt},
        {"up", allKeys, appCursor, functional(Key::up), "\x1b[A"},
        {"F1", allKeys, plain, functional(Key::f1), "\x1b[P"},
        {"text", withText, plain, letter('a', {}, Type::press, "a"), "\x1b[97;;97u"},
        {"shifted text", withText, plain, letter('a', Mods::shift, Type::press, "A"),
         "\x1b[97;2;65u"},
        {"control keeps no text", withText, plain,
         letter('a', Mods::control, Type::press, "\x01"), "\x1b[97;5u"},
        {"control characters are not text", withText, plain,
         letter('a', {}, Type::press, "a\x1b\x7f\xc2\x80\xc2\x9f" "b"), "\x1b[97;;97:98u"},
        {"text alone", withText, plain, textOnly("\xc3\xa9"), "\x1b[0;;233u"},
        {"input-method text", withText, plain, textOnly("\xe6\x97\xa5\xe6\x9c\xac"),
         "\x1b[0;;26085:26412u"},
        {"text alone without reported text", allKeys, plain, textOnly("\xc3\xa9"), "\xc3\xa9"},
        {"release of text alone", allKeysEvents, plain, textOnly("a", {}, Type::release),
         std::nullopt},
        {"keypad digit", withText, plain, functional(Key::keypad5, {}, Type::press, "5"),
         "\x1b[57404;;53u"},
        // ---- Alternate keys ----
        {"shifted key", allAlternates, plain, shiftedA, "\x1b[97:65;2u"},
        {"shifted key with text", allAlternatesText, plain, shiftedA, "\x1b[97:65;2;65u"},
        {"base layout key", alternates, plain, cyrillic, "\x1b[1092::97;5u"},
        {"base layout key equal to the key", alternates, plain, baseIsKey, "\x1b[97;5u"},
        {"base layout key with text of two scalars", allAlternates, plain, twoScalarText,
         "\x1b[1092u"},
        {"base layout key with text of one other scalar", allAlternates, plain, oneScalarText,
         "\x1b[1092::97u"},
    };
    // A new encoder for each row keeps the rows independent, so they can be added, moved or
    // removed without affecting one another.
    for (const auto& c : cases) {
        // Each test picks one bit of mode, and the order of the arguments counts. For appKeypad,
        // which is 2, the masks give 0, 2 and 0, hence false, true, false.
        const KittyKeyboardEncoder encoder(c.flags, (c.mode & appCursor) != 0,
                                           (c.mode & appKeypad) != 0, (c.mode & controlH) != 0);
        const auto bytes = encoder.encode(c.event);
        // The bytes become a string for comparison, while std::nullopt stays itself, so sending
        // nothing never equals sending an empty sequence. The string is wrapped in an optional
        // because both branches of the conditional need a common type.
        const std::optional<std::string> text =
            bytes ? std::optional<std::string>(std::string(bytes->begin(), bytes->end()))
                  : std::nullopt;
        // EXPECT_EQ lets the loop go on after a mismatch, so one run lists every failing row.
        // rawValue is a std::uint8_t, which a stream would print as a character; the cast to int
        // prints 8 instead of a backspace.
        EXPECT_EQ(text, c.bytes) << c.name << " (flags " << int(c.flags.rawValue) << ")";
    }
}

}  // namespace
}  // namespace tervix
