// Help texts of the buttons and rows a widget paints itself: Qt shows a
// widget's tooltip only for the whole widget, so the widget hands its
// painted areas over when Qt asks for a tooltip.
#pragma once

#include <QRectF>
#include <QString>

#include <vector>

class QHelpEvent;
class QWidget;

namespace app {

struct PaintedTooltip {
    QRectF area;
    QString text;
};

// Answers a tooltip event for `widget`: the text of the first area under
// the pointer, kept up while the pointer stays inside that area; outside
// every area any tooltip goes.
void showPaintedTooltip(QWidget* widget, const QHelpEvent* event,
                        const std::vector<PaintedTooltip>& areas);

}  // namespace app
