// A drawing that changes seldom (a pane's card, the window's backdrop),
// kept as an image and copied over whatever part of its widget repaints; it
// is drawn anew only when its look changes. A terminal's rows repaint over
// their pane's card and the window's backdrop many times a second: copying
// those pixels costs a blit, while drawing them again costs the card's
// shadow rings and outline stroke and the backdrop's translucent fills, all
// of which Qt's raster engine spreads over its thread pool for tall areas.
#pragma once

#include <QImage>
#include <QSize>

#include <functional>
#include <optional>

class QColor;
class QPainter;
class QRegion;

namespace app {

// A transparent image of `size` points at `scale` device pixels each, with
// `draw` run on a painter over it.
QImage drawnImage(QSize size, double scale, const std::function<void(QPainter&)>& draw);

// Draws `image` anew as drawnImage would make it, in its own pixels when it
// has the size and holds them alone: a large image made afresh costs the
// system's zeroing of every page before anything is drawn.
void redrawImage(QImage& image, QSize size, double scale,
                 const std::function<void(QPainter&)>& draw);

// Copies the image (of the painter's device's size) over each rectangle of
// the region with the painter's composition mode, one rectangle at a time,
// in bands of a few dozen rows: Qt hands a tall area drawn under a clip of
// several rectangles (a paint event's region) to its thread pool, at a cost
// far above the drawing's. Each rectangle is copied from its own part of
// the image, so a region of many small rectangles (the margin round a
// rounded card) costs no more than its area. Each covers the device pixels
// a clip to it covers, also where its edges lie inside a pixel (a
// fractional scale), so a repaint of part of a drawing shows what a repaint
// of all of it shows.
void copyRegion(QPainter& painter, const QRegion& region, const QImage& image);

// Fills each rectangle of the region with `colour` in the painter's
// composition mode, in bands as copyRegion copies.
void fillRegion(QPainter& painter, const QRegion& region, const QColor& colour);

// `Look` holds everything the drawing depends on, its size included, and
// compares with ==.
template <typename Look>
class CachedDrawing {
  public:
    // The drawing for `look`: drawn by `draw` when the look differs from the
    // one drawn last, else the image kept.
    const QImage& image(const Look& look, QSize size, double scale,
                        const std::function<void(QPainter&)>& draw) {
        if (!look_ || !(*look_ == look) || image_.isNull()) {
            redrawImage(image_, size, scale, draw);
            look_ = look;
            ++drawings_;
        }
        return image_;
    }
    // The look drawn last, if any.
    const std::optional<Look>& look() const { return look_; }
    // How many times it was drawn (not copied).
    int drawings() const { return drawings_; }

  private:
    std::optional<Look> look_;
    QImage image_;
    int drawings_ = 0;
};

}  // namespace app
