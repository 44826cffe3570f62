/*
 * Builds three constant tables that turn a host's key and code names into kitty functional keys.
 * Each lives in a function-local static, so the first call builds it and later calls return the
 * same object, valid until the program's statics are destroyed. Two of them add a numbered run of
 * keys by arithmetic on the enum, and so depend on the order of its values. The same name can give
 * different keys: "Home" is home in one table and keypadHome in another, so the caller must choose
 * the table.
 */
#include "tervix/core/keyboard/host_key_tables.h"

namespace tervix {

using Key = KittyFunctionalKey;

const HostKeyTable& hostNamedKeys() {
    // The lambda runs once and allows the table to be filled by a loop before it becomes const.
    static const HostKeyTable table = [] {
        HostKeyTable t{
            {"Escape", Key::escape},
            {"Enter", Key::enter},
            {"Tab", Key::tab},
            {"Backspace", Key::backspace},
            {"Insert", Key::insert},
            {"Delete", Key::deleteKey},
            {"ArrowUp", Key::up},
            {"ArrowDown", Key::down},
            {"ArrowLeft", Key::left},
            {"ArrowRight", Key::right},
            {"Home", Key::home},
            {"End", Key::end},
            {"PageUp", Key::pageUp},
            {"PageDown", Key::pageDown},
            {"CapsLock", Key::capsLock},
            {"NumLock", Key::numLock},
            {"ScrollLock", Key::scrollLock},
            {"PrintScreen", Key::printScreen},
            {"Pause", Key::pause},
            {"ContextMenu", Key::menu},
            {"Shift", Key::leftShift},
            {"Control", Key::leftControl},
            {"Alt", Key::leftAlt},
            {"Meta", Key::leftSuper},
            {"Super", Key::leftSuper},
            {"Hyper", Key::leftHyper},
            {"AltGraph", Key::rightAlt},
            {"MediaPlay", Key::mediaPlay},
            {"MediaPause", Key::mediaPause},
            {"MediaPlayPause", Key::mediaPlayPause},
            {"MediaStop", Key::mediaStop},
            {"MediaFastForward", Key::mediaFastForward},
            {"MediaRewind", Key::mediaRewind},
            {"MediaTrackNext", Key::mediaTrackNext},
            {"MediaTrackPrevious", Key::mediaTrackPrevious},
            {"AudioVolumeDown", Key::volumeDown},
            {"AudioVolumeUp", Key::volumeUp},
            {"AudioVolumeMute", Key::volumeMute},
        };
        // Needs f1 to f35 to be consecutive in the enum. F35 gives 57364 + 35 - 1 = 57398, the
        // value of f35.
        for (int n = 1; n <= 35; ++n)
            t.emplace("F" + std::to_string(n),
                      static_cast<Key>(static_cast<std::uint32_t>(Key::f1) + n - 1));
        return t;
    }();
    return table;
}

// Code names carry the side, so "ShiftRight" gives rightShift here, while the name "Shift" can
// only give leftShift in hostNamedKeys.
const HostKeyTable& hostPhysicalKeys() {
    static const HostKeyTable table = [] {
        HostKeyTable t{
            {"NumpadDecimal", Key::keypadDecimal},
            {"NumpadDivide", Key::keypadDivide},
            {"NumpadMultiply", Key::keypadMultiply},
            {"NumpadSubtract", Key::keypadSubtract},
            {"NumpadAdd", Key::keypadAdd},
            {"NumpadEnter", Key::keypadEnter},
            {"NumpadEqual", Key::keypadEqual},
            {"NumpadComma", Key::keypadSeparator},
            {"ShiftLeft", Key::leftShift},
            {"ShiftRight", Key::rightShift},
            {"ControlLeft", Key::leftControl},
            {"ControlRight", Key::rightControl},
            {"AltLeft", Key::leftAlt},
            {"AltRight", Key::rightAlt},
            {"MetaLeft", Key::leftSuper},
            {"MetaRight", Key::rightSuper},
        };
        // Needs keypad0 to keypad9 to be consecutive: "Numpad4" gives 57399 + 4 = 57403, which is
        // keypad4.
        for (int n = 0; n <= 9; ++n)
            t.emplace("Numpad" + std::to_string(n),
                      static_cast<Key>(static_cast<std::uint32_t>(Key::keypad0) + n));
        return t;
    }();
    return table;
}

// Repeats names found in hostNamedKeys with other results. "Clear" is the middle key, 5, with Num
// Lock off.
const HostKeyTable& hostKeypadNavigation() {
    static const HostKeyTable table{
        {"ArrowLeft", Key::keypadLeft},
        {"ArrowRight", Key::keypadRight},
        {"ArrowUp", Key::keypadUp},
        {"ArrowDown", Key::keypadDown},
        {"PageUp", Key::keypadPageUp},
        {"PageDown", Key::keypadPageDown},
        {"Home", Key::keypadHome},
        {"End", Key::keypadEnd},
        {"Insert", Key::keypadInsert},
        {"Delete", Key::keypadDelete},
        {"Clear", Key::keypadBegin},
    };
    return table;
}

}  // namespace tervix
