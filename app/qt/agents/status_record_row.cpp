#include "app/qt/agents/status_record_row.h"

#include <QEvent>
#include <QFontMetrics>

#include <algorithm>

#include "app/core/agents/status_glyphs.h"
#include "app/core/agents/status_line_widths.h"
#include "app/qt/agents/status_icon.h"
#include "app/qt/config/chrome_colours.h"
#include "app/qt/widgets/elided_label.h"
#include "app/qt/widgets/plain_tooltip.h"

namespace app {
namespace {

constexpr int kIcon = 16;
// Between the icon and the label.
constexpr int kSpacing = 6;
// Between the label and the state text: the spacing on either side of a
// spacer of at least 2.
constexpr int kGap = 6 + 2 + 6;

QFont lineFont(QFont f) {
    f.setPixelSize(10);
    f.setWeight(QFont::Medium);
    return f;
}

}  // namespace

StatusRecordRow::StatusRecordRow(const StatusItem& item, const std::string& fallback, QColor ink,
                                 QColor softInk, QWidget* parent)
    : QWidget(parent) {
    setFont(lineFont(font()));
    icon_ = new StatusIcon(item, fallback, kIcon, softInk, this);
    // The row's own tooltip covers the icon too.
    icon_->setToolTip(QString());
    label_ = new ElidedLabel(Qt::ElideRight, this);
    label_->setObjectName("label");
    label_->setFullText(QString::fromStdString(item.label(fallback)));
    setTextColour(label_, ink);
    state_ = new ElidedLabel(Qt::ElideRight, this);
    state_->setObjectName("state");
    state_->setFullText(QString::fromStdString(item.stateLabel()));
    setTextColour(state_, softInk);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    tooltip_ = plainTooltip(statusRowTooltip(item));
    cutTooltip_ = plainTooltip(statusTooltip(item, fallback));
    setToolTip(tooltip_);
    place();
}

QString StatusRecordRow::shownLabel() const {
    return label_->shownText();
}
QString StatusRecordRow::shownState() const {
    return state_->shownText();
}

int StatusRecordRow::lineHeight(const QFont& font) {
    return std::max(kIcon, QFontMetrics(lineFont(font)).height());
}

QSize StatusRecordRow::sizeHint() const {
    const QMargins m = contentsMargins();
    const int height = std::max(kIcon, label_->sizeHint().height());
    return QSize(
        m.left() + kIcon + kSpacing + label_->fullWidth() + kGap + state_->fullWidth() + m.right(),
        m.top() + height + m.bottom());
}

QSize StatusRecordRow::minimumSizeHint() const {
    const QMargins m = contentsMargins();
    return QSize(m.left() + kIcon + m.right(), sizeHint().height());
}

void StatusRecordRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

void StatusRecordRow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ContentsRectChange || event->type() == QEvent::FontChange) {
        updateGeometry();
        place();
    }
}

void StatusRecordRow::place() {
    if (!state_) return;  // still being made
    const QRect r = contentsRect();
    const int middle = r.top() + r.height() / 2;
    icon_->setGeometry(r.left(), middle - kIcon / 2, kIcon, kIcon);
    const int textHeight = label_->sizeHint().height();
    const int room = r.width() - kIcon - kSpacing - kGap;
    const StatusLineWidths widths =
        statusLineWidths(room, label_->fullWidth(), state_->fullWidth());
    const int textTop = middle - textHeight / 2;
    label_->setGeometry(r.left() + kIcon + kSpacing, textTop, widths.label, textHeight);
    state_->setGeometry(r.right() + 1 - widths.state, textTop, widths.state, textHeight);
    if (const QString& tip = widths.label < label_->fullWidth() ? cutTooltip_ : tooltip_; toolTip() != tip)
        setToolTip(tip);
}

}  // namespace app
