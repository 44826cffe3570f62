// The legacy forms are xterm's: arrows and Home/End as CSI or SS3 letters,
// editing and function keys as CSI n ~, modifiers as a second parameter
// (1 + shift 1, alt 2, control 4, super 8); control letters as C0 bytes,
// alt as an ESC prefix. The reports follow the kitty keyboard protocol.
#include "tervix/core/keyboard/kitty_keyboard_encoder.h"

#include <initializer_list>
#include <string>
#include <string_view>

#include "tervix/core/unicode/text_encoding.h"
#include "tervix/core/unicode/unicode_scalar.h"

namespace tervix {
namespace {

using Key = KittyFunctionalKey;
using Mods = KittyKeyboardModifiers;
using Bytes = std::vector<std::uint8_t>;

// Keys whose reports keep a legacy final byte, with the number sent before it.
struct LegacyForm {
    int number;
    char final;
};

std::optional<LegacyForm> legacyForm(Key key, bool keypadKeysToo) {
    switch (key) {
        case Key::up: return LegacyForm{1, 'A'};
        case Key::down: return LegacyForm{1, 'B'};
        case Key::right: return LegacyForm{1, 'C'};
        case Key::left: return LegacyForm{1, 'D'};
        case Key::home: return LegacyForm{1, 'H'};
        case Key::end: return LegacyForm{1, 'F'};
        case Key::insert: return LegacyForm{2, '~'};
        case Key::deleteKey: return LegacyForm{3, '~'};
        case Key::pageUp: return LegacyForm{5, '~'};
        case Key::pageDown: return LegacyForm{6, '~'};
        case Key::f1: return LegacyForm{1, 'P'};
        case Key::f2: return LegacyForm{1, 'Q'};
        case Key::f3: return LegacyForm{13, '~'};
        case Key::f4: return LegacyForm{1, 'S'};
        case Key::f5: return LegacyForm{15, '~'};
        case Key::f6: return LegacyForm{17, '~'};
        case Key::f7: return LegacyForm{18, '~'};
        case Key::f8: return LegacyForm{19, '~'};
        case Key::f9: return LegacyForm{20, '~'};
        case Key::f10: return LegacyForm{21, '~'};
        case Key::f11: return LegacyForm{23, '~'};
        case Key::f12: return LegacyForm{24, '~'};
        default: break;
    }
    if (!keypadKeysToo) return std::nullopt;
    // Without reports the keypad's navigation keys are the plain ones.
    switch (key) {
        case Key::keypadUp: return LegacyForm{1, 'A'};
        case Key::keypadDown: return LegacyForm{1, 'B'};
        case Key::keypadRight: return LegacyForm{1, 'C'};
        case Key::keypadLeft: return LegacyForm{1, 'D'};
        case Key::keypadBegin: return LegacyForm{1, 'E'};
        case Key::keypadHome: return LegacyForm{1, 'H'};
        case Key::keypadEnd: return LegacyForm{1, 'F'};
        case Key::keypadInsert: return LegacyForm{2, '~'};
        case Key::keypadDelete: return LegacyForm{3, '~'};
        case Key::keypadPageUp: return LegacyForm{5, '~'};
        case Key::keypadPageDown: return LegacyForm{6, '~'};
        default: return std::nullopt;
    }
}

// The keypad's character keys: what they type, and their SS3 final in
// application keypad mode.
struct KeypadCharacter {
    char text;
    char applicationFinal;
};

std::optional<KeypadCharacter> keypadCharacter(Key key) {
    const auto code = static_cast<std::uint32_t>(key);
    const auto keypad0 = static_cast<std::uint32_t>(Key::keypad0);
    if (code >= keypad0 && code <= keypad0 + 9) {
        const int digit = static_cast<int>(code - keypad0);
        return KeypadCharacter{static_cast<char>('0' + digit), static_cast<char>('p' + digit)};
    }
    switch (key) {
        case Key::keypadDecimal: return KeypadCharacter{'.', 'n'};
        case Key::keypadDivide: return KeypadCharacter{'/', 'o'};
        case Key::keypadMultiply: return KeypadCharacter{'*', 'j'};
        case Key::keypadSubtract: return KeypadCharacter{'-', 'm'};
        case Key::keypadAdd: return KeypadCharacter{'+', 'k'};
        case Key::keypadEnter: return KeypadCharacter{'\r', 'M'};
        case Key::keypadEqual: return KeypadCharacter{'=', 'X'};
        case Key::keypadSeparator: return KeypadCharacter{',', 'l'};
        default: return std::nullopt;
    }
}

bool isModifierOrLockKey(Key key) {
    const auto code = static_cast<std::uint32_t>(key);
    return (code >= static_cast<std::uint32_t>(Key::leftShift) &&
            code <= static_cast<std::uint32_t>(Key::rightMeta)) ||
           key == Key::capsLock || key == Key::numLock || key == Key::scrollLock;
}

// The C0 byte control turns a key into, as xterm maps it.
std::optional<std::uint8_t> controlByte(char32_t key) {
    if (key >= 'a' && key <= 'z') return static_cast<std::uint8_t>(key - 'a' + 1);
    if (key >= 'A' && key <= 'Z') return static_cast<std::uint8_t>(key - 'A' + 1);
    switch (key) {
        case '@': case ' ': case '2': return 0x00;
        case '[': case '3': return 0x1B;
        case '\\': case '4': return 0x1C;
        case ']': case '5': return 0x1D;
        case '^': case '~': case '6': return 0x1E;
        case '_': case '/': case '7': return 0x1F;
        case '?': case '8': return 0x7F;
        default: return std::nullopt;
    }
}

Bytes withAlt(Mods mods, std::initializer_list<std::uint8_t> bytes) {
    Bytes out;
    out.reserve(bytes.size() + 1);
    if (mods.contains(Mods::alt)) out.push_back(0x1B);
    for (const std::uint8_t byte : bytes)
        out.push_back(byte);
    return out;
}

Bytes withAlt(Mods mods, std::string_view text) {
    Bytes out;
    out.reserve(text.size() + 1);
    if (mods.contains(Mods::alt)) out.push_back(0x1B);
    for (const char c : text)
        out.push_back(static_cast<std::uint8_t>(c));
    return out;
}

// xterm's modifier parameter: shift, alt, control and super only.
int legacyModifierBits(Mods mods) {
    return mods.rawValue & (Mods::shift | Mods::alt | Mods::control | Mods::super).rawValue;
}

Bytes legacyFormBytes(LegacyForm form, int modifierBits, bool applicationCursor,
                      std::optional<KittyKeyboardEventType> reportedType) {
    const bool plain = modifierBits == 0 && !reportedType;
    if (plain && form.final != '~') {
        const bool ss3 = (form.final >= 'P' && form.final <= 'S') ||
                         (applicationCursor && form.final != 'E');
        return Bytes{0x1B, static_cast<std::uint8_t>(ss3 ? 'O' : '['),
                     static_cast<std::uint8_t>(form.final)};
    }
    std::string text = "\x1b[";
    if (form.final == '~' || !plain) text += std::to_string(form.number);
    if (!plain) {
        text += ";" + std::to_string(modifierBits + 1);
        if (reportedType) text += ":" + std::to_string(static_cast<int>(*reportedType));
    }
    text += form.final;
    return Bytes(text.begin(), text.end());
}

std::string textOf(const KittyKeyEvent& event) {
    if (event.text) return *event.text;
    if (event.key.kind() != KittyKey::Case::unicode) return {};
    char32_t scalar = event.key.scalar();
    if (event.modifiers.contains(Mods::shift) && event.shiftedKey) scalar = *event.shiftedKey;
    if (!isValidScalar(scalar)) return {};
    std::string text;
    appendUtf8(text, scalar);
    return text;
}

}  // namespace

std::optional<Bytes> KittyKeyboardEncoder::encode(const KittyKeyEvent& event) const {
    if (event.composing) return std::nullopt;
    if (event.key.kind() == KittyKey::Case::none) {
        // Plain text, in every mode.
        if (!event.text || event.text->empty() ||
            event.eventType == KittyKeyboardEventType::release)
            return std::nullopt;
        return Bytes(event.text->begin(), event.text->end());
    }
    return flags_.isEmpty() ? encodeLegacy(event) : encodeReport(event);
}

std::optional<Bytes> KittyKeyboardEncoder::encodeLegacy(const KittyKeyEvent& event) const {
    if (event.eventType == KittyKeyboardEventType::release) return std::nullopt;
    const Mods mods = event.modifiers - (Mods::capsLock | Mods::numLock);
    if (event.key.kind() == KittyKey::Case::unicode) {
        const bool control = mods.contains(Mods::control);
        if (!control && !mods.isSubset(Mods::shift | Mods::alt)) return std::nullopt;
        if (control) {
            const auto byte = controlByte(event.key.scalar());
            if (!byte) return std::nullopt;
            return withAlt(mods, {*byte});
        }
        const std::string text = textOf(event);
        if (text.empty()) return std::nullopt;
        return withAlt(mods, std::string_view(text));
    }
    const Key key = event.key.functionalKey();
    switch (key) {
        case Key::enter: return withAlt(mods, {'\r'});
        case Key::tab:
            if (mods.contains(Mods::shift)) return withAlt(mods, {0x1B, '[', 'Z'});
            return withAlt(mods, {'\t'});
        case Key::backspace:
            return withAlt(mods, {mods.contains(Mods::control) ? std::uint8_t{0x08}
                                                               : std::uint8_t{0x7F}});
        case Key::escape: return withAlt(mods, {0x1B});
        default: break;
    }
    if (const auto keypad = keypadCharacter(key)) {
        if (applicationKeypad_)
            return Bytes{0x1B, 'O', static_cast<std::uint8_t>(keypad->applicationFinal)};
        return withAlt(mods, {static_cast<std::uint8_t>(keypad->text)});
    }
    // F3 is SS3 R here; reports use CSI 13 ~, as CSI R is a cursor report.
    if (key == Key::f3 && legacyModifierBits(mods) == 0) return Bytes{0x1B, 'O', 'R'};
    if (const auto form = legacyForm(key, true))
        return legacyFormBytes(*form, legacyModifierBits(mods), applicationCursor_, std::nullopt);
    return std::nullopt;
}

std::optional<Bytes> KittyKeyboardEncoder::encodeReport(const KittyKeyEvent& event) const {
    KittyKeyboardEventType type = event.eventType;
    if (!has(KittyKeyboardFlags::reportEvents)) {
        if (type == KittyKeyboardEventType::release) return std::nullopt;
        type = KittyKeyboardEventType::press;
    }
    const bool allKeys = has(KittyKeyboardFlags::reportAllKeys);
    Mods mods = event.modifiers;
    const Mods significant = mods - (Mods::capsLock | Mods::numLock);
    std::uint32_t code = 0;

    if (event.key.kind() == KittyKey::Case::unicode) {
        // Text stays text, so a shell keeps working under a program that
        // left its flags behind; lock keys do not make it a report.
        if (!allKeys && significant.isSubset(Mods::shift)) {
            if (type == KittyKeyboardEventType::release) return std::nullopt;
            const std::string text = textOf(event);
            if (text.empty()) return std::nullopt;
            return Bytes(text.begin(), text.end());
        }
        if (!allKeys) mods = significant;
        code = event.key.scalar();
    } else {
        const Key key = event.key.functionalKey();
        if (isModifierOrLockKey(key) && !allKeys) return std::nullopt;
        if (!allKeys && (key == Key::enter || key == Key::tab || key == Key::backspace)) {
            if (type == KittyKeyboardEventType::release) return std::nullopt;
            if (significant.isEmpty()) {
                KittyKeyEvent press = event;
                press.eventType = KittyKeyboardEventType::press;
                return encodeLegacy(press);
            }
        }
        if (const auto form = legacyForm(key, false)) {
            const bool reportType = type != KittyKeyboardEventType::press;
            return legacyFormBytes(*form, mods.rawValue, applicationCursor_,
                                   reportType ? std::optional(type) : std::nullopt);
        }
        code = static_cast<std::uint32_t>(key);
    }

    std::string report = "\x1b[" + std::to_string(code);
    if (has(KittyKeyboardFlags::reportAlternates) && event.key.kind() == KittyKey::Case::unicode) {
        const bool shifted = mods.contains(Mods::shift) && event.shiftedKey &&
                             *event.shiftedKey != event.key.scalar();
        const bool base = event.baseLayoutKey && *event.baseLayoutKey != event.key.scalar();
        if (shifted || base) {
            report += ":";
            if (shifted) report += std::to_string(static_cast<std::uint32_t>(*event.shiftedKey));
            if (base) report += ":" + std::to_string(static_cast<std::uint32_t>(*event.baseLayoutKey));
        }
    }
    std::string textField;
    if (allKeys && has(KittyKeyboardFlags::reportText) && event.text &&
        type != KittyKeyboardEventType::release) {
        if (const auto scalars = utf8Scalars(*event.text)) {
            for (const char32_t scalar : *scalars) {
                // Control characters are not text.
                if (scalar < 0x20 || scalar == 0x7F) continue;
                if (!textField.empty()) textField += ":";
                textField += std::to_string(static_cast<std::uint32_t>(scalar));
            }
        }
    }
    const bool typeField = type != KittyKeyboardEventType::press;
    if (mods.rawValue != 0 || typeField || !textField.empty()) {
        report += ";" + std::to_string(mods.rawValue + 1);
        if (typeField) report += ":" + std::to_string(static_cast<int>(type));
    }
    if (!textField.empty()) report += ";" + textField;
    report += "u";
    return Bytes(report.begin(), report.end());
}

}  // namespace tervix
