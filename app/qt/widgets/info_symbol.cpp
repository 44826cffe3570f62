#include "app/qt/widgets/info_symbol.h"

#include <QPainter>

namespace app {

InfoSymbol::InfoSymbol(const QString& tooltip, QWidget* parent) : QWidget(parent) {
    setToolTip(tooltip);
    setFixedSize(sizeHint());
}

void InfoSymbol::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink = palette().color(foregroundRole());
    // A ring and an "i" whose stem is two whole pixels wide.
    p.setPen(QPen(ink, 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    const int stemX = width() / 2 - 1;
    p.drawEllipse(QPointF(stemX + 1, 4.5), 1.1, 1.1);
    p.fillRect(QRect(stemX, 6, 2, 5), ink);
}

}  // namespace app
