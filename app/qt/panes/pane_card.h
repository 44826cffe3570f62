// A pane's card: its shadow, its rounded fill, its 1-point outline and the
// ring a pane drag over it shows. It is drawn once per look into an image of
// the pane's size, which the pane and the window's backdrop copy from.
#pragma once

#include <QColor>
#include <QRectF>
#include <QSize>

#include <optional>

class QPainter;

namespace app {

// Everything the card is drawn from.
struct PaneCardLook {
    QSize size;
    double scale = 1;
    QRectF card;
    double radius = 0;
    double shadowOpacity = 0;
    double shadowBlur = 0;
    double shadowDrop = 0;
    QColor fill;
    QColor outline;
    std::optional<QColor> dropRing;
    bool operator==(const PaneCardLook&) const = default;
};

// Draws the card on a painter over an image of its own (`look.size` points
// at `look.scale`). Every device pixel wholly inside the card's outline
// takes the fill as it is, at any scale.
void paintPaneCard(QPainter& p, const PaneCardLook& look);

}  // namespace app
