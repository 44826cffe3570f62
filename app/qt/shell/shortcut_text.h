// A command's shortcut as the desktop writes it: the Linux chord of the
// command table in QKeySequence's native text ("Ctrl+Shift+T").
#pragma once

#include <QString>

#include "app/core/shell/keyboard_commands.h"

namespace app {

QString shortcutText(CommandAction action);
QString chordText(const LinuxChord& chord);

}  // namespace app
