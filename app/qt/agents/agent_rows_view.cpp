/*
 * Builds and paints the list of agents and the card that can surround it. A card gathers a tab's
 * agents, natives and counts, lays out a summary button, the rows and a footer, and leaves the
 * rows to addAgentRows, which can also fill a column outside a card. Texts and states are gathered
 * when a widget is built, while the painting code works out its colours at each paint. Card and
 * rows share agentCardFill, so that a row can choose text colours that suit the card beneath it.
 */
#include "app/qt/agents/agent_rows_view.h"

#include <QDateTime>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

#include "app/qt/config/chrome_colours.h"
#include "app/qt/agents/git_heads.h"
#include "app/qt/widgets/plain_tooltip.h"
#include "app/qt/agents/status_icon.h"
#include "app/qt/widgets/symbol_glyphs.h"
#include "app/qt/workspace/workspace.h"

namespace app {
namespace {

QFont sized(QFont f, int pixels, QFont::Weight weight = QFont::Normal) {
    f.setPixelSize(pixels);
    f.setWeight(weight);
    return f;
}

QLabel* plainLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    // Names, titles and branches come from outside this code, so they are shown literally; Qt
    // would otherwise guess whether a text is rich text.
    label->setTextFormat(Qt::PlainText);
    // Its natural width when there is room, cut when there is not.
    label->setMinimumWidth(1);
    label->setFont(font);
    setTextColour(label, colour);
    return label;
}

// A plain button over its whole rectangle whose content is laid out inside it.
class PlainButton : public QAbstractButton {
  public:
    using QAbstractButton::QAbstractButton;
    // The size follows the layout inside the button. Without a layout the size is invalid, which
    // Qt takes as no recommendation.
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(); }
    QSize minimumSizeHint() const override { return layout() ? layout()->minimumSize() : QSize(); }

  protected:
    // QAbstractButton leaves this pure virtual, so it must be defined. Nothing is drawn here: the
    // child labels paint themselves and the card's fill shows through between them.
    void paintEvent(QPaintEvent*) override {}
};

}  // namespace

// The card paints this fill and its rows pass it to their colour choice, so a change here affects
// both the background and the text on it.
QColor agentCardFill(const ChromeColours& c, bool on) { return withOpacity(c.activeTab, on ? 0.55 : 0.22); }

AgentRow::AgentRow(Workspace& ws, std::string pane, std::string label, bool on, std::optional<std::string> branch,
                   std::optional<ProgramStatus> native, OpenPane open, QWidget* parent)
    : QAbstractButton(parent), ws_(ws), pane_(std::move(pane)), label_(std::move(label)), on_(on),
      branch_(std::move(branch)) {
    // A native agent's state comes from its own status record, and only the program is taken from
    // the pane that holds it. Either way paintEvent draws from what is stored here, not from the
    // workspace's metadata.
    if (native) meta_ = nativeAgentMeta(NativeAgent{pane_, {}, *native}, ws_.metaRef(pane_).program);
    else meta_ = ws_.metaRef(pane_);
    state_ = agentRowState(meta_);
    setFont(sized(font(), 13));
    setCursor(Qt::PointingHandCursor);
    setToolTip(plainTooltip(agentRowTooltip(label_, meta_)));
    // An empty open makes the row jump to its pane itself. AgentCard relies on this by passing
    // nullptr for its rows.
    connect(this, &QAbstractButton::clicked, this, [this, open = std::move(open)] {
        if (open) open(pane_);
        else ws_.jump(pane_);
    });
}

// The taller of the 14 pixel tile and one line of text, plus 4 above and 4 below: a 16 pixel line
// gives 24. It is static so that addAgentRows can size a blank line without making a row.
int AgentRow::rowHeight(const QFont& font) { return std::max(14, QFontMetrics(sized(font, 13)).height()) + 8; }

QSize AgentRow::sizeHint() const { return QSize(200, rowHeight(font())); }

// A minimum width of 0 lets the column squeeze the row; paintEvent then cuts the name and the
// branch to fit.
QSize AgentRow::minimumSizeHint() const { return QSize(0, sizeHint().height()); }

