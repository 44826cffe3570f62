// The corner grip a floating pane is resized by: an 18-point square at the
// pane's bottom-trailing corner that reports the drag's translation from its
// press (in screen points) and whether the drag ended.
#pragma once

#include <QPointF>
#include <QWidget>

#include <functional>

namespace app {

class PaneResizeGrip : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kSize = 18;

    PaneResizeGrip(std::function<void(QPointF translation, bool ended)> grow, QWidget* parent);

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    std::function<void(QPointF, bool)> grow_;
    QPointF start_;
    bool moving_ = false;
};

}  // namespace app
