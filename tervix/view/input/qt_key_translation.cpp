/*
 * Turns Qt key events into the KeyPress and ModifierChange values that the key handling works on.
 * For an ordinary key the facts are gathered in stages: the modifiers, then the functional key,
 * which depends on the keypad flag, then the characters with Shift only, and from those the
 * characters without modifiers. For a modifier key's own event, the modifier set is worked out as
 * it stands after the event. Nothing is kept between calls: the results come from the event and
 * fixed tables, and native X codes are used where they tell more than Qt's.
 */
#include "tervix/view/input/qt_key_translation.h"
#include "tervix/view/input/input_text.h"

#include <QKeyEvent>
#include <QString>

namespace tervix::view {
namespace {

using Key = KittyFunctionalKey;

// X keysyms of the sided modifier keys.
constexpr std::uint32_t XK_Shift_L = 0xffe1, XK_Shift_R = 0xffe2, XK_Control_L = 0xffe3,
                        XK_Control_R = 0xffe4, XK_Meta_L = 0xffe7, XK_Meta_R = 0xffe8,
                        XK_Alt_L = 0xffe9, XK_Alt_R = 0xffea, XK_Super_L = 0xffeb,
                        XK_Super_R = 0xffec, XK_Hyper_L = 0xffed, XK_Hyper_R = 0xffee,
                        XK_ISO_Level3_Shift = 0xfe03;

// The Lock bit of the X modifier state, the one next to Shift's.
constexpr quint32 kLockMask = 0x2;

// True for text that is not empty and holds no C0 control character or DEL. The text of Ctrl+C,
// the single code 0x03, is therefore rejected.
bool printable(const QString& text) {
    if (text.isEmpty()) return false;
    for (const QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) return false;
    return true;
}

}  // namespace

std::optional<KittyFunctionalKey> functionalKeyOfQtKey(int qtKey, bool keypad) {
    // Keypad keys have functional codes of their own. A key missing from this list goes on to the
    // common tables below, so a function key with the keypad flag still gets its usual code.
    if (keypad) {
        switch (qtKey) {
            case Qt::Key_0: return Key::keypad0;
            case Qt::Key_1: return Key::keypad1;
            case Qt::Key_2: return Key::keypad2;
            case Qt::Key_3: return Key::keypad3;
            case Qt::Key_4: return Key::keypad4;
            case Qt::Key_5: return Key::keypad5;
            case Qt::Key_6: return Key::keypad6;
            case Qt::Key_7: return Key::keypad7;
            case Qt::Key_8: return Key::keypad8;
            case Qt::Key_9: return Key::keypad9;
            // Layouts differ in which of the two characters the decimal key types, so both mean
            // the same key.
            case Qt::Key_Period:
            case Qt::Key_Comma: return Key::keypadDecimal;
            case Qt::Key_Slash: return Key::keypadDivide;
            case Qt::Key_Asterisk: return Key::keypadMultiply;
            case Qt::Key_Minus: return Key::keypadSubtract;
            case Qt::Key_Plus: return Key::keypadAdd;
            case Qt::Key_Enter: return Key::keypadEnter;
            case Qt::Key_Equal: return Key::keypadEqual;
            case Qt::Key_Left: return Key::keypadLeft;
            case Qt::Key_Right: return Key::keypadRight;
            case Qt::Key_Up: return Key::keypadUp;
            case Qt::Key_Down: return Key::keypadDown;
            case Qt::Key_PageUp: return Key::keypadPageUp;
            case Qt::Key_PageDown: return Key::keypadPageDown;
            case Qt::Key_Home: return Key::keypadHome;
            case Qt::Key_End: return Key::keypadEnd;
            case Qt::Key_Insert: return Key::keypadInsert;
            case Qt::Key_Delete: return Key::keypadDelete;
            // With Num Lock off, the middle key of the keypad arrives as Clear.
            case Qt::Key_Clear: return Key::keypadBegin;
            default: break;
        }
    }
    // Relies on both enumerations numbering F1 to F35 without gaps: F5 lies 4 past Qt::Key_F1 and
    // so becomes the value 4 past Key::f1.
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F35)
        return static_cast<Key>(static_cast<std::uint32_t>(Key::f1) +
                                static_cast<std::uint32_t>(qtKey - Qt::Key_F1));
    switch (qtKey) {
        case Qt::Key_Escape: return Key::escape;
        case Qt::Key_Return:
        case Qt::Key_Enter: return Key::enter;
        // Qt reports Shift+Tab as Backtab. It is the same key, and the Shift is carried by the
        // modifiers.
        case Qt::Key_Tab:
        case Qt::Key_Backtab: return Key::tab;
        case Qt::Key_Backspace: return Key::backspace;
        case Qt::Key_Insert: return Key::insert;
        case Qt::Key_Delete: return Key::deleteKey;
        case Qt::Key_Left: return Key::left;
        case Qt::Key_Right: return Key::right;
        case Qt::Key_Up: return Key::up;
        case Qt::Key_Down: return Key::down;
        case Qt::Key_PageUp: return Key::pageUp;
        case Qt::Key_PageDown: return Key::pageDown;
        case Qt::Key_Home: return Key::home;
        case Qt::Key_End: return Key::end;
        case Qt::Key_CapsLock: return Key::capsLock;
        case Qt::Key_ScrollLock: return Key::scrollLock;
        case Qt::Key_NumLock: return Key::numLock;
        case Qt::Key_Print: return Key::printScreen;
        case Qt::Key_Pause: return Key::pause;
        case Qt::Key_Menu: return Key::menu;
        case Qt::Key_MediaPlay: return Key::mediaPlay;
        case Qt::Key_MediaPause: return Key::mediaPause;
        case Qt::Key_MediaTogglePlayPause: return Key::mediaPlayPause;
        case Qt::Key_MediaStop: return Key::mediaStop;
        case Qt::Key_MediaNext: return Key::mediaTrackNext;
        case Qt::Key_MediaPrevious: return Key::mediaTrackPrevious;
        case Qt::Key_MediaRecord: return Key::mediaRecord;
        case Qt::Key_VolumeDown: return Key::volumeDown;
        case Qt::Key_VolumeUp: return Key::volumeUp;
        case Qt::Key_VolumeMute: return Key::volumeMute;
        default: return std::nullopt;
    }
}

