/*
 * Keeps the full string and cuts it only on painting, so a label made wider shows more of it
 * again. The hinted width and the decision to cut both rest on fullWidth(), so a label given its
 * hint draws its text whole.
 */
#include "app/qt/widgets/elided_label.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace app {

ElidedLabel::ElidedLabel(Qt::TextElideMode mode, QWidget* parent) : QWidget(parent), mode_(mode) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ElidedLabel::setFullText(const QString& text) {
    if (text == full_) return;
    full_ = text;
    updateGeometry();
    update();
}

// Measured unrounded: a whole-pixel width rounded down would be a fraction
// short of the text and cut it although it was given all it asked for.
int ElidedLabel::fullWidth() const {
    return int(std::ceil(QFontMetricsF(font()).horizontalAdvance(full_)));
}

QString ElidedLabel::shownText(int width) const {
    // Compared with the rounded-up width sizeHint() asks for: a text 40.3 pixels wide asks for 41
    // and is whole at 41.
    if (fullWidth() <= width) return full_;
    return fontMetrics().elidedText(full_, mode_, width);
}

QString ElidedLabel::shownText() const {
    return shownText(contentsRect().width());
}

QSize ElidedLabel::sizeHint() const {
    const QMargins m = contentsMargins();
    return QSize(fullWidth() + m.left() + m.right(), fontMetrics().height() + m.top() + m.bottom());
}

QSize ElidedLabel::minimumSizeHint() const {
    const QMargins m = contentsMargins();
    // Zero width lets a layout squeeze the label as far as it must, while one line's height stays.
    return QSize(0, fontMetrics().height() + m.top() + m.bottom());
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(palette().color(QPalette::WindowText));
    p.setFont(font());
    p.drawText(contentsRect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownText());
}

void ElidedLabel::changeEvent(QEvent* event) {
    // The hints are measured in the font, so the layout has to ask for them again.
    if (event->type() == QEvent::FontChange) updateGeometry();
    QWidget::changeEvent(event);
}

}  // namespace app