// Works inwards from both ends: the tile takes the left, the state text keeps its full width on
// the right, and the name and branch get what remains between them.
void AgentRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ChromeColours c = ChromeColours::of(ws_);
    // What the row's texts lie on: the card it is listed in, and its own
    // highlight.
    std::vector<QColor> fills;
    // Only a row whose direct parent is a card lies on a card fill. The fills are listed from the
    // bottom up, so the highlight must be added after the card's.
    if (auto* card = qobject_cast<AgentCard*>(parentWidget())) fills.push_back(agentCardFill(c, card->on()));
    if (on_) {
        const QColor fill = withOpacity(c.activeTab, 0.55);
        fills.push_back(fill);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 8, 8);
        p.fillPath(shape, fill);
    }
    const QColor ink = c.on(c.ink, fills), soft = c.on(c.inkSoft, fills);
    // Content padded 6 left and right, 4 top and bottom.
    const QRect inner = rect().adjusted(6, 4, -6, -4);
    int x = inner.left();
    paintProgramTile(p, QRectF(x, inner.center().y() - 6.5, 14, 14), meta_.program, soft);
    x += 14 + 8;
    const QString state = QString::fromStdString(state_.label);
    const int stateWidth = fontMetrics().horizontalAdvance(state);
    // The state is measured before the name is drawn, with a gap of 6, so a long name can't run
    // into it.
    const int textRight = inner.right() - stateWidth - 6;
    p.setFont(font());
    p.setPen(ink);
    const QString fullName = QString::fromStdString(label_);
    const QFont small = sized(font(), 11);
    const QString branchText =
        branch_ ? symbolGlyph("arrow.triangle.branch") + QLatin1Char(' ') + QString::fromStdString(*branch_) : QString();
    // Too narrow for both: the name and the branch share the room, the
    // shorter one whole when it fits in its half.
    const int room = std::max(0, textRight - x);
    int nameRoom = room;
    if (branch_) {
        // With a room of 200 the half is 100. A name of 80 beside a branch of 150 keeps its 80; a
        // name of 150 beside a branch of 60 gets 140; when both are 150 the name gets 100. The
        // branch's width includes the gap of 6 before it.
        const int nameWide = fontMetrics().horizontalAdvance(fullName);
        const int branchWide = QFontMetrics(small).horizontalAdvance(branchText) + 6;
        if (nameWide + branchWide > room) {
            const int half = room / 2;
            nameRoom = nameWide <= half ? nameWide : branchWide <= half ? room - branchWide : half;
        }
    }
    const QString name = fontMetrics().elidedText(fullName, Qt::ElideRight, nameRoom);
    p.drawText(QRect(x, inner.top(), nameRoom, inner.height()), Qt::AlignLeft | Qt::AlignVCenter, name);
    // Advances by the width of the text as drawn, not by nameRoom, so the branch follows directly
    // after a short or cut name.
    x += fontMetrics().horizontalAdvance(name) + 6;
    // With no room left of the state text, the branch is left out altogether.
    if (branch_ && x < textRight) {
        p.setFont(small);
        p.setPen(soft);
        const QString& text = branchText;
        p.drawText(QRect(x, inner.top(), textRight - x, inner.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(small).elidedText(text, Qt::ElideRight, textRight - x));
    }
    // The branch may have switched to the small font, and stateWidth was measured in the row's own
    // font, so that font must be set again.
    p.setFont(font());
    p.setPen(c.statusText(state_.colour, fills));
    p.drawText(QRect(inner.right() - stateWidth, inner.top(), stateWidth, inner.height()),
               Qt::AlignRight | Qt::AlignVCenter, state);
}

