/*
 * Builds one status item as a row, with icon and label at the left and the state text pushed to
 * the right edge. Everything is read from the item in the constructor, so showing a changed item
 * takes a new row.
 */
#include "app/qt/status_record_row.h"

#include <QHBoxLayout>
#include <QLabel>

#include "app/core/status_glyphs.h"
#include "app/qt/chrome_colours.h"
#include "app/qt/status_icon.h"

namespace app {

QString plainTooltip(const std::string& text) { return QString::fromStdString(text).toHtmlEscaped(); }

StatusRecordRow::StatusRecordRow(const StatusItem& item, const std::string& fallback, QColor ink, QColor softInk,
                                 QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    QFont f = font();
    f.setPixelSize(10);
    f.setWeight(QFont::Medium);
    // The labels made below inherit this font from the row.
    setFont(f);
    auto* icon = new StatusIcon(item, fallback, 16, softInk, this);
    // The row's own tooltip covers the icon too.
    icon->setToolTip(QString());
    auto* label = new QLabel(QString::fromStdString(item.label(fallback)), this);
    // A QLabel by default guesses whether its text is markup; a fixed format shows tags as typed.
    label->setTextFormat(Qt::PlainText);
    setTextColour(label, ink);
    auto* state = new QLabel(QString::fromStdString(item.stateLabel()), this);
    state->setTextFormat(Qt::PlainText);
    setTextColour(state, softInk);
    row->addWidget(icon, 0, Qt::AlignVCenter);
    row->addWidget(label, 0, Qt::AlignVCenter);
    row->addStretch(1);
    // Still keeps the texts apart when the stretch shrinks to nothing.
    row->addSpacing(2);
    row->addWidget(state, 0, Qt::AlignVCenter);
    setToolTip(plainTooltip(statusRowTooltip(item)));
}

}  // namespace app
