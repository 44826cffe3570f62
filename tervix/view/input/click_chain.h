// One multi-click: presses of one button, each within the double-click
// interval and distance of the one before, however many. The toolkit marks
// only the second as a double click; a third is a plain press to it.
//
// The presses are timed by the events' own timestamps: when the person
// pressed, not when the program got to the event. A program busy for a
// moment between two presses of one quick triple click still reads one
// gesture, and every reader of the same presses counts them alike.
#pragma once

#include <QPoint>
#include <Qt>

class QMouseEvent;

namespace tervix::view {

class ClickChain {
  public:
    // Takes `press` into the chain: the number of presses of the chain it
    // belongs to, 1 where it starts a new one. It becomes the press the next
    // one is measured from either way.
    int follow(const QMouseEvent& press);

  private:
    int count_ = 0;
    Qt::MouseButton button_ = Qt::NoButton;
    unsigned long time_ = 0;
    QPoint at_;
};

}  // namespace tervix::view