namespace {

// How far a row reaches beyond its column on either side: its content lines
// up with the column's, and only its highlight reaches out.
constexpr int kRowOutset = 6;

// Translates between the column and the row. The layout sees the content's width, while the row
// gets 6 more on each side: a slot at x 10, 200 wide, places the row at x 4, 212 wide. Since the
// row pads its content by 6, that content starts at 10 again. All five overrides must use the same
// outset, or the layout's sums go wrong.
class OutsetRowItem : public QWidgetItem {
  public:
    using QWidgetItem::QWidgetItem;
    void setGeometry(const QRect& r) override { QWidgetItem::setGeometry(r.adjusted(-kRowOutset, 0, kRowOutset, 0)); }
    QSize sizeHint() const override { return narrower(QWidgetItem::sizeHint()); }
    QSize minimumSize() const override { return narrower(QWidgetItem::minimumSize()); }
    QSize maximumSize() const override { return narrower(QWidgetItem::maximumSize()); }
    QRect geometry() const override { return QWidgetItem::geometry().adjusted(kRowOutset, 0, -kRowOutset, 0); }

  private:
    // Held at zero because a row's minimum width can be 0, which would otherwise become -12.
    static QSize narrower(QSize s) { return QSize(std::max(0, s.width() - 2 * kRowOutset), s.height()); }
};

void addRow(QBoxLayout* column, AgentRow* row) {
    // Added as a widget first, which makes it the layout's child, then held
    // by the outset item instead of the plain one.
    column->addWidget(row);
    // takeAt passes ownership of the plain item to the caller, so it is deleted here. The row
    // itself survives, because a widget item does not own its widget.
    delete column->takeAt(column->count() - 1);
    column->addItem(new OutsetRowItem(row));
}

}  // namespace

// Supplies the default order when the caller has no lines of its own: the agents first, then the
// natives. An empty key marks a line as an agent, which is how the other overload tells the two
// kinds apart.
void addAgentRows(QBoxLayout* column, QWidget* parent, Workspace& ws, GitHeads& heads,
                  const std::vector<std::string>& agents, const std::vector<NativeAgent>& natives,
                  const AgentFamily& family, const std::optional<std::string>& focusedPane,
                  const std::optional<std::string>& head, bool local, OpenPane open) {
    std::vector<SidebarLine> lines;
    for (const std::string& agent : agents) lines.push_back({agent, {}});
    for (const NativeAgent& native : natives) lines.push_back({native.pane, native.key});
    addAgentRows(column, parent, ws, heads, agents, natives, lines, family, focusedPane, head, local,
                 std::move(open));
}

// Adds one widget per line, in the order of lines. A line whose agent or native is not in the
// given lists becomes a blank of a row's height, so the lines after it keep their places.
void addAgentRows(QBoxLayout* column, QWidget* parent, Workspace& ws, GitHeads& heads,
                  const std::vector<std::string>& agents, const std::vector<NativeAgent>& natives,
                  const std::vector<SidebarLine>& lines, const AgentFamily& family,
                  const std::optional<std::string>& focusedPane, const std::optional<std::string>& head, bool local,
                  OpenPane open) {
    const GitHeadLookup lookup = heads.lookup();
    for (const SidebarLine& line : lines) {
        AgentRow* row = nullptr;
        if (line.key.empty()) {
            if (std::find(agents.begin(), agents.end(), line.pane) != agents.end()) {
                std::optional<std::string> branch = local ? family.branch(line.pane, head, lookup) : std::nullopt;
                // open is copied into each row and not moved, since later rows need it too.
                row = new AgentRow(ws, line.pane, family.label(line.pane), focusedPane == line.pane, std::move(branch),
                                   std::nullopt, open, parent);
                row->setObjectName(QString::fromStdString(line.pane));
            }
        } else {
            const auto native = std::find_if(natives.begin(), natives.end(), [&](const NativeAgent& n) {
                // Both parts must match; the pane alone would pick the first native listed for it,
                // whichever one the line means.
                return n.pane == line.pane && n.key == line.key;
            });
            if (native != natives.end()) {
                // A native's row is never highlighted as focused and shows no branch.
                row = new AgentRow(ws, native->pane, nativeAgentLabel(*native), false, std::nullopt, native->record,
                                   open, parent);
                row->setObjectName(QString::fromStdString(native->id()));
            }
        }
        if (row) {
            addRow(column, row);
            continue;
        }
        auto* blank = new QWidget(parent);
        blank->setFixedHeight(AgentRow::rowHeight(parent->font()));
        column->addWidget(blank);
    }
}

