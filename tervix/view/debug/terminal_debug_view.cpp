/*
 * Paints a stored snapshot of the line ring as rows of text. refresh() replaces the snapshot,
 * hands its status to the child label and schedules a paint; paintEvent() then draws from that
 * copy, so repaints between refreshes show the same rows without taking the terminal lock again.
 */
#include "tervix/view/debug/terminal_debug_view.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QLabel>
#include <QPainter>

namespace tervix {

namespace {

// Pads to three digits so the columns line up: 7 gives "007", while 1234 keeps its four digits.
QString number(int value) { return QString::asprintf("%03d", value); }

}  // namespace

TerminalDebugView::TerminalDebugView(Terminal& terminal, QWidget* parent)
    : QWidget(parent), terminal_(terminal) {
    font_ = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font_.setPointSizeF(8);
    lineHeight_ = QFontMetricsF(font_).height();
    status_ = new QLabel(QStringLiteral("WAITING"), this);
    status_->setFont(font_);
    status_->setTextFormat(Qt::PlainText);
    status_->setGeometry(0, 0, width(), static_cast<int>(lineHeight_) + 2);
}

QString TerminalDebugView::statusText() const { return status_->text(); }

void TerminalDebugView::refresh() {
    latestSnapshot_ = copyDebugSnapshot(terminal_);
    status_->setText(QString::fromStdString(latestSnapshot_->status));
    // The label is placed by hand, so it takes on the view's current width here.
    status_->setGeometry(0, 0, width(), static_cast<int>(lineHeight_) + 2);
    update();
}

void TerminalDebugView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    painter.setPen(Qt::black);
    painter.setFont(font_);
    // A paint that comes before the first refresh() takes its own snapshot.
    if (!latestSnapshot_) latestSnapshot_ = copyDebugSnapshot(terminal_);
    const QFontMetricsF metrics(font_);
    for (const DebugRow& row : latestSnapshot_->rows) {
        // Below the status line, one text line per slot.
        const double baseline = lineHeight_ * (row.logicalIndex + 2) + metrics.ascent();
        // Rows come in rising order, so the first one wholly below the view ends the loop. With
        // line height 10, ascent 8 and height 100, row 8 has baseline 108 and is drawn; row 9 has
        // 118 and stops.
        if (baseline - lineHeight_ > height()) break;
        const QString flags = QString(row.isDisplayRow ? QChar('D') : QChar(' ')) +
                              QString(row.isBaseRow ? QChar('B') : QChar(' '));
        const QString physical = "[" + number(row.logicalIndex) + ":" + number(row.cyclicIndex) +
                                 "]" + flags + QString::fromStdString(row.physicalText);
        const QString logical =
            "[" + number(row.logicalIndex) + "]" + flags + QString::fromStdString(row.logicalText);
        painter.drawText(QPointF(0, baseline), physical);
        // The logical text starts one average character after this row's physical text, so its
        // position varies with that text's length.
        painter.drawText(QPointF(metrics.horizontalAdvance(physical) + metrics.averageCharWidth(),
                                 baseline),
                         logical);
    }
}

}  // namespace tervix
