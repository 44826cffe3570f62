// The entrance a pane plays the first time it is shown: it fades in while
// sliding 36 points in from its entrance edge, or, with no edge, while
// growing from 0.97 about its centre. It is drawn as an effect over the
// pane's own rendering, so the pane and its terminal keep their final size
// throughout and the daemon sees no resize.
#pragma once

#include <QGraphicsEffect>
#include <QPointer>

#include "app/core/panes/split_layout_geometry.h"

class QVariantAnimation;

namespace app {

class PaneEntrance : public QGraphicsEffect {
    Q_OBJECT
  public:
    // Plays the entrance on `pane`; the effect goes when it ends.
    static PaneEntrance* play(QWidget& pane, EntranceEdge edge);

    EntranceEdge edge() const { return edge_; }
    // 0: not yet shown (transparent, off by the edge or shrunk); 1: in place.
    double progress() const { return progress_; }
    void setProgress(double progress);
    QVariantAnimation* animation() const;

  protected:
    void draw(QPainter* painter) override;

  private:
    explicit PaneEntrance(EntranceEdge edge);
    EntranceEdge edge_;
    double progress_ = 0;
    QPointer<QVariantAnimation> animation_;
};

}  // namespace app
