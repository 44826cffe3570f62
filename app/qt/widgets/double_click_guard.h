// A double click's second press reaches only the widget its first press hit,
// where it was then. The first click may close something (a preview, a tab,
// a pane, the find bar) and move another control under the pointer: the
// second press, a moment later, would close that one too, with no question
// asked. Double clicks that stay on one widget (a word selected in a
// terminal) pass as they are.
#pragma once

namespace app {

// Watches every window of the application; a second call does nothing.
void installDoubleClickGuard();

}  // namespace app
