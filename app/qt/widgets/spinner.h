// The small activity spinner of tabs, sidebar rows and the agent summary: a
// faint circle with an arc turning once a second. Callers size it. It turns
// on the glyph clock while shown, repainting only its own square; every
// spinner follows that one clock, so a spinner made anew when its row is
// rebuilt keeps turning smoothly instead of starting over.
#pragma once

#include <QColor>

#include "app/qt/widgets/animated_glyph.h"

namespace app {

class Spinner : public AnimatedGlyph {
    Q_OBJECT
  public:
    Spinner(QColor ink, QColor softInk, QWidget* parent = nullptr);
    void setColours(QColor ink, QColor softInk);
    bool spinning() const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintFrame(QPainter& p, qint64 now) override;

  private:
    QColor ink_, soft_;
};

}  // namespace app
