/*
 * Scans the areas in order, so where two with text overlap the earlier one wins.
 */
#include "app/qt/widgets/painted_tooltips.h"

#include <QHelpEvent>
#include <QToolTip>
#include <QWidget>

namespace app {

void showPaintedTooltip(QWidget* widget, const QHelpEvent* event,
                        const std::vector<PaintedTooltip>& areas) {
    for (const PaintedTooltip& a : areas)
        if (!a.text.isEmpty() && a.area.contains(event->pos())) {
            // toAlignedRect() rounds outwards, so the whole-pixel rectangle still holds the area's
            // fractional edges.
            QToolTip::showText(event->globalPos(), a.text, widget, a.area.toAlignedRect());
            return;
        }
    QToolTip::hideText();
}

}  // namespace app
