// How a tab item or sidebar row enters: a plain opacity fade carried by the
// tab spring. The effect and its animation go away when the fade ends, so a
// settled view draws as before and nothing ticks.
#pragma once

class QWidget;

namespace app {

void fadeInTab(QWidget& item);
// The item is still fading in.
bool fadingIn(const QWidget& item);

}  // namespace app
