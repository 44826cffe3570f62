/*
 * Shows text still being composed by an input method on top of the parent widget, starting at the
 * caret and wrapping within the parent's width. setPreedit lays the text out and places the
 * widget; paintEvent only draws that stored layout with the stored colours.
 */
#include "tervix/view/input/preedit_overlay.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLine>
#include <algorithm>

namespace tervix::view {

PreeditOverlay::PreeditOverlay(QWidget* parent) : QWidget(parent) {
    // Clicks pass through to the widget below, and without a system background only the boxes
    // behind the text are painted.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    hide();
}

void PreeditOverlay::setPreedit(const QString& text, const QRect& caret, const QFont& font,
                                const QColor& foreground, const QColor& background,
                                double cellWidth) {
    foreground_ = foreground;
    background_ = background;
    const QWidget* host = parentWidget();
    // The widget starts 4 pixels from the left, hence the 8 off the width and the 4 off the
    // indent. A host 800 wide with the caret at 104 gives width 792, indent 100 and a first line
    // of 692.
    const double width = std::max(double(host ? host->width() : 0) - 8, cellWidth);
    const double indent = std::max(double(caret.x()) - 4, 0.0);
    const double lineHeight = std::max(caret.height(), 1);

    layout_.setText(text);
    layout_.setFont(font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout_.setTextOption(option);
    layout_.beginLayout();
    double y = 0;
    for (int i = 0;; ++i) {
        QTextLine line = layout_.createLine();
        if (!line.isValid()) break;
        const double x = i == 0 ? indent : 0;
        // At least one cell wide, so a caret near the right edge cannot leave a zero or negative
        // width.
        line.setLineWidth(std::max(width - x, cellWidth));
        line.setPosition(QPointF(x, y));
        // Steps by the caret height, not the font's own line height, to keep wrapped lines on the
        // caret's row spacing.
        y += lineHeight;
    }
    layout_.endLayout();
    setGeometry(4, caret.top(), static_cast<int>(width), static_cast<int>(std::max(y, lineHeight)));
    show();
    raise();
    update();
}

void PreeditOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // All backgrounds are filled before any text, so a box taller than the row step cannot cover
    // the line above it.
    for (int i = 0; i < layout_.lineCount(); ++i) {
        const QTextLine line = layout_.lineAt(i);
        QRectF box = line.naturalTextRect();
        box.setTop(line.position().y());
        box.setHeight(std::max(box.height(), line.height()));
        painter.fillRect(box, background_);
    }
    painter.setPen(foreground_);
    layout_.draw(&painter, QPointF(0, 0));
    // Preedit text is underlined, as input methods show it.
    for (int i = 0; i < layout_.lineCount(); ++i) {
        const QTextLine line = layout_.lineAt(i);
        const QRectF box = line.naturalTextRect();
        const double y = line.position().y() + line.ascent() + 2;
        painter.drawLine(QPointF(box.left(), y), QPointF(box.right(), y));
    }
}

}  // namespace tervix::view
