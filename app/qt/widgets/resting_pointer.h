// Whether the pointer rests on a widget, read from where the pointer is and
// where the widget lies now. The toolkit's hover (Enter and Leave) follows
// pointer moves only: a control that a closed preview, a closed tab or a
// hidden card moves or uncovers under a still pointer never gets one, and
// one that moves away keeps its. A control that marks hover asks here each
// time it is drawn, which it is whenever it moves or is uncovered.
#pragma once

class QWidget;

namespace app {

// The pointer lies in the widget's window, over the widget itself or one of
// its children, with nothing above it there.
bool pointerRestsOn(const QWidget& widget);

}  // namespace app