OrchestratorMark::OrchestratorMark(int size, QWidget* parent)
    : QLabel(symbolGlyph("point.3.connected.trianglepath.dotted"), parent) {
    setFont(sized(font(), size + 2, QFont::Bold));
    // The system purple.
    setTextColour(this, QColor(0xaf, 0x52, 0xde));
    setToolTip(QStringLiteral("Orchestrating agents"));
}

// Gives the time for a start that falls on the current local date and the date for any other. The
// day is checked only at the call, so a text already placed in a label does not change at
// midnight.
QString AgentCard::startText(double secondsSinceEpoch) {
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(qint64(secondsSinceEpoch * 1000));
    const QLocale locale;
    if (when.date() == QDate::currentDate()) {
        // Hours and minutes only, even where the short form carries seconds.
        QString format = locale.timeFormat(QLocale::ShortFormat);
        format.remove(QStringLiteral(":ss")).remove(QStringLiteral(".ss"));
        return locale.toString(when.time(), format);
    }
    // Abbreviated month and day, in the locale's order, without the year.
    QString format = locale.dateFormat(QLocale::ShortFormat);
    // Qt formats write the day as d and the month as M, so their order shows the locale's habit:
    // dd/MM/yyyy gives "5 Mar" in English, M/d/yy gives "Mar 5".
    const bool dayFirst = format.indexOf(QLatin1Char('d')) < format.indexOf(QLatin1Char('M'));
    return locale.toString(when.date(), dayFirst ? QStringLiteral("d MMM") : QStringLiteral("MMM d"));
}

