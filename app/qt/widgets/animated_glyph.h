// A small glyph the glyph clock animates (a spinner, a pulsing dot), whose
// frames after the first can go to the screen without a repaint.
//
// A repaint of any area of a window goes through Qt's backing store, which
// on X first waits for the server to have read what it sent for that area
// the frame before: a round trip, and a second wake-up at every frame. So
// the glyph keeps, from its last paint, the pixels its parents drew beneath
// its changing area, and each frame draws its changing part over a copy of
// them and puts that straight into the window (x11_frame_presenter.h).
// Where it cannot (another platform, a window with an alpha channel, a
// fractional scale, a native child, anything stacked over it, or no paint
// yet since it moved), the clock repaints it as before. A later paint of the area by
// Qt draws the glyph as it is at that moment, the same picture.
#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QWidget>

class QPaintEvent;

namespace app {

class AnimatedGlyph : public QWidget {
  public:
    using QWidget::QWidget;

    // Shows `area`'s frame of the moment; false when the glyph must be
    // repainted instead.
    bool presentFrame(QRect area);

  protected:
    // To be called in paintEvent just before the changing part is drawn:
    // keeps what lies beneath `area` then.
    void keepBackdrop(QRect area, const QPaintEvent& event);
    // Draws the changing part in the glyph's coordinates, as it is at
    // `now` on the glyph clock.
    virtual void paintFrame(QPainter& p, qint64 now) = 0;

  private:
    bool coveredFromAbove(QRect area) const;

    QImage backdrop_;
    QRect backdropArea_;
    QPoint backdropAt_;  // the glyph's origin in its window
};

}  // namespace app