std::optional<char32_t> usLayoutKey(std::uint32_t xKeycode) {
    // evdev key codes 2 ... 57, each + 8.
    static constexpr char32_t kRows[] = {
        U'1', U'2', U'3', U'4', U'5', U'6', U'7', U'8', U'9', U'0', U'-', U'=', 0,    0,
        U'q', U'w', U'e', U'r', U't', U'y', U'u', U'i', U'o', U'p', U'[', U']', 0,    0,
        U'a', U's', U'd', U'f', U'g', U'h', U'j', U'k', U'l', U';', U'\'', U'`', 0,   U'\\',
        U'z', U'x', U'c', U'v', U'b', U'n', U'm', U',', U'.', U'/', 0,    0,    0,    U' '};
    // Keycode 10 is the first entry, '1'. A smaller one would wrap around to a huge index in the
    // unsigned subtraction below.
    if (xKeycode < 10) return std::nullopt;
    const std::uint32_t index = xKeycode - 10;
    // A 0 in the table marks a key that types no character. Keycode 38 gives index 28, 'a';
    // keycode 36, Enter, gives index 26, which holds 0, so nothing is returned.
    if (index >= std::size(kRows) || kRows[index] == 0) return std::nullopt;
    return kRows[index];
}

KeyPress keyPressFrom(const QKeyEvent& event) {
    KeyPress press;
    const Qt::KeyboardModifiers mods = event.modifiers();
    // The scan code names the physical key whatever the layout. An event that carries none, such
    // as one made by a program, is told apart by Qt's key code instead.
    press.keyCode = event.nativeScanCode() != 0 ? event.nativeScanCode()
                                                : static_cast<std::uint32_t>(event.key());
    press.isRepeat = event.isAutoRepeat();
    press.modifiers.shift = mods & Qt::ShiftModifier;
    press.modifiers.control = mods & Qt::ControlModifier;
    press.modifiers.alt = mods & Qt::AltModifier;
    press.modifiers.super = mods & Qt::MetaModifier;
    press.modifiers.keypad = mods & Qt::KeypadModifier;
    // Qt has no Caps Lock modifier; the X state mask (which Wayland's
    // keyboard state follows too) holds it as Lock.
    press.modifiers.capsLock = (event.nativeModifiers() & kLockMask) != 0;
    // AltGr (ISO level 3) types characters; it is never Meta.
    if (mods & Qt::GroupSwitchModifier) {
        press.levelThree = true;
        press.modifiers.alt = false;
    }
    // Needs the keypad flag set above: the same Qt code, such as Key_5, is a functional key only
    // on the keypad.
    press.functionalKey = functionalKeyOfQtKey(event.key(), press.modifiers.keypad);
    press.characters = utf8(event.text());
    // Left unset without a scan code, since keyCode then holds a Qt key code, which the table
    // cannot read.
    if (event.nativeScanCode() != 0) press.baseLayoutKey = usLayoutKey(event.nativeScanCode());

    // The key's character with Shift only: Qt's key code names the
    // character (letters in upper case).
    QString ignoring;
    const int key = event.key();
    // Qt numbers its special keys from 0x01000000 on, above the last Unicode code point 0x10FFFF,
    // so the upper bound lets only codes that name a character through.
    if (!press.functionalKey && key > 0 && key < 0x110000 && QChar::isPrint(char32_t(key))) {
        const char32_t scalar = char32_t(key);
        ignoring = QString::fromUcs4(&scalar, 1);
        // The A key has the code of 'A' and becomes "a" unless Shift is held. Symbols have no case
        // and stay as they are.
        if (!press.modifiers.shift) ignoring = ignoring.toLower();
    } else if (printable(event.text())) {
        // Functional keys get here too: the keypad's 5 with Num Lock on types "5" and keeps that
        // text.
        ignoring = event.text();
    }
    if (press.functionalKey && press.modifiers.keypad && printable(event.text()))
        ignoring = event.text();
    press.charactersIgnoringModifiers = utf8(ignoring);
    // These four keys type control characters, which printable() turns down, so their bytes are
    // set by hand. Backspace is DEL, 0x7f, and not 0x08.
    if (press.functionalKey) {
        switch (*press.functionalKey) {
            case Key::enter: press.charactersIgnoringModifiers = "\r"; break;
            case Key::tab: press.charactersIgnoringModifiers = "\t"; break;
            case Key::backspace: press.charactersIgnoringModifiers = "\x7f"; break;
            case Key::escape: press.charactersIgnoringModifiers = "\x1b"; break;
            default: break;
        }
    }
    // Lower case takes Shift away from letters only; a shifted symbol such as "!" passes unchanged
    // and is dealt with in the next step.
    press.charactersWithoutModifiers = utf8(QString::fromStdString(press.charactersIgnoringModifiers).toLower());
    // Shifted symbols: the US layout's key, when the layout types ASCII there.
    if (press.modifiers.shift && press.baseLayoutKey && !ignoring.isEmpty() &&
        ignoring.at(0).unicode() < 0x80 && !ignoring.at(0).isLetter()) {
        // Shift+1 on a US layout: the character is "!", which is ASCII and no letter, and keycode
        // 10 gives '1', so the key without modifiers is "1". The table holds only ASCII, so the
        // cast to char loses nothing.
        std::string base;
        base.push_back(static_cast<char>(*press.baseLayoutKey));
        press.charactersWithoutModifiers = base;
    }
    // Set last, so that a space typed with Shift from some other physical key is not replaced by
    // that key's US character.
    if (key == Qt::Key_Space) press.charactersWithoutModifiers = " ";
    return press;
}

