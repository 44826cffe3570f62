// A brief flash of the default foreground colour over the whole view:
// up to 35 % opacity after 60 ms, gone after 200 ms.
#pragma once

#include <QColor>
#include <QWidget>

namespace tervix::view {

class VisualBellFlash : public QWidget {
    Q_OBJECT

  public:
    // Shows itself at once and deletes itself when done.
    VisualBellFlash(QWidget* parent, const QColor& color);
    double opacity() const { return opacity_; }

    static constexpr int durationMilliseconds = 200;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QColor color_;
    double opacity_ = 0;
};

}  // namespace tervix::view
