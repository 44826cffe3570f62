// A folder's and a file's symbols, painted as solid shapes in one colour:
// a colour emoji keeps its own colours whatever the ground, and a thin
// outline glyph shows too little of its ink to be made out.
#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

namespace app {

// Each centred in `slot`.
void paintFolderSymbol(QPainter& p, const QRectF& slot, const QColor& colour);
void paintDocumentSymbol(QPainter& p, const QRectF& slot, const QColor& colour);

}  // namespace app
