// Every press of a multi-click after its first reaches only the widget the
// first press hit, where it was then. The first click may close something
// (a preview, a tab, a pane, the find bar) and move another control under
// the pointer: the presses that follow a moment later, two or three of them
// for an impatient person, would close that one too, with no question
// asked. Multi-clicks that stay on one widget (a word or a line selected in
// a terminal) pass as they are.
#pragma once

namespace app {

// Watches every window of the application; a second call does nothing.
void installDoubleClickGuard();

}  // namespace app