// The X keysym is tried first because it tells left from right, which Qt::Key_Shift does not. When
// the keysym is not in the list, Qt's key code decides, and Shift, Control and Alt then count as
// the left key.
std::optional<ModifierChange> modifierChangeFrom(const QKeyEvent& event, bool pressed) {
    std::optional<Key> key;
    switch (event.nativeVirtualKey()) {
        case XK_Shift_L: key = Key::leftShift; break;
        case XK_Shift_R: key = Key::rightShift; break;
        case XK_Control_L: key = Key::leftControl; break;
        case XK_Control_R: key = Key::rightControl; break;
        case XK_Alt_L: key = Key::leftAlt; break;
        case XK_Alt_R: key = Key::rightAlt; break;
        case XK_Super_L: key = Key::leftSuper; break;
        case XK_Super_R: key = Key::rightSuper; break;
        case XK_Hyper_L: key = Key::leftHyper; break;
        case XK_Hyper_R: key = Key::rightHyper; break;
        case XK_Meta_L: key = Key::leftMeta; break;
        case XK_Meta_R: key = Key::rightMeta; break;
        // AltGr is passed on as a bare press or release, with no key and no modifiers set, to keep
        // it apart from Alt.
        case XK_ISO_Level3_Shift: return ModifierChange{std::nullopt, pressed, {}};
        default: break;
    }
    if (!key) {
        switch (event.key()) {
            case Qt::Key_Shift: key = Key::leftShift; break;
            case Qt::Key_Control: key = Key::leftControl; break;
            case Qt::Key_Alt: key = Key::leftAlt; break;
            case Qt::Key_Meta:
            case Qt::Key_Super_L: key = Key::leftSuper; break;
            case Qt::Key_Super_R: key = Key::rightSuper; break;
            // Caps Lock is missing from the keysyms above, so it is recognised by Qt's code.
            case Qt::Key_CapsLock: key = Key::capsLock; break;
            case Qt::Key_AltGr: return ModifierChange{std::nullopt, pressed, {}};
            default: return std::nullopt;
        }
    }
    ModifierChange change;
    change.key = key;
    change.pressed = pressed;
    // Qt reports the modifiers as they were before this key on X11; apply it.
    Qt::KeyboardModifiers mods = event.modifiers();
    // Pressing Shift alone arrives with no modifiers, and adding its flag gives the state after
    // the press; on release the flag is still there and is taken out. Where the event already
    // counts the key, doing so again changes nothing.
    const auto apply = [&](Qt::KeyboardModifier m) {
        if (pressed) mods |= m;
        else mods &= ~m;
    };
    switch (*key) {
        case Key::leftShift:
        case Key::rightShift: apply(Qt::ShiftModifier); break;
        case Key::leftControl:
        case Key::rightControl: apply(Qt::ControlModifier); break;
        case Key::leftAlt:
        case Key::rightAlt: apply(Qt::AltModifier); break;
        // Qt's MetaModifier covers the Super and the Meta keys alike, so both end up in the super
        // flag.
        case Key::leftSuper:
        case Key::rightSuper:
        case Key::leftMeta:
        case Key::rightMeta: apply(Qt::MetaModifier); break;
        // Hyper and Caps Lock have no Qt modifier flag, so the set stays as reported.
        default: break;
    }
    change.modifiers.shift = mods & Qt::ShiftModifier;
    change.modifiers.control = mods & Qt::ControlModifier;
    change.modifiers.alt = mods & Qt::AltModifier;
    change.modifiers.super = mods & Qt::MetaModifier;
    // The Caps Lock key's own change of the lock is not in the state yet.
    if (*key != Key::capsLock)
        change.modifiers.capsLock = (event.nativeModifiers() & kLockMask) != 0;
    return change;
}

}  // namespace tervix::view
