// The finished-task dot of an unselected tab: an accent-coloured dot, 8
// points, with a white outline and a soft glow of the accent around it.
#pragma once

#include <QColor>
#include <QWidget>

namespace app {

class TaskDoneDot : public QWidget {
    Q_OBJECT
  public:
    // The widget is larger than the dot by the glow around it.
    static constexpr int kDot = 8;
    static constexpr int kGlow = 2;
    explicit TaskDoneDot(QColor accent, QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QColor accent_;
};

}  // namespace app
