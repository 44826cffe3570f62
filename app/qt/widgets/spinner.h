// The small activity spinner of tabs, sidebar rows and the agent summary: a
// faint circle with an arc turning once a second. Callers size it. It turns
// only while shown, repainting its own small square 30 times a second; every
// spinner follows one clock, so a spinner made anew when its row is rebuilt
// keeps turning smoothly instead of starting over.
#pragma once

#include <QColor>
#include <QWidget>

namespace app {

class Spinner : public QWidget {
    Q_OBJECT
  public:
    Spinner(QColor ink, QColor softInk, QWidget* parent = nullptr);
    ~Spinner() override;
    void setColours(QColor ink, QColor softInk);
    bool spinning() const;
    // The arc's angle in degrees at this moment, the same for every spinner.
    static double angle();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void stopTurning();

    QColor ink_, soft_;
};

}  // namespace app
