// The legacy forms are xterm's: arrows and Home/End as CSI or SS3 letters,
// editing and function keys as CSI n ~, modifiers as a second parameter
// (1 + shift 1, alt 2, control 4); control keys as C0 bytes, alt as an ESC
// prefix; F13 to F24 and F25 to F36 as xterm's Shift and Control function
// keys. The reports follow the kitty keyboard protocol: every flag widens
// what becomes a CSI sequence, and what no flag claims keeps its legacy form.
#include "tervix/core/keyboard/kitty_keyboard_encoder.h"

#include "tervix/core/unicode/text_encoding.h"
#include "tervix/core/unicode/unicode_scalar.h"

namespace tervix {
namespace {

using Key = KittyFunctionalKey;
using Mods = KittyKeyboardModifiers;
using Type = KittyKeyboardEventType;
using Flags = KittyKeyboardFlags;
using Bytes = KittyKeyboardEncoder::Bytes;

constexpr std::uint8_t ESC = 0x1B;
// Lock state is a setting rather than a held modifier. The legacy forms subtract these two, so
// that a lit Num Lock does not turn a plain arrow into a modified one.
const Mods kLocks = Mods::capsLock | Mods::numLock;
// Modifiers that make typed text a key rather than text.
const Mods kTextBreaking = Mods::alt | Mods::control | Mods::super | Mods::hyper | Mods::meta;

std::uint32_t code(Key key) { return static_cast<std::uint32_t>(key); }

// Both bounds are included. The comparison is on numeric codes, so it depends on the enumerators
// between first and last having contiguous values with nothing foreign among them.
bool inRange(Key key, Key first, Key last) {
    return code(key) >= code(first) && code(key) <= code(last);
}

// The key's fixed form in CSI reports: a final letter after the number 1,
// a number before "~", or its own code before "u".
struct FunctionalEncoding {
    enum class Form : std::uint8_t { letter, tilde, csiU } form;
    std::uint32_t value;  // the letter, the tilde number or the CSI u code
};

// Serves the flag-driven reports; the legacy paths have their own tables. Escape, Enter, Tab and
// Backspace would fall into the default as well, so the callers handle those four before asking.
FunctionalEncoding functionalEncoding(Key key) {
    using F = FunctionalEncoding::Form;
    switch (key) {
        case Key::insert: return {F::tilde, 2};
        case Key::deleteKey: return {F::tilde, 3};
        case Key::up: return {F::letter, 'A'};
        case Key::down: return {F::letter, 'B'};
        case Key::right: return {F::letter, 'C'};
        case Key::left: return {F::letter, 'D'};
        case Key::home: return {F::letter, 'H'};
        case Key::end: return {F::letter, 'F'};
        case Key::pageUp: return {F::tilde, 5};
        case Key::pageDown: return {F::tilde, 6};
        case Key::f1: return {F::letter, 'P'};
        case Key::f2: return {F::letter, 'Q'};
        // Not the letter R: CSI 1;m R would read as a cursor position report.
        case Key::f3: return {F::tilde, 13};
        case Key::f4: return {F::letter, 'S'};
        case Key::f5: return {F::tilde, 15};
        case Key::f6: return {F::tilde, 17};
        case Key::f7: return {F::tilde, 18};
        case Key::f8: return {F::tilde, 19};
        case Key::f9: return {F::tilde, 20};
        case Key::f10: return {F::tilde, 21};
        case Key::f11: return {F::tilde, 23};
        case Key::f12: return {F::tilde, 24};
        default: return {F::csiU, code(key)};
    }
}

// With fewer flags than "report all keys" these keys are silent, and they are the ones still
// reported while an input method composes.
bool isModifierOrLockKey(Key key) {
    return inRange(key, Key::leftShift, Key::isoLevel5Shift) || key == Key::capsLock ||
           key == Key::numLock;
}

bool isEnterTabOrBackspace(const KittyKey& key) {
    if (key.kind() != KittyKey::Case::functional) return false;
    const Key k = key.functionalKey();
    return k == Key::enter || k == Key::tab || k == Key::backspace;
}

// Covers the C0 bytes, DEL (127) and the C1 range 128 to 159. Space (32) and 160 are the nearest
// values that count as text.
bool isControlScalar(char32_t scalar) { return scalar < 32 || (scalar >= 127 && scalar <= 159); }

// Text that does not decode as UTF-8 counts as having no controls, so encode passes such text of
// an Enter key on unchanged.
bool containsControlScalars(std::string_view text) {
    const auto scalars = utf8Scalars(text);
    if (!scalars) return false;
    for (const char32_t s : *scalars)
        if (isControlScalar(s)) return true;
    return false;
}

// The text's scalars that are not controls; none when nothing remains.
std::optional<std::u32string> textCodepoints(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    const auto scalars = utf8Scalars(*text);
    // Undecodable text is dropped as a whole: the report is still sent, but without its text
    // field.
    if (!scalars) return std::nullopt;
    std::u32string kept;
    for (const char32_t s : *scalars)
        if (!isControlScalar(s)) kept.push_back(s);
    if (kept.empty()) return std::nullopt;
    return kept;
}

// Exactly one scalar, not one visible character: a letter followed by a combining accent is two
// scalars and gives none.
std::optional<char32_t> onlyScalar(std::string_view text) {
    const auto scalars = utf8Scalars(text);
    if (!scalars || scalars->size() != 1) return std::nullopt;
    return scalars->front();
}

// An empty string counts the same as no text, so the callers may dereference the text once this
// holds.
bool hasText(const KittyKeyEvent& event) { return event.text && !event.text->empty(); }

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

void append(Bytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

void appendNumber(Bytes& out, std::uint32_t value) { append(out, std::to_string(value)); }

Bytes csi() { return Bytes{ESC, '['}; }

// CSI number [; modifiers+1 [: type]] terminator; with the letter form and
// nothing to add, number 1 may be left out.
Bytes buildCsiWithModifier(std::uint32_t number, Mods modifiers, std::optional<Type> eventType,
                           std::string_view terminator, bool omitDefaultNumber) {
    Bytes out = csi();
    // An event type needs the modifier field in front of it even when nothing is held: the release
    // of Up is CSI 1;1:3 A, with release numbered 3 as the protocol has it.
    const bool bare = modifiers.isEmpty() && !eventType;
    // This is how a plain Up becomes CSI A instead of CSI 1A. The tilde forms pass false, because
    // there the number is what identifies the key.
    if (bare && number == 1 && omitDefaultNumber) {
        append(out, terminator);
        return out;
    }
    appendNumber(out, number);
    if (!bare) {
        out.push_back(';');
        // The field is the bit set plus one, so 1 means nothing held: Shift (1) and Control (4)
        // together give 6.
        appendNumber(out, static_cast<std::uint32_t>(modifiers.rawValue) + 1);
        if (eventType) {
            out.push_back(':');
            appendNumber(out, static_cast<std::uint32_t>(*eventType));
        }
    }
    append(out, terminator);
    return out;
}

// The modifier arrives as the finished parameter, bits plus one, so 1 stands for nothing held and
// the field is left out. Delete is CSI 3~ and Control with Delete CSI 3;5~.
Bytes legacyTildeSequence(std::uint32_t number, int modifier) {
    Bytes out = csi();
    appendNumber(out, number);
    if (modifier != 1) {
        out.push_back(';');
        appendNumber(out, static_cast<std::uint32_t>(modifier));
    }
    out.push_back('~');
    return out;
}

// Application mode changes the unmodified key alone, since the SS3 form has no room for a
// parameter. Shift with Up is CSI 1;2A in either mode.
Bytes legacyNavigationSequence(char letter, int modifier, bool useApplication) {
    if (modifier == 1) {
        if (useApplication) return Bytes{ESC, 'O', static_cast<std::uint8_t>(letter)};
        return Bytes{ESC, '[', static_cast<std::uint8_t>(letter)};
    }
    Bytes out = csi();
    append(out, "1;");
    appendNumber(out, static_cast<std::uint32_t>(modifier));
    out.push_back(static_cast<std::uint8_t>(letter));
    return out;
}

// F1 to F4 use SS3 when plain and CSI 1;m with the same letter when modified. F3 keeps xterm's R
// here, unlike in functionalEncoding, which the flag-driven reports use. Base numbers outside 1 to
// 12 give none.
std::optional<Bytes> legacyFunctionSequence(int baseNumber, int modifier) {
    static constexpr char kLetters[] = {'P', 'Q', 'R', 'S'};
    // The numbers have gaps at 16 and 22, so they cannot be computed from the key number: F11 is
    // index 6 and gives 23.
    static constexpr std::uint32_t kTildes[] = {15, 17, 18, 19, 20, 21, 23, 24};
    if (baseNumber >= 1 && baseNumber <= 4) {
        const char letter = kLetters[baseNumber - 1];
        if (modifier == 1) return Bytes{ESC, 'O', static_cast<std::uint8_t>(letter)};
        Bytes out = csi();
        append(out, "1;");
        appendNumber(out, static_cast<std::uint32_t>(modifier));
        out.push_back(static_cast<std::uint8_t>(letter));
        return out;
    }
    if (baseNumber >= 5 && baseNumber <= 12)
        return legacyTildeSequence(kTildes[baseNumber - 5], modifier);
    return std::nullopt;
}

// xterm numbers the modified F1 to F12 as F13 to F72: which key and
// modifier a number stands for.
std::optional<Bytes> legacyFunctionCapability(int number) {
    struct Band {
        int first, modifier;
    };
    // Each band covers twelve numbers from its first; the second value is the modifier parameter.
    // Number 27 falls in the band from 25: 27 - 25 + 1 is F3 with parameter 5, so CSI 1;5R.
    // Numbers below 1 or above 72 match no band.
    static constexpr Band kBands[] = {{1, 1}, {13, 2}, {25, 5}, {37, 6}, {49, 3}, {61, 4}};
    for (const Band& band : kBands)
        if (number >= band.first && number < band.first + 12)
            return legacyFunctionSequence(number - band.first + 1, band.modifier);
    return std::nullopt;
}

// The byte a terminal sends for Control with this key. None tells legacyTextKeySequence to carry
// on and send the character itself, so the Control modifier is then lost.
std::optional<std::uint8_t> legacyControlMapping(char32_t key) {
    const auto lookup = [](char32_t c) -> std::optional<std::uint8_t> {
        if (c >= 'a' && c <= 'z') return static_cast<std::uint8_t>(c - 'a' + 1);
        switch (c) {
            case ' ': case '2': case '@': return 0x00;
            case '/': case '7': case '_': return 0x1F;
            // Digits 0, 1 and 9 have no control byte and stand for themselves, while 2 to 8 map to
            // control bytes in the cases around them.
            case '0': return 0x30;
            case '1': return 0x31;
            case '9': return 0x39;
            case '3': case '[': return 0x1B;
            case '4': case '\\': return 0x1C;
            case '5': case ']': return 0x1D;
            case '6': case '^': case '~': return 0x1E;
            case '8': case '?': return 0x7F;
            default: return std::nullopt;
        }
    };
    // Folding covers ASCII capitals alone, so C and c both give 3.
    const char32_t lower = key >= 'A' && key <= 'Z' ? key + 32 : key;
    if (const auto byte = lookup(lower)) return byte;
    return lookup(key);
}

// The SS3 letter of a keypad key in application keypad mode.
char keypadApplicationLetter(Key key) {
    // The digits run from p to y in order, so keypad5 gives 'p' + 5 = 'u'. That is also the letter
    // of keypadBegin, the same physical key without Num Lock; the other navigation keys pair up
    // likewise.
    if (inRange(key, Key::keypad0, Key::keypad9))
        return static_cast<char>('p' + (code(key) - code(Key::keypad0)));
    switch (key) {
        case Key::keypadInsert: return 'p';
        case Key::keypadEnd: return 'q';
        case Key::keypadDown: return 'r';
        case Key::keypadPageDown: return 's';
        case Key::keypadLeft: return 't';
        case Key::keypadBegin: return 'u';
        case Key::keypadRight: return 'v';
        case Key::keypadHome: return 'w';
        case Key::keypadUp: return 'x';
        case Key::keypadPageUp: return 'y';
        case Key::keypadDecimal:
        case Key::keypadDelete: return 'n';
        case Key::keypadDivide: return 'o';
        case Key::keypadMultiply: return 'j';
        case Key::keypadSubtract: return 'm';
        case Key::keypadAdd: return 'k';
        case Key::keypadEnter: return 'M';
        case Key::keypadEqual: return 'X';
        case Key::keypadSeparator: return 'l';
        // legacyKeypadSequence writes the result without checking it, so each key from keypad0 to
        // keypadBegin needs a case above; a 0 would go out as a NUL after ESC O.
        default: return 0;
    }
}

}  // namespace

// The steps run in order and return early, and later ones rely on what earlier ones removed: from
// step 6 on the key is not none, and from step 7 on the event has text. Moving a step therefore
// changes what the following ones may assume.
std::optional<Bytes> KittyKeyboardEncoder::encode(const KittyKeyEvent& event) const {
    const Type type = event.eventType;
    const Mods mods = event.modifiers;
    const KittyKey& key = event.key;
    const bool allKeys = has(Flags::reportAllKeys);

    // 1. Which events carry text, and which releases are reported at all.
    bool includeText = false;
    // A release fails this test and is judged by the next one. Shift and the locks do not stop the
    // text from being included, since they take part in typing it.
    if (allKeys && has(Flags::reportText) && type != Type::release) {
        includeText = mods.isDisjoint(kTextBreaking);
    } else if (type == Type::release && !has(Flags::reportEvents)) {
        return std::nullopt;
    }
    // 2. Enter, Tab and Backspace releases only with every key reported, so
    // that a shell's line editor never sees a release it cannot read.
    if (!allKeys && type == Type::release && isEnterTabOrBackspace(key)) return std::nullopt;
    // 3. While an input method composes, the keys are its own; only
    // modifier and lock keys are still reported, with every key.
    if (event.composing &&
        !(key.kind() == KittyKey::Case::functional && allKeys &&
          isModifierOrLockKey(key.functionalKey())))
        return std::nullopt;
    // 4.
    if (!allKeys && key.kind() == KittyKey::Case::functional) {
        if (isModifierOrLockKey(key.functionalKey())) return std::nullopt;
        // A functional key that brought text goes on to step 7, where the text may matter more
        // than the key.
        if (!hasText(event)) return encodeNonTextStep(event);
    }
    // 5. Text alone: committed input-method text.
    if (key.kind() == KittyKey::Case::none) {
        if (type == Type::release || !hasText(event)) return std::nullopt;
        // A modifier such as Alt turns a lone character into a key press, so "a" with Alt is
        // encoded as the key a. Text of several scalars cannot be one key and is sent as it is
        // below.
        if (!mods.isDisjoint(kTextBreaking)) {
            if (const auto scalar = onlyScalar(*event.text)) {
                KittyKeyEvent keyed = event;
                keyed.key = KittyKey::unicode(*scalar);
                // Without text the second pass goes through step 6 as an ordinary key. Its key is
                // now a unicode one, so it cannot come back here and the recursion is one level
                // deep.
                keyed.text.reset();
                return encode(keyed);
            }
        }
        // Key code 0 marks text that belongs to no key: a committed "a" becomes CSI 0;;97u.
        if (includeText)
            return encodeCsiU(event, 0, true, false, has(Flags::reportEvents), true);
        return bytesOf(*event.text);
    }
    // 6.
    if (!hasText(event)) {
        if (allKeys) return encodeFullReport(event, includeText);
        return encodeNonTextStep(event);
    }
    // 7. Keys that typed text.
    if (key.kind() == KittyKey::Case::functional) {
        const Key k = key.functionalKey();
        // Printable text on Enter or Backspace is not what the key itself produces. Enter then
        // sends the text alone and Backspace sends nothing. Text with a control in it, such as
        // Enter's own carriage return, goes on to be encoded as the key.
        if ((k == Key::enter || k == Key::backspace) && !containsControlScalars(*event.text)) {
            if (k == Key::backspace) return std::nullopt;
            return bytesOf(*event.text);
        }
    }
    if (allKeys) return encodeFullReport(event, includeText);
    if (key.kind() == KittyKey::Case::unicode) {
        const bool modified = !mods.isDisjoint(Mods::control | Mods::alt);
        // A repeat of a plain text key is sent as its text again, without an event type; with
        // Control or Alt held it becomes a key report.
        if (has(Flags::reportEvents) && type == Type::repeatPress) {
            if (modified) return encodeNonTextStep(event);
            return bytesOf(*event.text);
        }
        if (has(Flags::disambiguate) && modified) return encodeNonTextStep(event);
        // The press has already sent the text, so its release must not send it a second time.
        if (type == Type::release) return std::nullopt;
        return bytesOf(*event.text);
    }
    // Functional keys whose text did not decide the matter are encoded by the key alone.
    return encodeNonTextStep(event);
}

// 8. With every key reported.
std::optional<Bytes> KittyKeyboardEncoder::encodeFullReport(const KittyKeyEvent& event,
                                                            bool includeText) const {
    const bool events = has(Flags::reportEvents);
    const bool alternates = has(Flags::reportAlternates);
    // A press is the default in the protocol and is left unmarked; a type is set for repeats and
    // releases alone. encodeCsiU applies the same rule itself from the events argument.
    std::optional<Type> csiType;
    if (events && event.eventType != Type::press) csiType = event.eventType;

    switch (event.key.kind()) {
        case KittyKey::Case::none: return std::nullopt;
        case KittyKey::Case::unicode:
            return encodeCsiU(event, std::nullopt, includeText, alternates, events, true);
        case KittyKey::Case::functional: break;
    }
    const Key key = event.key.functionalKey();
    switch (key) {
        case Key::enter:
        case Key::tab:
        case Key::backspace:
            return encodeCsiU(event, code(key), includeText, alternates, events, true);
        // Escape is reported under its ASCII code 27 and without a text field.
        case Key::escape: return encodeCsiU(event, 27, false, alternates, events, true);
        default: break;
    }
    const FunctionalEncoding encoding = functionalEncoding(key);
    switch (encoding.form) {
        case FunctionalEncoding::Form::letter: {
            const char letter[] = {static_cast<char>(encoding.value), '\0'};
            // The locks stay in the modifiers here, as they do in the other reports of this
            // method.
            return buildCsiWithModifier(1, event.modifiers, csiType, letter, true);
        }
        case FunctionalEncoding::Form::tilde:
            return buildCsiWithModifier(encoding.value, event.modifiers, csiType, "~", false);
        case FunctionalEncoding::Form::csiU:
            return encodeCsiU(event, encoding.value, includeText, alternates, events, true);
    }
    return std::nullopt;
}

// 9. What is left: keys without text (or whose text does not count).
std::optional<Bytes> KittyKeyboardEncoder::encodeNonTextStep(const KittyKeyEvent& event) const {
    // Turns the flags into the arguments of encodeNonText. Reporting all keys implies
    // disambiguation, and the lock bits count as soon as any flag is on.
    return encodeNonText(event, has(Flags::disambiguate) || has(Flags::reportAllKeys),
                         has(Flags::reportEvents), has(Flags::reportAlternates),
                         !flags_.isEmpty());
}

std::optional<Bytes> KittyKeyboardEncoder::encodeNonText(const KittyKeyEvent& event,
                                                         bool disambiguate, bool includeEventType,
                                                         bool includeAlternates,
                                                         bool includeLocks) const {
    const Type type = event.eventType;
    switch (event.key.kind()) {
        case KittyKey::Case::none: return std::nullopt;
        case KittyKey::Case::unicode: {
            // The legacy form is tried first, unless disambiguation is on or a repeat or release
            // has to carry its type. When it gives none, the key falls through to CSI u even with
            // no flag set: Shift and Control with a is then CSI 97;6u.
            if (!disambiguate && (type == Type::press || !includeEventType))
                if (auto legacy = legacyTextKeySequence(event)) return legacy;
            KittyKeyEvent bare = event;
            // encodeCsiU looks at the text when it decides on the base-layout key. With the text
            // gone, that key is reported whenever it differs from the key code.
            bare.text.reset();
            return encodeCsiU(bare, std::nullopt, false, includeAlternates, includeEventType,
                              includeLocks);
        }
        case KittyKey::Case::functional: break;
    }
    const Key key = event.key.functionalKey();
    // With no flag on, functional keys are purely legacy. The code below can therefore assume at
    // least one flag.
    if (flags_.isEmpty()) return legacyFunctionalKeySequence(key, event);

    const Mods mods = includeLocks ? event.modifiers : event.modifiers - kLocks;
    const bool typed = includeEventType && type != Type::press;
    const bool modified = !mods.isEmpty() || typed;
    const std::optional<Type> csiType = typed ? std::optional(type) : std::nullopt;
    switch (key) {
        case Key::enter:
        case Key::tab:
        case Key::backspace:
            // A plain press of these three keeps its single byte even under disambiguation, so
            // that a shell stays usable if a program exits without switching the flags off.
            if (disambiguate && modified)
                return encodeCsiU(event, code(key), false, includeAlternates, includeEventType,
                                  includeLocks);
            return legacySpecialKeySequence(key, event.modifiers, type);
        case Key::escape:
            // Unlike the three keys above, Escape changes even when unmodified, because a lone ESC
            // byte looks like the start of a sequence.
            if (disambiguate)
                return encodeCsiU(event, 27, false, includeAlternates, includeEventType,
                                  includeLocks);
            return legacySpecialKeySequence(key, event.modifiers, type);
        default: break;
    }
    const FunctionalEncoding encoding = functionalEncoding(key);
    switch (encoding.form) {
        case FunctionalEncoding::Form::letter: {
            const auto letter = static_cast<std::uint8_t>(encoding.value);
            // Disambiguation chooses CSI even for a plain key, so Up is CSI A whatever the cursor
            // key mode, and F1 is CSI P.
            if (disambiguate || modified) {
                const char terminator[] = {static_cast<char>(letter), '\0'};
                return buildCsiWithModifier(1, mods, csiType, terminator, true);
            }
            // Reached by unmodified keys without disambiguation. F1, F2 and F4 use SS3 regardless
            // of mode, while arrows, Home and End follow the cursor key mode.
            const bool ss3 = key == Key::f1 || key == Key::f2 || key == Key::f4 ||
                             applicationCursor_;
            return Bytes{ESC, static_cast<std::uint8_t>(ss3 ? 'O' : '['), letter};
        }
        case FunctionalEncoding::Form::tilde:
            return buildCsiWithModifier(encoding.value, mods, csiType, "~", false);
        case FunctionalEncoding::Form::csiU:
            return encodeCsiU(event, encoding.value, false, includeAlternates, includeEventType,
                              includeLocks);
    }
    return std::nullopt;
}

// Writes CSI code[:shifted[:base]] [;modifiers[:type]] [;text] u. Shift with a typing "A", with
// alternates and text included, gives 97, then :65 for the shifted key, ;2 for the modifiers and
// ;65 for the text: CSI 97:65;2;65u.
Bytes KittyKeyboardEncoder::encodeCsiU(const KittyKeyEvent& event,
                                       std::optional<std::uint32_t> overrideKeyCode,
                                       bool includeText, bool includeAlternates,
                                       bool includeEventType, bool includeLocks) const {
    std::uint32_t keyCode = 0;
    if (overrideKeyCode) {
        keyCode = *overrideKeyCode;
    } else if (event.key.kind() == KittyKey::Case::unicode) {
        keyCode = event.key.scalar();
    } else if (event.key.kind() == KittyKey::Case::functional) {
        const FunctionalEncoding encoding = functionalEncoding(event.key.functionalKey());
        keyCode = encoding.form == FunctionalEncoding::Form::csiU ? encoding.value : 0;
    }
    Bytes out = csi();
    appendNumber(out, keyCode);

    // Codes of control characters have no layout alternatives, nor does the 0 that stands for text
    // without a key.
    if (includeAlternates && keyCode > 31 && keyCode != 127) {
        // The base-layout key only where the text does not already say it.
        std::optional<char32_t> base;
        if (event.baseLayoutKey && *event.baseLayoutKey != keyCode) {
            // Text of several scalars gives no single value to compare, so the base key is then
            // left out.
            const std::optional<char32_t> single =
                event.text ? onlyScalar(*event.text) : std::nullopt;
            if (!hasText(event) || (single && *single != *event.baseLayoutKey))
                base = event.baseLayoutKey;
        }
        if (event.modifiers.contains(Mods::shift) && event.shiftedKey &&
            *event.shiftedKey != keyCode) {
            out.push_back(':');
            appendNumber(out, *event.shiftedKey);
            if (base) {
                out.push_back(':');
                appendNumber(out, *base);
            }
        } else if (base) {
            // The empty subfield keeps the base key in third place when there is no shifted key.
            // Control with Cyrillic с (1089) on the Latin c key (99) gives CSI 1089::99;5u.
            append(out, "::");
            appendNumber(out, *base);
        }
    }

    const Mods mods = includeLocks ? event.modifiers : event.modifiers - kLocks;
    const bool typed = includeEventType && event.eventType != Type::press;
    const bool modifierField = !mods.isEmpty() || typed;
    if (modifierField) {
        out.push_back(';');
        appendNumber(out, static_cast<std::uint32_t>(mods.rawValue) + 1);
        if (typed) {
            out.push_back(':');
            appendNumber(out, static_cast<std::uint32_t>(event.eventType));
        }
    }
    if (includeText) {
        if (const auto scalars = textCodepoints(event.text)) {
            // Text is the third field, so an absent modifier field must still hold its place: CSI
            // 97;;97u.
            append(out, modifierField ? ";" : ";;");
            for (std::size_t i = 0; i < scalars->size(); ++i) {
                if (i > 0) out.push_back(':');
                appendNumber(out, (*scalars)[i]);
            }
        }
    }
    out.push_back('u');
    return out;
}

// None means that no legacy form exists, and encodeNonText then falls back to CSI u. Otherwise the
// result is an optional ESC followed by a control byte, the event's text or the key itself.
std::optional<Bytes> KittyKeyboardEncoder::legacyTextKeySequence(const KittyKeyEvent& event) const {
    if (event.eventType == Type::release || event.key.kind() != KittyKey::Case::unicode)
        return std::nullopt;
    const char32_t key = event.key.scalar();
    if (!isValidScalar(key)) return std::nullopt;
    const Mods mods = event.modifiers;
    if (!mods.isSubset(Mods::shift | Mods::alt | Mods::control | kLocks)) return std::nullopt;
    // The control byte is the same for either case of a letter, so Shift would be lost; such keys
    // are left to CSI u.
    if (mods.contains(Mods::shift) && mods.contains(Mods::control)) return std::nullopt;

    Bytes out;
    // The prefix goes first so that it combines with each form below: Alt and Control with c is
    // ESC followed by 0x03.
    if (mods.contains(Mods::alt)) out.push_back(ESC);
    if (mods.contains(Mods::control)) {
        if (const auto byte = legacyControlMapping(key)) {
            out.push_back(*byte);
            return out;
        }
    }
    if (hasText(event)) {
        append(out, *event.text);
        return out;
    }
    char32_t typed = key;
    // Used when the event brought no text: the shifted key stands in for what Shift would have
    // typed, and the plain key is sent if there is none.
    if (mods.contains(Mods::shift) && event.shiftedKey && isValidScalar(*event.shiftedKey))
        typed = *event.shiftedKey;
    std::string text;
    appendUtf8(text, typed);
    append(out, text);
    return out;
}

std::optional<Bytes> KittyKeyboardEncoder::legacyFunctionalKeySequence(
    Key key, const KittyKeyEvent& event) const {
    if (event.eventType == Type::release) return std::nullopt;
    // The legacy modifier parameter here covers Shift, Alt and Control; a key held with one of
    // these three others sends nothing.
    if (!event.modifiers.isDisjoint(Mods::super | Mods::hyper | Mods::meta)) return std::nullopt;
    const Mods m = event.modifiers - kLocks;
    const int modifier = m.rawValue + 1;

    if (inRange(key, Key::keypad0, Key::keypadBegin))
        return legacyKeypadSequence(key, event.text, m);

    if (inRange(key, Key::f1, Key::f35)) {
        // A number from 1 to 35. Up to 12 the held modifiers move it into the matching band of
        // legacyFunctionCapability, so the offsets must agree with kBands: Shift with F5 is 5 + 12
        // = 17, which the band from 13 turns back into F5 with parameter 2, CSI 15;2~.
        int number = static_cast<int>(code(key) - code(Key::f1)) + 1;
        if (number <= 12) {
            const Mods shiftAlt = Mods::shift | Mods::alt;
            const Mods shiftControl = Mods::shift | Mods::control;
            if (m.isEmpty()) {
            } else if (m == Mods::shift) {
                number += 12;
            } else if (m == Mods::alt) {
                number += 48;
            } else if (m == shiftAlt) {
                number += 60;
            } else if (m == Mods::control) {
                number += 24;
            } else if (m == shiftControl) {
                number += 36;
            } else {
                // Alt with Control, and all three together, have no band, so the parameter is
                // written directly: Alt and Control with F5 is CSI 15;7~.
                return legacyFunctionSequence(number, modifier);
            }
        }
        // Above F12 the key itself names its modifier; what is held adds
        // nothing.
        return legacyFunctionCapability(number);
    }

    switch (key) {
        case Key::escape:
        case Key::enter:
        case Key::tab:
        case Key::backspace: return legacySpecialKeySequence(key, m, event.eventType);
        case Key::insert: return legacyTildeSequence(2, modifier);
        case Key::deleteKey: return legacyTildeSequence(3, modifier);
        case Key::pageUp: return legacyTildeSequence(5, modifier);
        case Key::pageDown: return legacyTildeSequence(6, modifier);
        case Key::up: return legacyNavigationSequence('A', modifier, applicationCursor_);
        case Key::down: return legacyNavigationSequence('B', modifier, applicationCursor_);
        case Key::left: return legacyNavigationSequence('D', modifier, applicationCursor_);
        case Key::right: return legacyNavigationSequence('C', modifier, applicationCursor_);
        case Key::home: return legacyNavigationSequence('H', modifier, applicationCursor_);
        case Key::end: return legacyNavigationSequence('F', modifier, applicationCursor_);
        // Functional keys without a legacy form send nothing.
        default: return std::nullopt;
    }
}

std::optional<Bytes> KittyKeyboardEncoder::legacySpecialKeySequence(Key key, Mods modifiers,
                                                                     Type eventType) const {
    if (eventType == Type::release) return std::nullopt;
    std::uint8_t byte = 0;
    bool backTab = false;
    switch (key) {
        case Key::escape: byte = ESC; break;
        case Key::enter: byte = '\r'; break;
        case Key::tab:
            byte = '\t';
            // Shift matters for Tab alone; with the other three keys it leaves the byte unchanged.
            backTab = modifiers.contains(Mods::shift);
            break;
        case Key::backspace:
            // The condition covers both operands of the "or": either the setting or Control gives
            // 0x08. Control does not invert the setting, so with both the byte is still 0x08.
            byte = backspaceSendsControlH_ || modifiers.contains(Mods::control) ? 0x08 : 0x7F;
            break;
        default: return std::nullopt;
    }
    Bytes out;
    if (modifiers.contains(Mods::alt)) out.push_back(ESC);
    // Alt's ESC comes before the whole back-tab sequence, so Alt and Shift with Tab sends ESC ESC
    // [ Z.
    if (backTab) append(out, "\x1b[Z");
    else out.push_back(byte);
    return out;
}

std::optional<Bytes> KittyKeyboardEncoder::legacyKeypadSequence(
    Key key, const std::optional<std::string>& text, Mods modifiers) const {
    if (!inRange(key, Key::keypad0, Key::keypadBegin)) return std::nullopt;
    // The caller has removed the locks from the modifiers, so Num Lock does not hinder the
    // application form, while Shift, Alt or Control does.
    if (applicationKeypad_ && modifiers.isEmpty())
        return Bytes{ESC, 'O', static_cast<std::uint8_t>(keypadApplicationLetter(key))};
    const bool alt = modifiers.contains(Mods::alt);
    // Tested before the text, so keypad Enter sends a carriage return whatever text came with it.
    if (key == Key::keypadEnter) {
        if (alt) return Bytes{ESC, '\r'};
        return Bytes{'\r'};
    }
    // What the key typed decides between digit and navigation: a 4 with text sends "4", with ESC
    // in front under Alt.
    if (text && !text->empty()) {
        Bytes out;
        if (alt) out.push_back(ESC);
        append(out, *text);
        return out;
    }
    const int modifier = modifiers.rawValue + 1;
    switch (key) {
        // Keypad arrows, Home and End ignore the application cursor mode and stay in CSI form; the
        // keypad mode was dealt with above.
        case Key::keypadLeft: return legacyNavigationSequence('D', modifier, false);
        case Key::keypadRight: return legacyNavigationSequence('C', modifier, false);
        case Key::keypadUp: return legacyNavigationSequence('A', modifier, false);
        case Key::keypadDown: return legacyNavigationSequence('B', modifier, false);
        case Key::keypadHome: return legacyNavigationSequence('H', modifier, false);
        case Key::keypadEnd: return legacyNavigationSequence('F', modifier, false);
        case Key::keypadPageUp: return legacyTildeSequence(5, modifier);
        case Key::keypadPageDown: return legacyTildeSequence(6, modifier);
        case Key::keypadInsert: return legacyTildeSequence(2, modifier);
        case Key::keypadDelete: return legacyTildeSequence(3, modifier);
        // Digits and operators that came without text, and keypadBegin, send nothing outside
        // application mode.
        default: return std::nullopt;
    }
}

}  // namespace tervix
