#include "app/qt/agents/agent_summary_view.h"

#include <QHBoxLayout>
#include <QLabel>

#include "app/qt/config/chrome_colours.h"
#include "app/qt/widgets/plain_tooltip.h"
#include "app/qt/widgets/spinner.h"
#include "app/qt/widgets/symbol_glyphs.h"
#include "app/qt/workspace/workspace.h"

namespace app {

AgentSummary::AgentSummary(Workspace& ws, QWidget* parent) : QWidget(parent), ws_(ws) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 0, 6, 0);
    row->setSpacing(10);
    QFont f = font();
    f.setPixelSize(12);
    f.setWeight(QFont::Medium);
    setFont(f);
    refresh();
}

void AgentSummary::refresh() {
    const AgentCounts counts = countAgentStates(ws_.sessionAgentStates());
    const ChromeColours c = ChromeColours::of(ws_);
    // Most status updates change none of the three numbers; a theme changes
    // the inks without a change of the desktop's appearance.
    if (built_ && counts == counts_ && c.ink == ink_ && c.inkSoft == soft_) return;
    built_ = true;
    counts_ = counts;
    ink_ = c.ink;
    soft_ = c.inkSoft;
    QLayout* row = layout();
    while (QLayoutItem* item = row->takeAt(0)) {
        if (item->layout()) {
            while (QLayoutItem* inner = item->layout()->takeAt(0)) {
                delete inner->widget();
                delete inner;
            }
        }
        delete item->widget();
        delete item;
    }
    const auto group = [&](int count, QWidget* icon, const std::string& help, const char* name) {
        if (count <= 0) {
            delete icon;
            return;
        }
        auto* g = new QHBoxLayout();
        g->setSpacing(4);
        icon->setFixedSize(13, 13);
        icon->setParent(this);
        auto* number = new QLabel(QString::number(count), this);
        number->setObjectName(QString::fromLatin1(name));
        icon->setObjectName(QString::fromLatin1(name) + QLatin1String("Icon"));
        QFont digits = font();
        number->setFont(digits);
        setTextColour(number, c.inkSoft);
        number->setToolTip(plainTooltip(help));
        icon->setToolTip(plainTooltip(help));
        g->addWidget(icon);
        g->addWidget(number);
        static_cast<QHBoxLayout*>(row)->addLayout(g);
    };
    const auto glyph = [&](const char* symbol, const QColor& colour) {
        auto* label = new QLabel(symbolGlyph(symbol));
        QFont small = font();
        small.setPixelSize(11);
        label->setFont(small);
        label->setAlignment(Qt::AlignCenter);
        setTextColour(label, colour);
        return label;
    };
    // The system yellow and green.
    group(counts.attention, glyph("smallcircle.filled.circle", QColor(255, 204, 0)), attentionHelp(counts.attention),
          "attention");
    group(counts.working, new Spinner(c.ink, c.inkSoft), workingHelp(counts.working), "working");
    group(counts.done, glyph("checkmark.circle.fill", QColor(52, 199, 89)), doneHelp(counts.done), "done");
    setVisible(counts.attention + counts.working + counts.done > 0);
}

}  // namespace app
