// Keys to bytes through the view's key handling: legacy encodings, Alt as
// Meta, control characters, page keys, the keypad, AltGr, shortcuts, and the
// press, repeat and release reports of the kitty keyboard protocol.
#include <gtest/gtest.h>

#include <set>

#include "tervix/view/input/key_bindings.h"
#include "tervix/view/input/key_input.h"
#include "tervix/view/input/text_input_client.h"
#include "tervix/view/tests/input_key_events.h"
#include "tervix/view/tests/input_test_host.h"

namespace tervix::view {
namespace {

using namespace testing;
using Key = KittyFunctionalKey;

// Drives key handling against a terminal and compares the byte strings it sends. The fixture joins
// a host that records sends, a recorder of view actions, the key input and the text input client,
// declared in that order because the later ones take references to the earlier. Pressing or
// releasing a key clears the host's record first, so the result is what that one event sent. Tests
// set modes by feeding escape sequences to the host, as a program would. Each string in a Sends
// list is one send, so the tests also fix how the bytes are split.
struct KeyboardFixture {
    TestInputHost host;
    RecordingKeyActions actions;
    KeyInput keys{host, actions};
    TextInputClient text{host, keys};

    // The two refer to each other: the client takes the keys in its constructor, so the keys can
    // be told of the client only once both exist.
    KeyboardFixture() { keys.setTextInputClient(&text); }

