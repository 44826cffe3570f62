// Mirrors the decision order of a macOS terminal view's keyDown, with the
// text system's interpretKeyEvents replaced by an explicit mapping from keys
// to text commands and inserted text.
#include "tervix/view/input/key_input.h"

#include <cstdio>
#include <unicode/uchar.h>

#include "tervix/core/keyboard/kitty_keyboard_encoder.h"
#include "tervix/core/terminal/selection_service.h"
#include "tervix/core/terminal/terminal.h"
#include "tervix/core/unicode/text_encoding.h"
#include "tervix/view/input/bidi_row_lookup.h"
#include "tervix/view/input/escape_sequences.h"
#include "tervix/view/input/text_input_client.h"
#include "tervix/view/input/input_text.h"

namespace tervix::view {
namespace {

using Key = KittyFunctionalKey;
using Type = KittyKeyboardEventType;
using Flags = KittyKeyboardFlags;

std::optional<std::u32string> scalarsOf(std::string_view text) { return utf8Scalars(text); }

// None for empty text, invalid UTF-8 or more than one scalar. The count is of scalars, not bytes:
// a precomposed é passes although it takes two bytes.
std::optional<char32_t> onlyScalar(std::string_view text) {
    const auto scalars = scalarsOf(text);
    if (!scalars || scalars->size() != 1) return std::nullopt;
    return scalars->front();
}

// The kitty key a text command stands for.
std::optional<Key> functionalKeyOf(TextCommand command) {
    // The page commands are left out because doCommand picks their key itself, after checking
    // whether the view should scroll instead.
    switch (command) {
        case TextCommand::insertNewline: return Key::enter;
        case TextCommand::cancelOperation: return Key::escape;
        case TextCommand::deleteBackward: return Key::backspace;
        case TextCommand::moveUp: return Key::up;
        case TextCommand::moveDown: return Key::down;
        case TextCommand::moveLeft: return Key::left;
        case TextCommand::moveRight: return Key::right;
        // Both become Tab; doCommand adds Shift for the backtab so that the two stay distinct.
        case TextCommand::insertTab:
        case TextCommand::insertBacktab: return Key::tab;
        case TextCommand::moveToBeginningOfLine:
        case TextCommand::scrollToBeginningOfDocument: return Key::home;
        case TextCommand::moveToEndOfLine:
        case TextCommand::scrollToEndOfDocument: return Key::end;
        case TextCommand::deleteForward: return Key::deleteKey;
        default: return std::nullopt;
    }
}

// The command a key stands for when the text system would interpret it.
std::optional<TextCommand> commandForKey(Key key, const KeyModifiers& mods) {
    switch (key) {
        case Key::enter:
        case Key::keypadEnter: return TextCommand::insertNewline;
        case Key::escape: return TextCommand::cancelOperation;
        case Key::backspace: return TextCommand::deleteBackward;
        case Key::tab: return mods.shift ? TextCommand::insertBacktab : TextCommand::insertTab;
        case Key::up: return TextCommand::moveUp;
        case Key::down: return TextCommand::moveDown;
        case Key::left: return TextCommand::moveLeft;
        case Key::right: return TextCommand::moveRight;
        case Key::home: return TextCommand::moveToBeginningOfLine;
        case Key::end: return TextCommand::moveToEndOfLine;
        case Key::pageUp: return TextCommand::scrollPageUp;
        case Key::pageDown:
            // Shift matters here but not for Page Up, which gives scrollPageUp either way.
            return mods.shift ? TextCommand::pageDownAndModifySelection
                              : TextCommand::scrollPageDown;
        case Key::deleteKey: return TextCommand::deleteForward;
        // Function keys, Insert and the keypad's text keys have no command; interpret then drops
        // the key or types its characters.
        default: return std::nullopt;
    }
}

// These keys are encoded through their character, or go on to interpret as commands, instead of
// being sent at once as functional keys. Keypad Enter is not among them.
bool isEditingKey(Key key) {
    return key == Key::enter || key == Key::escape || key == Key::backspace || key == Key::tab;
}

// Relies on the enumerators from keypad0 to keypadAdd having consecutive codes; the equal and
// separator keys are tested apart.
bool isKeypadTextKey(Key key) {
    const auto code = static_cast<std::uint32_t>(key);
    return (code >= static_cast<std::uint32_t>(Key::keypad0) &&
            code <= static_cast<std::uint32_t>(Key::keypadAdd)) ||
           key == Key::keypadEqual || key == Key::keypadSeparator;
}

}  // namespace

std::string_view textCommandName(TextCommand command) {
    switch (command) {
        case TextCommand::insertNewline: return "insertNewline:";
        case TextCommand::cancelOperation: return "cancelOperation:";
        case TextCommand::deleteBackward: return "deleteBackward:";
        case TextCommand::moveUp: return "moveUp:";
        case TextCommand::moveDown: return "moveDown:";
        case TextCommand::moveLeft: return "moveLeft:";
        case TextCommand::moveRight: return "moveRight:";
        case TextCommand::insertTab: return "insertTab:";
        case TextCommand::insertBacktab: return "insertBacktab:";
        case TextCommand::moveToBeginningOfLine: return "moveToBeginningOfLine:";
        case TextCommand::scrollToBeginningOfDocument: return "scrollToBeginningOfDocument:";
        case TextCommand::moveToEndOfLine: return "moveToEndOfLine:";
        case TextCommand::scrollToEndOfDocument: return "scrollToEndOfDocument:";
        case TextCommand::scrollPageUp: return "scrollPageUp:";
        case TextCommand::pageUp: return "pageUp:";
        case TextCommand::scrollPageDown: return "scrollPageDown:";
        case TextCommand::pageDown: return "pageDown:";
        case TextCommand::pageDownAndModifySelection: return "pageDownAndModifySelection:";
        case TextCommand::moveToLeftEndOfLine: return "moveToLeftEndOfLine:";
        case TextCommand::moveToRightEndOfLine: return "moveToRightEndOfLine:";
        case TextCommand::deleteForward: return "deleteForward:";
    }
    // Reached only for a value outside the enumerators. The switch has no default, so a compiler
    // can warn when a new command lacks a name.
    return "";
}

// The host is an interface held by reference, so it must outlive this object.
KeyInput::KeyInput(InputViewHost& host, KeyInputActions& actions)
    : host_(host), actions_(actions) {}

// Takes the terminal lock for this one read. The result is a snapshot: the program may change its
// flags as soon as the lock is released.
KittyKeyboardFlags KeyInput::keyboardEnhancementFlags() {
    Terminal& terminal = host_.terminal();
    return terminal.terminalLock().withLock([&] { return terminal.keyboardEnhancementFlags(); });
}

bool KeyInput::applicationCursor() {
    Terminal& terminal = host_.terminal();
    return terminal.terminalLock().withLock(
        [&] { return terminal.modes().applicationCursor(); });
}

KittyKeyboardModifiers KeyInput::kittyModifiers(const KeyModifiers& m) const {
    using M = KittyKeyboardModifiers;
    M out;
    if (m.shift) out = out | M::shift;
    if (m.control) out = out | M::control;
    // Alt counts as a modifier only while it acts as Meta; otherwise it belongs to the layout for
    // typing characters, and the program is not told of it.
    if (m.alt && optionAsMetaKey) out = out | M::alt;
    if (m.super) out = out | M::super;
    if (m.capsLock) out = out | M::capsLock;
    return out;
}

KittyKeyEvent KeyInput::functionalEvent(Key key, KittyKeyboardModifiers modifiers, Type type,
                                        std::optional<std::string> text) const {
    KittyKeyEvent event;
    event.key = KittyKey::functional(key);
    event.modifiers = modifiers;
    event.eventType = type;
    event.text = std::move(text);
    event.composing = kittyIsComposing;
    return event;
}

// Builds the event for a key known by its character. The key is the lower-cased base character,
// with the shifted character and the US-layout key beside it where they add something. None when
// the press has no usable character, and callers then try another route.
std::optional<KittyKeyEvent> KeyInput::kittyTextEvent(const KeyPress& press, Type type,
                                                      std::optional<std::string> text) const {
    const KeyModifiers& m = press.modifiers;
    // Ctrl+Space is singled out so that its key is a plain space and, even with Shift held, it
    // carries no shifted key.
    const bool controlSpace = m.control && press.charactersWithoutModifiers == " ";
    std::optional<char32_t> base;
    if (controlSpace) {
        base = U' ';
    } else if (m.control) {
        // With Control held, the character without any modifiers names the key; the other string
        // is a fallback for when that one is empty or invalid.
        base = firstScalar(press.charactersWithoutModifiers);
        if (!base) base = firstScalar(press.charactersIgnoringModifiers);
    } else {
        base = firstScalar(press.charactersIgnoringModifiers);
    }
    if (!base) return std::nullopt;
    // Events name the unshifted key: a base of 'A' is reported as 'a', and the capital travels in
    // shiftedKey.
    const auto lower = static_cast<char32_t>(u_tolower(static_cast<UChar32>(*base)));

    KittyKeyEvent event;
    event.key = KittyKey::unicode(lower);
    if (m.shift && !controlSpace) {
        std::optional<char32_t> shifted;
        if (m.control) shifted = firstScalar(press.charactersIgnoringModifiers);
        // Without Control the typed text itself holds the shifted character, so Shift+A gives 'A'.
        if (!shifted) shifted = firstScalar(press.characters);
        event.shiftedKey = shifted;
    }
    // The US-layout key is added only when it differs. On a Cyrillic layout the key typing U+0441
    // also carries 'c'; on a US layout it would repeat the key.
    if (press.baseLayoutKey && *press.baseLayoutKey != lower)
        event.baseLayoutKey = press.baseLayoutKey;
    event.modifiers = kittyModifiers(m);
    event.eventType = type;
    event.text = std::move(text);
    event.composing = kittyIsComposing;
    return event;
}

std::optional<std::string> KeyInput::kittyTextForFunctionalKey(Key key,
                                                               const KeyPress& press) const {
    // Only keypad digits and operators carry text; arrows, function keys and the like are
    // described by their key alone.
    if (!isKeypadTextKey(key)) return std::nullopt;
    const std::string& text =
        press.characters.empty() ? press.charactersIgnoringModifiers : press.characters;
    if (text.empty()) return std::nullopt;
    return text;
}

// Encodes one event and sends it. False means the encoder had no bytes for it and nothing was
// sent, so the caller can fall back to another encoding.
bool KeyInput::sendKittyEvent(const KittyKeyEvent& event) {
    Terminal& terminal = host_.terminal();
    // Flags and modes are read under one hold of the lock, so the bytes and the returned flags
    // describe the same state. Sending waits until the lock is released, as sendInput must not be
    // called with it held.
    const auto [flags, bytes] = terminal.terminalLock().withLock([&] {
        const KittyKeyboardEncoder encoder(terminal.keyboardEnhancementFlags(),
                                           terminal.modes().applicationCursor(),
                                           terminal.modes().applicationKeypad(),
                                           backspaceSendsControlH);
        return std::pair(terminal.keyboardEnhancementFlags(), encoder.encode(event));
    });
    if (!bytes) return false;
    send(*bytes);
    // Remembers the physical key whose press the program was told of, so that keyUp reports a
    // release for it. Releases are excluded, or keyUp would put back the entry it has just
    // removed.
    if (flags.contains(Flags::reportEvents) && event.eventType != Type::release &&
        kittyKeyDownCode_ && event.key.kind() != KittyKey::Case::none)
        kittyKeysWithReportedPress_.insert(*kittyKeyDownCode_);
    return true;
}

bool KeyInput::sendKittyFunctionalKey(Key key, KittyKeyboardModifiers modifiers, Type type) {
    if (!sendKittyEvent(functionalEvent(key, modifiers, type, std::nullopt))) return false;
    const bool reportEvents = keyboardEnhancementFlags().contains(Flags::reportEvents);
    // The command may stem from a key that kittyBranch left pending, so that key is marked as
    // reported by its own code, whether or not a keyDown is running.
    if (type != Type::release && reportEvents && pendingKittyKeyEvent)
        kittyKeysWithReportedPress_.insert(pendingKittyKeyEvent->press.keyCode);
    // A key pressed during composition has no pending event; its code was stored apart so that its
    // release can be matched too.
    if (kittyComposingKeyCode && reportEvents)
        kittyKeysWithReportedPress_.insert(*kittyComposingKeyCode);
    return true;
}

// Tries each owner of the key in turn: shortcuts, then direct reporting of Super or granted chords
// in kitty mode, then the kitty or legacy branch. Whatever a branch does not finish goes to
// interpret.
void KeyInput::keyDown(const KeyPress& press) {
    kittyComposingKeyCode.reset();
    // A fresh press drops a mark left by an earlier one. A repeat keeps it, since the first press
    // was reported and its release is still due.
    if (!press.isRepeat) kittyKeysWithReportedPress_.erase(press.keyCode);
    const Flags flags = keyboardEnhancementFlags();

    // Shortcuts, the view's and then the application's, come before the
    // program, unless a kitty-mode program was granted them. One that is not
    // taken now stays a shortcut: the legacy encodings would send the chord
    // as its key without Shift (Ctrl+Shift+C as Ctrl+C, an interrupt), so it
    // sends nothing, as a menu key that no menu took; a kitty-mode program
    // is told the chord as pressed.
    const auto action = viewActionFor(press);
    // The view's table is asked first; the application's binds callback runs only when the table
    // has no match, and may be unset.
    const bool shortcut =
        action || (applicationShortcuts.binds && applicationShortcuts.binds(press));
    bool chordToTerminal = false;
    if (shortcut) {
        // A grant needs both a kitty mode and the callback's consent; without a callback no
        // shortcut is granted.
        chordToTerminal = !flags.isEmpty() && shouldSendCommandKeyToTerminal &&
                          shouldSendCommandKeyToTerminal(press);
        if (!chordToTerminal) {
            // Handled here because the setting lives in this object; performViewAction is not
            // called for it.
            if (action == ViewAction::toggleOptionAsMeta) {
                pendingKittyKeyEvent.reset();
                optionAsMetaKey = !optionAsMetaKey;
                return;
            }
            // An unset perform callback counts as not taken.
            const bool taken = action ? actions_.performViewAction(*action)
                                      : applicationShortcuts.perform &&
                                            applicationShortcuts.perform(press);
            if (taken || flags.isEmpty()) return;
            chordToTerminal = true;
        }
    }

    // The previous code is put back by Restore on every way out, early returns included, so a
    // nested keyDown does not lose the outer key and no code lingers after the call.
    const auto saved = kittyKeyDownCode_;
    kittyKeyDownCode_ = press.keyCode;
    struct Restore {
        KeyInput& self;
        std::optional<std::uint32_t> value;
        ~Restore() { self.kittyKeyDownCode_ = value; }
    } restore{*this, saved};

    Terminal& terminal = host_.terminal();
    SelectionService& selection = host_.selection();
    // Typing ends the selection. A shortcut that was taken has already returned, so Copy does not
    // clear what it copies.
    terminal.terminalLock().withLock([&] { selection.setActive(false); });

    Outcome outcome;
    if (!flags.isEmpty()) {
        // Super and granted chords are encoded at once, without text. If the encoder yields
        // nothing, the press goes on to kittyBranch like any other.
        if (press.modifiers.super || chordToTerminal) {
            const Type type = press.isRepeat ? Type::repeatPress : Type::press;
            const auto key = press.functionalKey;
            // Enter, Escape, Backspace and Tab go by their character, as text keys do; other
            // functional keys go by their key code.
            if (!key || isEditingKey(*key)) {
                if (const auto event = kittyTextEvent(press, type, std::nullopt))
                    if (sendKittyEvent(*event)) return;
            } else if (sendKittyEvent(functionalEvent(*key, kittyModifiers(press.modifiers), type,
                                                      std::nullopt))) {
                return;
            }
        }
        // Removes an event left by an earlier key, so that doCommand cannot read that key's
        // modifiers for this one.
        pendingKittyKeyEvent.reset();
        outcome = kittyBranch(press, flags);
    } else {
        outcome = legacyBranch(press);
    }
    if (outcome == Outcome::interpret) interpret(press);
}

// Reports functional keys and Control or Meta chords at once. Plain text and editing keys are
// stored as pending and left to interpret, since an input method may still want them.
KeyInput::Outcome KeyInput::kittyBranch(const KeyPress& press, Flags flags) {
    const Type repeatType = press.isRepeat ? Type::repeatPress : Type::press;
    const bool events = flags.contains(Flags::reportEvents);
    // A pending key counts as a repeat only if the program asked for both event types and all
    // keys. With event types alone, a held letter stays a press while a held F5 is reported as a
    // repeat.
    const Type pendingType =
        events && flags.contains(Flags::reportAllKeys) ? repeatType : Type::press;
    const Type reportType = events ? repeatType : Type::press;

    if (kittyIsComposing) {
        // Kept so that a command arriving during composition can still be tied to this key.
        kittyComposingKeyCode = press.keyCode;
        return Outcome::interpret;
    }
    const auto key = press.functionalKey;
    if (key && !isEditingKey(*key)) {
        if (sendKittyEvent(functionalEvent(*key, kittyModifiers(press.modifiers), reportType,
                                           kittyTextForFunctionalKey(*key, press))))
            return Outcome::done;
    }
    // These chords type no text, so they need not wait for interpret. If they cannot be encoded,
    // they become pending like the rest.
    if (press.modifiers.control || (optionAsMetaKey && press.modifiers.alt)) {
        if (const auto event = kittyTextEvent(press, reportType, std::nullopt))
            if (sendKittyEvent(*event)) return Outcome::done;
    }
    // doCommand takes the modifiers from this event, and sendKittyFunctionalKey its key code.
    pendingKittyKeyEvent = PendingKeyEvent{press, pendingType};
    return Outcome::interpret;
}

// Runs when no kitty flags are set. Functional keys still go through the kitty encoder first, and
// the fixed sequences of optionControlFunction follow when it returns no bytes.
KeyInput::Outcome KeyInput::legacyBranch(const KeyPress& press) {
    const KeyModifiers& m = press.modifiers;
    // Super skips the sequences below. In interpret a key with a command, such as an arrow, still
    // acts, while a letter types nothing.
    if (m.super) return Outcome::interpret;
    // Alt that is not Meta bypasses the encoder; optionControlFunction then handles Control and
    // function keys, and the rest is typed as the layout gives it.
    if (m.alt && !optionAsMetaKey) return optionControlFunction(press);
    const auto key = press.functionalKey;
    if (key && !isEditingKey(*key)) {
        const bool plain = !m.shift && !m.control && !(m.alt && optionAsMetaKey);
        // An unmodified page key scrolls the view, unless the program has set application cursor
        // mode, as full-screen programs do; then it is sent.
        if ((*key == Key::pageUp || *key == Key::pageDown) && plain && !applicationCursor()) {
            if (*key == Key::pageUp) actions_.pageUp();
            else actions_.pageDown();
            return Outcome::done;
        }
        const Type type = press.isRepeat ? Type::repeatPress : Type::press;
        if (sendKittyEvent(functionalEvent(*key, kittyModifiers(m), type,
                                           kittyTextForFunctionalKey(*key, press))))
            return Outcome::done;
    }
    return optionControlFunction(press);
}

// Applies the fixed encodings in order: Meta first, then Control, then function keys. A Meta chord
// is finished in the first block, so Control held with it is not applied there.
KeyInput::Outcome KeyInput::optionControlFunction(const KeyPress& press) {
    const KeyModifiers& m = press.modifiers;
    const auto key = press.functionalKey;
    // A press with levelThree set is not treated as Meta, so a character the layout puts on that
    // level can still be typed.
    if (optionAsMetaKey && m.alt && !press.levelThree) {
        if (key == Key::right) {
            send(EscapeSequences::emacsForward);
        } else if (key == Key::left) {
            send(EscapeSequences::emacsBack);
        } else if (!press.charactersIgnoringModifiers.empty()) {
            // Meta is sent as an ESC prefix: Alt+x gives the bytes 1B 78.
            send(EscapeSequences::cmdEsc);
            send(bytesOf(press.charactersIgnoringModifiers));
        }
        // Ends here even when there was nothing to send, so the key is not typed as well.
        return Outcome::done;
    }
    if (m.control) {
        // Ctrl+Space is a single NUL byte, sent as a span of length one because a string would
        // read it as empty.
        if (press.charactersWithoutModifiers == " ") {
            const std::uint8_t nul = 0;
            send(std::span(&nul, 1));
            return Outcome::done;
        }
        if (key == Key::right) {
            send(EscapeSequences::controlRight);
            return Outcome::done;
        }
        if (key == Key::left) {
            send(EscapeSequences::controlLeft);
            return Outcome::done;
        }
        if (press.charactersIgnoringModifiers.empty()) return Outcome::interpret;
        // Three attempts follow, each only if the one before gave no bytes: the key's own control
        // mapping, the control character the layout produced, and the mapping of the US-layout
        // key.
        std::vector<std::uint8_t> bytes =
            applyControlToEventCharacters(press.charactersIgnoringModifiers);
        if (bytes.empty()) {
            // Covers keys the mapping does not know. If Ctrl+/ arrives as 0x1F in characters, that
            // byte is sent as it is.
            if (const auto c = onlyScalar(press.characters); c && (*c < 0x20 || *c == 0x7F)) {
                // DEL follows the Backspace setting here too, so doCommand and this path send the
                // same byte.
                const char32_t byte = *c == 0x7F && backspaceSendsControlH ? 0x08 : *c;
                bytes.push_back(static_cast<std::uint8_t>(byte));
            }
        }
        if (bytes.empty()) {
            // For layouts without Latin letters: Ctrl with the key typing U+0441, whose US key is
            // 'c', sends 0x03.
            if (const auto c = onlyScalar(press.charactersIgnoringModifiers);
                c && *c >= 0x80 && press.baseLayoutKey) {
                std::string base;
                appendUtf8(base, *press.baseLayoutKey);
                bytes = applyControlToEventCharacters(base);
            }
        }
        // A control key that stands for nothing is swallowed.
        if (!bytes.empty()) send(bytes);
        return Outcome::done;
    }
    // Keypad digits and operators are left out so that interpret can type them.
    if (key && !isEditingKey(*key) && !isKeypadTextKey(*key)) {
        const auto code = static_cast<std::uint32_t>(*key);
        const auto f1 = static_cast<std::uint32_t>(Key::f1);
        // Needs the codes of F1 to F12 to be consecutive: F5 gives index 4. F13 and up fail the
        // test, and interpret drops them.
        if (code >= f1 && code < f1 + 12) {
            send(EscapeSequences::cmdF[code - f1]);
            return Outcome::done;
        }
        if (*key == Key::deleteKey) {
            send(EscapeSequences::cmdDelKey);
            return Outcome::done;
        }
        // The cursor mode is not checked here, so Alt+PageUp with Alt not acting as Meta scrolls
        // the view even for a program in application cursor mode.
        if (*key == Key::pageUp) {
            actions_.pageUp();
            return Outcome::done;
        }
        if (*key == Key::pageDown) {
            actions_.pageDown();
            return Outcome::done;
        }
    }
    return Outcome::interpret;
}

// Stands in for the text system: turns the press into a command or inserted text, or drops it.
void KeyInput::interpret(const KeyPress& press) {
    // While composing, the key belongs to the input method, which updates or
    // commits the preedit itself.
    if (textInput_ && textInput_->hasMarkedText()) return;
    if (press.functionalKey) {
        // The command comes before the characters, so Enter or Tab does not also insert its own
        // character.
        if (const auto command = commandForKey(*press.functionalKey, press.modifiers)) {
            doCommand(*command);
            return;
        }
        // A functional key without a command types nothing, except the keypad's text keys, which
        // go on as characters.
        if (!isKeypadTextKey(*press.functionalKey)) return;
    }
    // The logo key types nothing, as with a menu key that no menu took.
    if (press.modifiers.super || press.characters.empty()) return;
    // The text goes through the input client rather than straight to the program; with no client
    // set it is dropped.
    if (textInput_) textInput_->insertText(press.characters);
}

// Sends a command through the kitty encoder first and falls back to fixed bytes in the switch
// below. Page commands may scroll the view instead of sending anything.
void KeyInput::doCommand(TextCommand command) {
    const Flags flags = keyboardEnhancementFlags();
    // In kitty mode a command during composition is swallowed and its pending event dropped, so
    // the program sees neither.
    if (!flags.isEmpty() && kittyIsComposing) {
        pendingKittyKeyEvent.reset();
        return;
    }
    // When composing with no kitty flags set, the encoder is skipped and the command goes out as
    // its fixed sequence.
    if (!(flags.isEmpty() && kittyIsComposing)) {
        KittyKeyboardModifiers mods;
        // A command carries no modifiers of its own; they come from the pending key, or stay empty
        // if there is none.
        if (pendingKittyKeyEvent) mods = kittyModifiers(pendingKittyKeyEvent->press.modifiers);
        std::optional<Key> key = functionalKeyOf(command);
        // The command itself implies Shift, so it is added even without a pending event.
        if (command == TextCommand::insertBacktab) mods = mods | KittyKeyboardModifiers::shift;
        const bool pageUpCommand =
            command == TextCommand::scrollPageUp || command == TextCommand::pageUp;
        const bool pageDownCommand =
            command == TextCommand::scrollPageDown || command == TextCommand::pageDown;
        if (pageUpCommand || pageDownCommand) {
            // Outside application cursor mode the view scrolls and the program is told nothing,
            // with kitty flags or without.
            if (!applicationCursor()) {
                if (pageUpCommand) actions_.pageUp();
                else actions_.pageDown();
                return;
            }
            key = pageUpCommand ? Key::pageUp : Key::pageDown;
        }
        // On failure control falls to the switch, which also serves commands without a kitty key,
        // such as moveToLeftEndOfLine.
        if (key && sendKittyFunctionalKey(*key, mods, Type::press)) return;
    }

    switch (command) {
        case TextCommand::insertNewline: send(EscapeSequences::cmdRet); return;
        case TextCommand::cancelOperation: send(EscapeSequences::cmdEsc); return;
        case TextCommand::deleteBackward: {
            // The setting chooses between BS (0x08) and DEL (0x7F), matching what the encoder is
            // given in sendKittyEvent.
            const std::uint8_t byte = backspaceSendsControlH ? 0x08 : 0x7F;
            send(std::span(&byte, 1));
            return;
        }
        case TextCommand::moveUp: sendKeyUp(); return;
        case TextCommand::moveDown: sendKeyDown(); return;
        // The direction is only a request: in a right-to-left row sendHorizontalKey may send the
        // opposite arrow.
        case TextCommand::moveLeft: sendHorizontalKey(true); return;
        case TextCommand::moveRight: sendHorizontalKey(false); return;
        case TextCommand::insertTab: send(EscapeSequences::cmdTab); return;
        case TextCommand::insertBacktab: send(EscapeSequences::cmdBackTab); return;
        case TextCommand::moveToBeginningOfLine:
        case TextCommand::scrollToBeginningOfDocument: sendKeyHome(); return;
        case TextCommand::moveToEndOfLine:
        case TextCommand::scrollToEndOfDocument: sendKeyEnd(); return;
        case TextCommand::scrollPageUp:
        case TextCommand::pageUp:
            // The mode is read again because composing without kitty flags skips the check above.
            if (applicationCursor()) send(EscapeSequences::cmdPageUp);
            else actions_.pageUp();
            return;
        case TextCommand::scrollPageDown:
        case TextCommand::pageDown:
            if (applicationCursor()) send(EscapeSequences::cmdPageDown);
            else actions_.pageDown();
            return;
        case TextCommand::pageDownAndModifySelection:
            if (!applicationCursor()) send(EscapeSequences::cmdPageDown);
            return;
        case TextCommand::moveToLeftEndOfLine: send(EscapeSequences::emacsBack); return;
        case TextCommand::moveToRightEndOfLine: send(EscapeSequences::emacsForward); return;
        case TextCommand::deleteForward: send(EscapeSequences::cmdDelKey); return;
    }
}

// Reports a release only for a key whose press was reported, so the program does not see a release
// without its press, as after a shortcut the view took.
void KeyInput::keyUp(const KeyPress& press) {
    if (kittyComposingKeyCode == press.keyCode) kittyComposingKeyCode.reset();
    // The mark is removed before the flags are checked, so it does not linger if the program has
    // since stopped asking for events.
    if (kittyKeysWithReportedPress_.erase(press.keyCode) == 0) return;
    const Flags flags = keyboardEnhancementFlags();
    if (!flags.contains(Flags::reportEvents)) return;
    const auto key = press.functionalKey;
    if (!key || isEditingKey(*key)) {
        const auto event = kittyTextEvent(press, Type::release, std::nullopt);
        if (!event) return;
        // Tab, Enter and Backspace (0x09, 0x0D, 0x7F) report releases only when the program asked
        // for all keys as escape codes.
        const bool quietKey = event->key.kind() == KittyKey::Case::unicode &&
                              (event->key.scalar() == 0x09 || event->key.scalar() == 0x0D ||
                               event->key.scalar() == 0x7F);
        if (flags.contains(Flags::reportAllKeys) || !quietKey) sendKittyEvent(*event);
        return;
    }
    sendKittyEvent(functionalEvent(*key, kittyModifiers(press.modifiers), Type::release,
                                   std::nullopt));
}

// Serves two listeners: link handling, which follows Control whatever the keyboard mode, and kitty
// programs that asked for every key.
void KeyInput::modifiersChanged(const ModifierChange& change) {
    // The callback runs only when Control changes, so pressing Shift while it is held does not
    // repeat it.
    if (change.modifiers.control != linkModifierHeld_) {
        linkModifierHeld_ = change.modifiers.control;
        actions_.linkModifierChanged(linkModifierHeld_, change.modifiers);
    }
    const Flags flags = keyboardEnhancementFlags();
    if (!flags.contains(Flags::reportAllKeys) || kittyIsComposing || !change.key) return;
    // A release needs the event-type flag as well; without it the program could not tell it from a
    // press.
    if (!change.pressed && !flags.contains(Flags::reportEvents)) return;
    using M = KittyKeyboardModifiers;
    M mods;
    if (change.modifiers.shift) mods = mods | M::shift;
    // Unlike kittyModifiers, this reports Alt whether or not it acts as Meta, since here the
    // modifier key itself is the event.
    if (change.modifiers.alt) mods = mods | M::alt;
    if (change.modifiers.control) mods = mods | M::control;
    if (change.modifiers.super) mods = mods | M::super;
    if (change.modifiers.capsLock) mods = mods | M::capsLock;
    KittyKeyEvent event;
    event.key = KittyKey::functional(*change.key);
    event.modifiers = mods;
    event.eventType = change.pressed ? Type::press : Type::release;
    sendKittyEvent(event);
}

// Up is ESC O A in application cursor mode and ESC [ A otherwise; Down, Home and End below choose
// in the same way.
void KeyInput::sendKeyUp() {
    send(applicationCursor() ? EscapeSequences::moveUpApp : EscapeSequences::moveUpNormal);
}

void KeyInput::sendKeyDown() {
    send(applicationCursor() ? EscapeSequences::moveDownApp : EscapeSequences::moveDownNormal);
}

void KeyInput::sendKeyHome() {
    send(applicationCursor() ? EscapeSequences::moveHomeApp : EscapeSequences::moveHomeNormal);
}

void KeyInput::sendKeyEnd() {
    send(applicationCursor() ? EscapeSequences::moveEndApp : EscapeSequences::moveEndNormal);
}

// Sends Left or Right, exchanged when the cursor's row reads right to left, the terminal has arrow
// swapping on and the host respects the terminal's bidi state.
void KeyInput::sendHorizontalKey(bool left) {
    Terminal& terminal = host_.terminal();
    const bool respect = host_.bidiHostPolicy() == BidiHostPolicy::respectTerminal;
    // Row, direction and cursor mode are read under one hold of the lock, so they belong to the
    // same moment; the send comes after it is released.
    const auto [sendLeft, app] = terminal.terminalLock().withLock([&] {
        const Buffer& buffer = terminal.buffer();
        // The cursor's y counts from yBase, so yBase 100 and y 5 mean buffer row 105.
        const int row = buffer.yBase() + buffer.y();
        const bool rtl = respect && rowIsRightToLeftLocked(terminal, row);
        const bool swap = rtl && terminal.bidiArrowKeySwap();
        // The inequality flips the direction only when swapping: left with swap gives false, so
        // Right is sent; right with swap gives true, so Left is sent.
        return std::pair(left != swap, terminal.modes().applicationCursor());
    });
    if (sendLeft) send(app ? EscapeSequences::moveLeftApp : EscapeSequences::moveLeftNormal);
    else send(app ? EscapeSequences::moveRightApp : EscapeSequences::moveRightNormal);
}

// Maps one ASCII character to its control byte. An empty result means no mapping, which the caller
// takes as the cue for its next attempt.
std::vector<std::uint8_t> KeyInput::applyControlToEventCharacters(std::string_view text) {
    // The size is in bytes, so any non-ASCII character in UTF-8 is refused here, as is longer
    // text.
    if (text.size() != 1) return {};
    const auto c = static_cast<unsigned char>(text[0]);
    // Both cases give the same byte: 'C' is 67 - 64 = 3 and 'c' is 99 - 96 = 3.
    if (c >= 'A' && c <= 'Z') return {static_cast<std::uint8_t>(c - 64)};
    if (c >= 'a' && c <= 'z') return {static_cast<std::uint8_t>(c - 96)};
    switch (c) {
        case '\\': return {0x1C};
        case '_': return {0x1F};
        case ']': return {0x1D};
        case '[': return {0x1B};
        case '^':
        // 6 shares its key with ^ on a US keyboard, so Ctrl+6 works without Shift.
        case '6': return {0x1E};
        // One byte of value zero, not an empty result, so it still counts as a mapping.
        case ' ': return {0x00};
        default: return {};
    }
}

}  // namespace tervix::view
