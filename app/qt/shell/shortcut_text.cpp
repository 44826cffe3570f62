/*
 * Rebuilds a command's chord as a Qt key combination for QKeySequence to write; an action without
 * a command gives an empty string.
 */
#include "app/qt/shell/shortcut_text.h"

#include <QKeySequence>

namespace app {

QString shortcutText(CommandAction action) {
    const Command* command = Command::forAction(action);
    return command ? chordText(command->chord) : QString();
}

QString chordText(const LinuxChord& chord) {
    int key = 0;
    switch (chord.key) {
        case kReturnKey: key = Qt::Key_Return; break;
        case kPageUpKey: key = Qt::Key_PageUp; break;
        case kPageDownKey: key = Qt::Key_PageDown; break;
        case kF4Key: key = Qt::Key_F4; break;
        // Qt's letter keys have the capitals' codes, so 't' (0x74) becomes 0x54, Qt::Key_T; digits
        // stay as they are.
        default: key = QChar::toUpper(char32_t(chord.key));
    }
    int mods = 0;
    if (chord.control) mods |= Qt::ControlModifier;
    if (chord.shift) mods |= Qt::ShiftModifier;
    if (chord.alt) mods |= Qt::AltModifier;
    return QKeySequence(mods | key).toString(QKeySequence::NativeText);
}

}  // namespace app
