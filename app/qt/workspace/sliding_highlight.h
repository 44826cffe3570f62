// The selection highlight of a row of tabs that glides from the tab it left
// to the tab it lands on. The owner paints the highlight at rect(target), the
// target being the selected tab's current geometry, so the glide follows the
// tab even while the layout settles. The animation runs only while gliding:
// at rest no timer ticks.
#pragma once

#include <QEasingCurve>
#include <QObject>
#include <QRectF>

class QVariantAnimation;
class QWidget;

namespace app {

// The spring the tab views move with (response 0.28 s, damping 0.85).
QEasingCurve tabSpring();
inline constexpr int kTabSpringMs = 420;

class SlidingHighlight : public QObject {
    Q_OBJECT
  public:
    // Repaints `canvas` on every step.
    explicit SlidingHighlight(QWidget& canvas);
    // Glides from `from` to wherever the target is; a null `from` (nothing
    // was highlighted) shows the target at once.
    void glideFrom(const QRectF& from);
    // Drops a glide in progress: the highlight jumps to its target.
    void settle();
    QRectF rect(const QRectF& target) const;
    bool running() const;
    QVariantAnimation* animation() const { return animation_; }

  private:
    QWidget& canvas_;
    QVariantAnimation* animation_ = nullptr;
    QRectF from_;
    double progress_ = 1;
};

}  // namespace app
