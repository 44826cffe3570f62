// Opening a file in the desktop's editor for plain text, whatever its
// extension says: the configuration file's own extension is known to no
// desktop, which would otherwise hand it to no program or the wrong one.
//
// The editor is the desktop entry `xdg-mime query default text/plain` names,
// found in the XDG applications folders and started with `gio launch`. When
// the desktop names none, the file goes to the desktop's handler for the file
// itself (xdg-open). Every failure comes back as a sentence for the person.
#pragma once

#include <string>

#include "support/result.h"

namespace app {

Result<void> openInPlainTextEditor(const std::string& path);

}  // namespace app
