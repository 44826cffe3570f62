/*
 * Fills fixed-size paths placed round the slot's centre, so a larger or smaller slot moves a
 * symbol but never scales it. The painter's render hints are restored afterwards.
 */
#include "app/qt/widgets/file_symbols.h"

#include <QPainter>
#include <QPainterPath>

namespace app {

void paintFolderSymbol(QPainter& p, const QRectF& slot, const QColor& colour) {
    const QRectF r(slot.center().x() - 7, slot.center().y() - 5.5, 14, 11);
    QPainterPath folder;
    // The tab on its back, then the body.
    folder.addRoundedRect(QRectF(r.left(), r.top(), 6, 4), 1, 1);
    // The body starts 2 below the tab's top and the tab is 4 high, so the two overlap by 2.
    folder.addRoundedRect(QRectF(r.left(), r.top() + 2, r.width(), r.height() - 2), 1.5, 1.5);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // Merged into one outline first: under the path's default odd-even fill the overlap would stay
    // unpainted.
    p.fillPath(folder.simplified(), colour);
    p.restore();
}

void paintDocumentSymbol(QPainter& p, const QRectF& slot, const QColor& colour) {
    const QRectF r(slot.center().x() - 5, slot.center().y() - 6.5, 10, 13);
    // A sheet with its top right corner folded down.
    QPainterPath sheet;
    sheet.moveTo(r.topLeft());
    sheet.lineTo(r.right() - 3.5, r.top());
    sheet.lineTo(r.right(), r.top() + 3.5);
    sheet.lineTo(r.bottomRight());
    sheet.lineTo(r.bottomLeft());
    sheet.closeSubpath();
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(sheet, colour);
    p.restore();
}

}  // namespace app