// Builds the card from top to bottom: summary, rows, footer. The label texts and their colours are
// fixed here, whereas paintEvent works out the fill anew at each paint.
AgentCard::AgentCard(Workspace& ws, GitHeads& heads, const Tab& tab, const AgentFamily& family, bool local, bool on,
                     std::optional<std::string> focusedPane, const std::vector<SidebarLine>& rowLines,
                     std::function<void()> select, QWidget* parent)
    : QWidget(parent), ws_(ws), tabID_(tab.id), on_(on) {
    const ChromeColours c = ChromeColours::of(ws_);
    const QColor cardInk = c.on(c.ink, {agentCardFill(c, on)}), soft = c.on(c.inkSoft, {agentCardFill(c, on)});
    const PaneMeta& summaryMeta = ws_.metaRef(tab.focus);
    const std::vector<std::string> agents = family.agents(tab);
    const std::vector<NativeAgent> natives = family.natives(tab, agents);
    const AgentCardCounts counts = agentCardCounts(agents, natives, ws_.metas());
    // A tab that is not local has no head: the footer then holds only the mark, and addAgentRows
    // leaves out the branches.
    const std::optional<std::string> head = local ? heads.describe(summaryMeta.pwd) : std::nullopt;

    auto* column = new QVBoxLayout(this);
    // The extra 3 at top and bottom matches the inset of the shape in paintEvent, so the padding
    // inside the visible card stays about 10 on every side.
    column->setContentsMargins(10, 10 + 3, 10, 10 + 3);
    column->setSpacing(4);

    // The summary: program and start, the pane's name, the counts.
    summary_ = new PlainButton(this);
    summary_->setObjectName("summary");
    summary_->setCursor(Qt::PointingHandCursor);
    connect(summary_, &QAbstractButton::clicked, this, [select = std::move(select)] { select(); });
    auto* lines = new QVBoxLayout(summary_);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(5);
    auto* top = new QHBoxLayout();
    top->setSpacing(7);
    auto* tile = new QWidget(summary_);
    // Only holds the tile's place in the layout and tells paintEvent where to draw it.
    tile->setFixedSize(16, 16);
    tile->setAttribute(Qt::WA_TransparentForMouseEvents);
    const Program program = summaryMeta.program;
    tile->setObjectName("tile");
    const QFont line = sized(font(), 12, QFont::Medium);
    top->addWidget(tile);
    top->addWidget(plainLabel(QString::fromStdString(program.title()), line, soft, summary_));
    top->addStretch(1);
    top->addSpacing(6);
    if (summaryMeta.started) top->addWidget(plainLabel(startText(*summaryMeta.started), line, soft, summary_));
    lines->addLayout(top);
    // A pane without a label of its own shows its title.
    auto* name = plainLabel(QString::fromStdString(summaryMeta.label.value_or(summaryMeta.title)),
                            sized(font(), 14, QFont::DemiBold), cardInk, summary_);
    name->setObjectName("name");
    name->setMinimumWidth(0);
    // Ignoring the preferred width, along with the minimum of 0, lets a long name be cut off
    // instead of widening the card.
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    lines->addWidget(name);
    auto* countRow = new QHBoxLayout();
    countRow->setContentsMargins(0, 2, 0, 0);
    count_ = plainLabel(QString::fromStdString(agentCountText(counts.total)), sized(font(), 12), soft, summary_);
    count_->setObjectName("count");
    QFont digits = sized(font(), 12);
    done_ = plainLabel(QString::fromStdString(agentCardDoneText(counts)), digits, soft, summary_);
    done_->setObjectName("done");
    countRow->addWidget(count_);
    countRow->addStretch(1);
    countRow->addSpacing(6);
    countRow->addWidget(done_);
    lines->addLayout(countRow);
    column->addWidget(summary_);
    // Mouse events over the labels go to the button beneath, so the whole summary acts as one
    // target. The rows are not children of summary_ and keep their own clicks.
    for (QLabel* l : summary_->findChildren<QLabel*>()) l->setAttribute(Qt::WA_TransparentForMouseEvents);

    addAgentRows(column, this, ws_, heads, agents, natives, rowLines, family, focusedPane, head, local, nullptr);

    auto* footer = new QHBoxLayout();
    footer->setContentsMargins(0, 4, 0, 0);
    if (head) {
        auto* headLabel = plainLabel(symbolGlyph("arrow.triangle.branch") + QLatin1Char(' ') + QString::fromStdString(*head),
                                     sized(font(), 12), soft, this);
        headLabel->setObjectName("head");
        footer->addWidget(headLabel);
    }
    footer->addStretch(1);
    footer->addSpacing(6);
    footer->addWidget(new OrchestratorMark(13, this));
    column->addLayout(footer);
    setToolTip(plainTooltip(tab.label));
    // The summary's tile is painted by the card (see paintEvent).
    summaryProgram_ = program;
}

QString AgentCard::countText() const { return count_->text(); }
QString AgentCard::doneText() const { return done_->text(); }

// Rows are direct children because the card is passed to addAgentRows as their parent. Blank lines
// are plain widgets and are not returned, so there can be fewer rows than lines.
std::vector<AgentRow*> AgentCard::rows() const {
    std::vector<AgentRow*> out;
    for (AgentRow* r : findChildren<AgentRow*>(Qt::FindDirectChildrenOnly)) out.push_back(r);
    return out;
}

void AgentCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ChromeColours c = ChromeColours::of(ws_);
    QPainterPath shape;
    // The quarter pixel is half the 0.5 pen, which keeps the outline inside the widget. The
    // further 3 at top and bottom leave a clear strip above and below the card.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.25, 3.25, -0.25, -3.25), 12, 12);
    const QColor fill = agentCardFill(c, on_);
    p.fillPath(shape, fill);
    p.setPen(QPen(c.paneStroke, 0.5));
    p.drawPath(shape);
    // The tile sits inside the summary button, so its corner is mapped to the card's coordinates.
    // Children paint after the card, but the button and the placeholder draw nothing over this
    // spot.
    if (auto* tile = findChild<QWidget*>("tile"))
        paintProgramTile(p, QRectF(tile->mapTo(this, QPoint(0, 0)), QSizeF(16, 16)), summaryProgram_,
                         c.on(c.inkSoft, {fill}));
}

}  // namespace app