    std::vector<std::string> press(const KeyPress& p) {
        host.inputs.clear();
        keys.keyDown(p);
        return host.inputs;
    }
    std::vector<std::string> release(const KeyPress& p) {
        host.inputs.clear();
        keys.keyUp(p);
        return host.inputs;
    }
};

KeyPress withRepeat(KeyPress p) {
    p.isRepeat = true;
    return p;
}

KeyPress keypad(Key key, std::string text) {
    KeyPress p = functionalKey(key, plain, std::move(text));
    p.modifiers.keypad = true;
    return p;
}

// Describes AltGr as a level three shift and not as Alt. The held modifiers stay clear and only
// the typed text differs from the base key, so the text must go out with no escape byte before it.
KeyPress altGr(char base, std::string typed) {
    KeyPress p = letterKey(base);
    p.characters = std::move(typed);
    p.levelThree = true;
    return p;
}

using Sends = std::vector<std::string>;

TEST(KeyInput, LegacyEncodings) {
    struct Case {
        const char* name;
        const char* modes;  // fed first
        KeyPress press;
        Sends sends;
    };
    // The modifier number in the CSI forms is 1, plus 1 for Shift, 2 for Alt and 4 for Control, so
    // Ctrl+Left carries 5 and Alt+Left 3. Alt on a text key has no such number and sends ESC as a
    // send of its own. Ctrl+Space needs the counted string constructor, since a literal would end
    // at the NUL and come out empty.
    const Case cases[] = {
        {"ctrl space", "", charKey(' ', ' ', ctrl), {std::string(1, '\0')}},
        {"ctrl a", "", letterKey('a', ctrl), {"\x01"}},
        {"ctrl [", "", charKey('[', '{', ctrl), {"\x1b"}},
        {"ctrl 6", "", charKey('6', '^', ctrl), {"\x1e"}},
        {"ctrl ^", "", charKey('6', '^', ctrlShift), {"\x1e"}},
        {"ctrl left", "", functionalKey(Key::left, ctrl), {"\x1b[1;5D"}},
        {"alt x is meta", "", letterKey('x', alt), {"\x1b", "x"}},
        {"alt left", "", functionalKey(Key::left, alt), {"\x1b[1;3D"}},
        {"alt enter", "", editingKey(Key::enter, '\r', alt), {"\x1b", "\r"}},
        {"letter", "", letterKey('q'), {"q"}},
        {"letter repeat", "", withRepeat(letterKey('q')), {"q"}},
        {"shift letter", "", letterKey('q', shift), {"Q"}},
        {"enter", "", editingKey(Key::enter, '\r'), {"\r"}},
        {"backspace", "", editingKey(Key::backspace, 0x7f), {"\x7f"}},
        {"tab", "", editingKey(Key::tab, '\t'), {"\t"}},
        {"shift tab", "", editingKey(Key::tab, '\t', shift), {"\x1b[Z"}},
        {"escape", "", editingKey(Key::escape, 0x1b), {"\x1b"}},
        {"up", "", functionalKey(Key::up), {"\x1b[A"}},
        {"up, application cursor", "\x1b[?1h", functionalKey(Key::up), {"\x1bOA"}},
        {"shift up", "", functionalKey(Key::up, shift), {"\x1b[1;2A"}},
        {"home", "", functionalKey(Key::home), {"\x1b[H"}},
        {"delete", "", functionalKey(Key::deleteKey), {"\x1b[3~"}},
        {"F1", "", functionalKey(Key::f1), {"\x1bOP"}},
        {"F5", "", functionalKey(Key::f5), {"\x1b[15~"}},
        {"ctrl F5", "", functionalKey(Key::f5, ctrl), {"\x1b[15;5~"}},
        {"shift page up", "", functionalKey(Key::pageUp, shift), {"\x1b[5;2~"}},
        {"page up, application cursor", "\x1b[?1h", functionalKey(Key::pageUp), {"\x1b[5~"}},
        {"keypad 1", "", keypad(Key::keypad1, "1"), {"1"}},
        {"keypad 1, application keypad", "\x1b=", keypad(Key::keypad1, "1"), {"\x1bOq"}},
        {"keypad enter, application keypad", "\x1b=", keypad(Key::keypadEnter, "\r"), {"\x1bOM"}},
        {"keypad plus", "", keypad(Key::keypadAdd, "+"), {"+"}},
        {"altgr q types @", "", altGr('q', "@"), {"@"}},
    };
    for (const Case& c : cases) {
        // Each case gets its own fixture, because a mode fed for one case would stay on for the
        // next.
        KeyboardFixture f;
        f.host.feed(c.modes);
        EXPECT_EQ(f.press(c.press), c.sends) << c.name;
        // This catches a page key that was taken for scrolling: with Shift, or in application
        // cursor mode, it belongs to the program.
        EXPECT_EQ(f.actions.pageUps + f.actions.pageDowns, 0) << c.name;
    }
}

// Every functional key with every combination of Shift, Alt, Control (and
// Super where the program asked for key reports), without flags and under
// two kitty flag sets, against xterm's forms written out independently.
TEST(KeyInput, FunctionalKeysByModifiersAndFlags) {
    struct Form {
        Key key;
        int number;
        char final;
    };
    const Form forms[] = {
        {Key::up, 1, 'A'},       {Key::down, 1, 'B'},      {Key::right, 1, 'C'},
        {Key::left, 1, 'D'},     {Key::home, 1, 'H'},      {Key::end, 1, 'F'},
        {Key::insert, 2, '~'},   {Key::deleteKey, 3, '~'}, {Key::pageUp, 5, '~'},
        {Key::pageDown, 6, '~'}, {Key::f1, 1, 'P'},        {Key::f2, 1, 'Q'},
        {Key::f3, 13, '~'},      {Key::f4, 1, 'S'},        {Key::f5, 15, '~'},
        {Key::f6, 17, '~'},      {Key::f7, 18, '~'},       {Key::f8, 19, '~'},
        {Key::f9, 20, '~'},      {Key::f10, 21, '~'},      {Key::f11, 23, '~'},
        {Key::f12, 24, '~'},
    };
    struct FlagSet {
        const char* name;
        const char* sequence;
        bool kitty;
    };
    const FlagSet flagSets[] = {{"legacy", "", false},
                                {"disambiguate", "\x1b[>1u", true},
                                {"report events", "\x1b[>3u", true}};
    int checked = 0;
    for (const FlagSet& flags : flagSets) {
        for (const Form& form : forms) {
            for (int bits = 0; bits < (flags.kitty ? 16 : 8); ++bits) {
                Mods mods;
                // The bits stand in the protocol's own order, Shift 1, Alt 2, Control 4, Super 8,
                // so that bits + 1 is the modifier number: Shift with Control is 5 here and 6 in
                // the sequence.
                mods.shift = bits & 1;
                mods.alt = bits & 2;
                mods.control = bits & 4;
                mods.super = bits & 8;
                const bool page = form.key == Key::pageUp || form.key == Key::pageDown;
                // Plain page keys scroll the view in legacy mode.
                if (!flags.kitty && page && bits == 0) continue;
                // Legacy F3 is SS3 R like F1, F2 and F4; reports use CSI 13 ~.
                const bool legacyF3 = !flags.kitty && form.key == Key::f3;
                const int number = legacyF3 ? 1 : form.number;
                const char final = legacyF3 ? 'R' : form.final;
                std::string expected;
                // A form that ends in a letter drops its number when no modifier is held, so Up is
                // ESC [ A. The tilde forms keep it, since the number is all that tells Delete, 3,
                // from Insert, 2.
                if (bits == 0 && final != '~') {
                    // SS3 only for the legacy F1 to F4: reports are CSI.
                    const bool ss3 = !flags.kitty && final >= 'P' && final <= 'S';
                    expected = std::string("\x1b") + (ss3 ? 'O' : '[') + final;
                } else if (bits == 0) {
                    expected = "\x1b[" + std::to_string(number) + "~";
                } else {
                    // With a modifier even the number 1 is written, because the modifier must be
                    // the second parameter: Ctrl+Up is ESC [ 1 ; 5 A. For the same reason a
                    // modified F1 uses CSI and not SS3.
                    expected = "\x1b[" + std::to_string(number) + ";" +
                               std::to_string(bits + 1) + final;
                }
                KeyboardFixture f;
                f.host.feed(flags.sequence);
                EXPECT_EQ(f.press(functionalKey(form.key, mods)), Sends{expected})
                    << flags.name << " key " << static_cast<int>(form.key) << " bits " << bits;
                ++checked;
            }
        }
    }
    // The legacy set gives 22 * 8 = 176 cases less the two plain page keys, and the kitty sets add
    // 2 * 22 * 16 = 704, 878 in all. A skip or loop bound that drops cases by mistake fails here.
    EXPECT_EQ(checked, 22 * 8 - 2 + 2 * 22 * 16);
}

TEST(KeyInput, AltIsNotMetaWhenSwitchedOff) {
    KeyboardFixture f;
    f.keys.optionAsMetaKey = false;
    // Alt must vanish from the sequence altogether: with the option on, this key would carry the
    // modifier number 3, as ESC [ 15 ; 3 ~.
    EXPECT_EQ(f.press(functionalKey(Key::f5, alt)), Sends{"\x1b[15~"});
    KeyPress composed = letterKey('e', alt);
    composed.characters = "\xc3\xa9";  // what the layout types with Alt
    // The composed character goes out as a single send, with no escape byte before it.
    EXPECT_EQ(f.press(composed), Sends{"\xc3\xa9"});
    // Only Alt loses its meaning with the option off; Control still gives its modifier number.
    EXPECT_EQ(f.press(functionalKey(Key::right, ctrl)), Sends{"\x1b[1;5C"});
}

TEST(KeyInput, PageKeysScrollOnlyWithoutModifiersAndApplicationCursor) {
    KeyboardFixture f;
    EXPECT_EQ(f.press(functionalKey(Key::pageUp)), Sends{});
    EXPECT_EQ(f.press(functionalKey(Key::pageDown)), Sends{});
    EXPECT_EQ(f.actions.pageUps, 1);
    EXPECT_EQ(f.actions.pageDowns, 1);
    f.host.feed("\x1b[?1h");
    // In application cursor mode the program gets the key, and the count below must stay at 1 so
    // that the view does not scroll as well.
    EXPECT_EQ(f.press(functionalKey(Key::pageDown)), Sends{"\x1b[6~"});
    EXPECT_EQ(f.actions.pageDowns, 1);
}

TEST(KeyInput, BackspaceCanSendControlH) {
    KeyboardFixture f;
    f.keys.backspaceSendsControlH = true;
    EXPECT_EQ(f.press(editingKey(Key::backspace, 0x7f)), Sends{"\x08"});
    f.host.inputs.clear();
    // The delete command arrives by another way than the key press above and must follow the same
    // setting.
    f.keys.doCommand(TextCommand::deleteBackward);
    EXPECT_EQ(f.host.inputs, Sends{"\x08"});
}

TEST(KeyInput, ShortcutsComeBeforeTheProgramAndPlainControlReachesIt) {
    KeyboardFixture f;
    EXPECT_EQ(f.press(letterKey('c', ctrlShift)), Sends{});
    EXPECT_EQ(f.press(letterKey('c', ctrl)), Sends{"\x03"});
    // Two presses leave one action, which shows that plain Ctrl+C was never offered to the view.
    ASSERT_EQ(f.actions.performed, std::vector{ViewAction::copy});

    Mods ctrlShiftAlt = ctrlShift;
    ctrlShiftAlt.alt = true;
    // The option starts on, and the recorder does nothing but note actions, so the change to false
    // after the chord shows that key handling flips the option itself.
    EXPECT_TRUE(f.keys.optionAsMetaKey);
    EXPECT_EQ(f.press(letterKey('o', ctrlShiftAlt)), Sends{});
    EXPECT_FALSE(f.keys.optionAsMetaKey);

    // On a Cyrillic layout the shortcut follows the key's US place.
    KeyPress cyrillic = letterKey('c', ctrlShift);
    cyrillic.charactersWithoutModifiers = "\xd1\x81";  // с
    // The layout's own character no longer says c, so the binding can be found only through this
    // key.
    cyrillic.baseLayoutKey = U'c';
    f.actions.takeActions = true;
    f.press(cyrillic);
    EXPECT_EQ(f.actions.performed.back(), ViewAction::copy);
}

// A chord the view or the application binds is theirs even when nothing
// takes it now (Copy with nothing selected, a command the application cannot
// run, a window that missed the key): the legacy encodings would send it as
// the key without its Shift (Ctrl+Shift+C as Ctrl+C, an interrupt), so it is
// sent as nothing; a kitty-mode program is told the chord as pressed. Chords
// nobody binds go on as before.
TEST(KeyInput, ABoundShortcutNeverReachesTheProgramAsAnotherKey) {
    struct Case {
        const char* name;
        KeyPress press;
        // One answer serves both the view and the application, whichever of them owns the chord in
        // the case.
        bool taken;
        Sends legacy;
        Sends kitty;
        std::vector<std::string> shortcuts;  // what the application ran
    };
    Mods ctrlShiftAlt = ctrlShift;
    ctrlShiftAlt.alt = true;
    // In the kitty reports 99, 112 and 120 are the codes of c, p and x, with 6 for Ctrl+Shift (1 +
    // 1 + 4) and 5 for Control alone. A taken chord sends nothing in either mode, while a declined
    // one is silent only in legacy mode. The unbound chord shows the loss of Shift: it goes out as
    // 0x18, the same as Ctrl+X.
    const Case cases[] = {
        {"view's copy, taken", letterKey('c', ctrlShift), true, {}, {}, {}},
        {"view's copy, nothing selected", letterKey('c', ctrlShift), false, {}, {"\x1b[99;6u"}, {}},
        {"application's palette, taken", letterKey('p', ctrlShift), true, {}, {}, {"p"}},
        {"application's palette, not run", letterKey('p', ctrlShift), false, {}, {"\x1b[112;6u"}, {"p"}},
        {"application's split, taken", letterKey('d', ctrlShiftAlt), true, {}, {}, {"d"}},
        {"unbound chord", letterKey('x', ctrlShift), true, {"\x18"}, {"\x1b[120;6u"}, {}},
        {"plain ctrl of a bound chord", letterKey('p', ctrl), true, {"\x10"}, {"\x1b[112;5u"}, {}},
    };
    for (const bool kitty : {false, true}) {
        for (const Case& c : cases) {
            KeyboardFixture f;
            if (kitty) f.host.feed("\x1b[>1u");
            std::vector<std::string> ran;
            // Claiming a chord is separate from running it, so key handling can tell a bound chord
            // that was declined from one nobody binds. Here p is claimed with or without Alt,
            // while d needs Alt too.
            f.keys.applicationShortcuts.binds = [](const KeyPress& p) {
                // An empty text becomes 0, which matches neither letter, and avoids reading a
                // first character that is not there.
                const char32_t key = p.charactersWithoutModifiers.empty() ? 0 : p.charactersWithoutModifiers[0];
                return p.modifiers.control && p.modifiers.shift && (key == U'p' || (key == U'd' && p.modifiers.alt));
            };
            f.keys.applicationShortcuts.perform = [&](const KeyPress& p) {
                // The call is noted before the answer, so a command the application could not run
                // still counts as offered.
                ran.push_back(p.charactersWithoutModifiers);
                return c.taken;
            };
            f.actions.takeActions = c.taken;
            EXPECT_EQ(f.press(c.press), kitty ? c.kitty : c.legacy) << c.name << (kitty ? ", kitty" : "");
            // The list must stay empty for the view's own chord and for the unbound ones: the
            // application is asked to run only what it claimed.
            EXPECT_EQ(ran, c.shortcuts) << c.name;
        }
    }
}

TEST(KeyBindings, OneTableWithoutCollisionsAndPlainControlFree) {
    std::set<std::tuple<char32_t, bool, bool, bool, bool>> seen;
    std::set<ViewAction> actions;
    for (const KeyBinding& b : viewKeyBindings()) {
        // The modifiers are part of the key, so Ctrl+Shift+O and Ctrl+Shift+Alt+O count as two
        // chords and may both be bound.
        const auto key = std::tuple(b.chord.key, b.chord.control, b.chord.shift, b.chord.alt,
                                    b.chord.super);
        // A set's insert reports false when the element is already there, which is how a repeated
        // chord shows up.
        EXPECT_TRUE(seen.insert(key).second) << "two bindings on one chord: " << b.name;
        EXPECT_TRUE(actions.insert(b.action).second) << "an action bound twice: " << b.name;
        EXPECT_TRUE(b.chord.control && b.chord.shift) << b.name << " must use Ctrl+Shift";
    }
}

TEST(KeyInput, KittyPressRepeatAndRelease) {
    KeyboardFixture f;
    f.host.feed("\x1b[>10u");  // report events and all keys
    const KeyPress a = letterKey('a');
    // With all keys reported even a plain letter becomes its code, 97 for a. A press leaves out
    // the event type, while a repeat adds 2 and a release 3. The type hangs on the modifier field,
    // so that field is then written as 1 although nothing is held.
    EXPECT_EQ(f.press(a), Sends{"\x1b[97u"});
    EXPECT_EQ(f.press(withRepeat(a)), Sends{"\x1b[97;1:2u"});
    EXPECT_EQ(f.release(a), Sends{"\x1b[97;1:3u"});
    EXPECT_EQ(f.release(a), Sends{}) << "one release per press";

    EXPECT_EQ(f.press(functionalKey(Key::left, ctrl)), Sends{"\x1b[1;5D"});
    // An arrow keeps its letter form in a release, with the event type after the modifier: 5 for
    // Control, 3 for release.
    EXPECT_EQ(f.release(functionalKey(Key::left, ctrl)), Sends{"\x1b[1;5:3D"});

    // The modifiers passed are those held after the change, so Shift going down reports 2 and
    // Shift going up reports 1.
    ModifierChange shiftDown{Key::leftShift, true, shift.held()};
    ModifierChange shiftUp{Key::leftShift, false, plain.held()};
    f.host.inputs.clear();
    f.keys.modifiersChanged(shiftDown);
    f.keys.modifiersChanged(shiftUp);
    // The inner parentheses keep the commas within the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(f.host.inputs, (Sends{"\x1b[57441;2u", "\x1b[57441;1:3u"}));
}

TEST(KeyInput, KittyReleasesOfEditingKeysNeedAllKeys) {
    KeyboardFixture f;
    const KeyPress a = letterKey('a');
    // This press goes out as plain text, so a release report after the mode change would tell the
    // program of a key it never saw go down.
    f.press(a);  // before the program asks for reports
    f.host.feed("\x1b[>3u");  // disambiguate and report events
    EXPECT_EQ(f.release(a), Sends{}) << "its press was never reported";

    const KeyPress enter = editingKey(Key::enter, '\r');
    // Without the all keys flag Enter still sends its plain byte. That byte is no press report, so
    // the release stays silent although event reports are on.
    EXPECT_EQ(f.press(enter), Sends{"\r"});
    EXPECT_EQ(f.release(enter), Sends{});

    // Escape and Ctrl+C do get reports under the disambiguate flag, since their legacy bytes can
    // be mistaken: 0x1b also begins each escape sequence.
    EXPECT_EQ(f.press(editingKey(Key::escape, 0x1b)), Sends{"\x1b[27u"});
    EXPECT_EQ(f.press(letterKey('c', ctrl)), Sends{"\x1b[99;5u"});

    // Modifier keys alone are reported only with all keys.
    f.host.inputs.clear();
    f.keys.modifiersChanged(ModifierChange{Key::leftShift, true, shift.held()});
    EXPECT_EQ(f.host.inputs, Sends{});
}

TEST(KeyInput, ControlModifierDrivesLinkMode) {
    KeyboardFixture f;
    f.keys.modifiersChanged(ModifierChange{Key::leftControl, true, ctrl.held()});
    f.keys.modifiersChanged(ModifierChange{Key::leftShift, true, ctrlShift.held()});
    f.keys.modifiersChanged(ModifierChange{Key::leftControl, false, shift.held()});
    // Three changes give two calls: Shift going down while Control stays held does not alter the
    // link modifier and must not be announced again.
    EXPECT_EQ(f.actions.linkModifier, (std::vector<bool>{true, false}));
}

TEST(KeyInput, ArrowKeysSwapOnRightToLeftRows) {
    KeyboardFixture f;
    f.host.feed("\x1b[?1243h");  // arrow swap on right-to-left rows
    f.host.feed("\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d");  // a Hebrew word
    f.host.inputs.clear();
    f.keys.sendKeyLeft();
    // The cursor is on a right-to-left row, so the Left key sends what Right sends elsewhere.
    EXPECT_EQ(f.host.inputs, Sends{"\x1b[C"});

    // The terminal mode is still on and the row is the same, so the host's policy alone brings
    // back the usual sequence.
    f.host.policy = BidiHostPolicy::legacyLeftToRight;
    f.host.inputs.clear();
    f.keys.sendKeyLeft();
    EXPECT_EQ(f.host.inputs, Sends{"\x1b[D"});
}

}  // namespace
}  // namespace tervix::view
