// How a program and an agent's state are drawn: the program tile (its
// badge colour with the first letter of its title, the brand artwork being
// absent here), and StatusIcon, the tile or fallback symbol of one status
// record with the state's dot in its corner and the record's tooltip.
#pragma once

#include <QPixmap>
#include <QRectF>

#include "app/core/panes/pane_meta.h"
#include "app/core/agents/program.h"
#include "app/qt/widgets/animated_glyph.h"

class QPainter;

namespace app {

void paintProgramTile(QPainter& p, const QRectF& r, const Program& program, const QColor& ink);

class StatusIcon : public AnimatedGlyph {
    Q_OBJECT
  public:
    StatusIcon(StatusItem item, std::string fallback, int size, QColor softInk, QWidget* parent = nullptr);
    const StatusItem& item() const { return item_; }
    // True while a working record's dot pulses, that is while it is shown.
    bool pulsing() const;
    // The dot's square within the icon: all that a pulse repaints.
    QRect dotRect() const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    // The dot.
    void paintFrame(QPainter& p, qint64 now) override;

  private:
    bool pulses() const { return item_.record.state == "working"; }

    StatusItem item_;
    int size_;
    QColor softInk_;
    // The tile or fallback symbol, drawn once: a pulse repaints the dot over
    // it at every frame.
    QPixmap face_;
};

}  // namespace app
