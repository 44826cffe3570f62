// The window's chrome (the bar, the sidebar, pane and preview headers) is
// pointed at, never typed into: a click on any of its controls leaves the
// keyboard with the focused pane, so the keys typed next reach its program.
#pragma once

class QWidget;

namespace app {

// `chrome` and every widget inside it, now and whenever one is added later,
// take no key focus, save the text fields among them. Windows of their own
// (menus, popups) keep theirs.
void takeNoKeyFocus(QWidget& chrome);

}  // namespace app
