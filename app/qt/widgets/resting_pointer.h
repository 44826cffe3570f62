// Whether the pointer rests on a widget, read from where the pointer is and
// where the widget lies now. The toolkit's hover (Enter and Leave) follows
// pointer moves only: a control that a closed preview, a closed tab or a
// hidden card moves or uncovers under a still pointer never gets one, and
// one that moves away keeps its. A control that marks hover asks here each
// time it is drawn, which it is whenever it moves or is uncovered.
#pragma once

#include <QObject>
#include <QPointer>

class QWidget;
class QWindow;

namespace app {

// The pointer lies in the widget's window, over the widget itself or one of
// its children, with nothing above it there.
bool pointerRestsOn(const QWidget& widget);

// A widget's hover mark, decided as it is drawn. One drawn hovered that the
// toolkit does not know the pointer is on (it came under a still pointer)
// gets no Leave either: it is drawn again at the pointer's next move in its
// window, or when the pointer leaves the window.
class RestingHover : public QObject {
  public:
    explicit RestingHover(QWidget& widget);
    // Whether to draw the mark now; called from the widget's paint.
    bool drawn();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void watch(QWindow* window);

    QWidget& widget_;
    QPointer<QWindow> watched_;
};

}  // namespace app
