// A small "i" in a circle that explains what is beside it in its tooltip,
// painted in the widget's text colour: the circled-i character of the
// desktop's fonts is a hairline that shows too little of its ink to be made
// out (1.9:1 in an ink of 10:1).
#pragma once

#include <QWidget>

namespace app {

class InfoSymbol : public QWidget {
    Q_OBJECT
  public:
    explicit InfoSymbol(const QString& tooltip, QWidget* parent = nullptr);
    QSize sizeHint() const override { return QSize(14, 14); }

  protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace app
