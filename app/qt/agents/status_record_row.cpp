#include "app/qt/agents/status_record_row.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

#include "app/core/agents/status_glyphs.h"
#include "app/qt/config/chrome_colours.h"
#include "app/qt/widgets/plain_tooltip.h"
#include "app/qt/agents/status_icon.h"

namespace app {
namespace {

// One line of plain text that ends in an ellipsis when the row is too
// narrow for it, as the record's label in a narrow sidebar.
class CutLabel : public QLabel {
  public:
    CutLabel(const QString& text, QWidget* parent) : QLabel(parent) {
        setTextFormat(Qt::PlainText);
        setText(text);
    }
    QSize minimumSizeHint() const override { return QSize(0, QLabel::minimumSizeHint().height()); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(contentsRect(), Qt::AlignLeft | Qt::AlignVCenter,
                   fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width()));
    }
};

}  // namespace

StatusRecordRow::StatusRecordRow(const StatusItem& item, const std::string& fallback, QColor ink, QColor softInk,
                                 QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    QFont f = font();
    f.setPixelSize(10);
    f.setWeight(QFont::Medium);
    setFont(f);
    auto* icon = new StatusIcon(item, fallback, 16, softInk, this);
    // The row's own tooltip covers the icon too.
    icon->setToolTip(QString());
    auto* label = new CutLabel(QString::fromStdString(item.label(fallback)), this);
    label->setObjectName("label");
    setTextColour(label, ink);
    auto* state = new QLabel(QString::fromStdString(item.stateLabel()), this);
    state->setTextFormat(Qt::PlainText);
    setTextColour(state, softInk);
    row->addWidget(icon, 0, Qt::AlignVCenter);
    row->addWidget(label, 1, Qt::AlignVCenter);
    row->addSpacing(2);
    row->addWidget(state, 0, Qt::AlignVCenter);
    setToolTip(plainTooltip(statusRowTooltip(item)));
}

}  // namespace app
