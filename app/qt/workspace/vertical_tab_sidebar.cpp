/*
 * Builds a vertical list of workspaces and their tabs between a draggable header and a status
 * footer. refresh() drives the list: it notes what the pointer holds in place and where everything
 * is drawn, then rebuilds what changed and slides the rest. Change is found by comparing
 * fingerprint strings, first for a workspace's section and then for a tab's entry, so a newly
 * displayed value has to enter both. buildSection() turns tabs into rows or cards, whose clicks go
 * back to the Workspace as session and focus changes. Rows paint no background; an event filter
 * paints the selected row's highlight on the list beneath them.
 */
#include "app/qt/workspace/vertical_tab_sidebar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWindow>

#include "app/core/agents/agent_family.h"
#include "app/core/shell/keyboard_commands.h"
#include "app/core/workspace/tab_lists.h"
#include "app/core/workspace/tab_task_state.h"
#include "app/qt/agents/agent_rows_view.h"
#include "app/qt/agents/agent_summary_view.h"
#include "app/qt/widgets/bar_controls.h"
#include "app/qt/config/chrome_colours.h"
#include "app/qt/client/daemon_client.h"
#include "app/qt/agents/git_heads.h"
#include "app/qt/workspace/hidden_panes.h"
#include "app/qt/widgets/plain_tooltip.h"
#include "app/qt/shell/shortcut_text.h"
#include "app/qt/workspace/sliding_highlight.h"
#include "app/qt/workspace/tab_motion.h"
#include "app/qt/widgets/spinner.h"
#include "app/qt/agents/status_record_row.h"
#include "app/qt/workspace/tile_stack.h"
#include "app/qt/shell/update_button.h"
#include "app/qt/shell/update_feed_controller.h"
#include "app/qt/workspace/workspace.h"

namespace app {
namespace {

// Marks a tab's row or card among a section's children.
constexpr const char* kTabEntry = "orvaneTabEntry";

// Lets the empty part of the header move the window; the buttons on it take their own presses.
class DragHeader : public QWidget {
  public:
    using QWidget::QWidget;

  protected:
    void mousePressEvent(QMouseEvent*) override {
        // The window system runs the move from here on. The handle is null until the window has a
        // native window.
        if (QWindow* w = window()->windowHandle()) w->startSystemMove();
    }
};

// Works on its own copy of the font, so the caller's font keeps its size and weight.
QFont sized(QFont f, int pixels, QFont::Weight weight = QFont::Normal) {
    f.setPixelSize(pixels);
    f.setWeight(weight);
    return f;
}

}  // namespace

// Takes its tiles, title, spinner and status lines once, here. There is no update path:
// buildSection() makes a new row when the entry's fingerprint changes.
SidebarTabRow::SidebarTabRow(Workspace& ws, const Tab& tab, bool on, const std::vector<SidebarLine>& lines,
                             std::function<void(const std::string& pane)> select, QWidget* parent)
    : QAbstractButton(parent), ws_(ws), tabID_(tab.id), on_(on) {
    // refresh() and buildSection() recognise an entry by this name when they match old places to
    // new ones, so it has to stay the tab's id.
    setObjectName(QString::fromStdString(tab.id));
    setToolTip(plainTooltip(tab.label));
    setCursor(Qt::PointingHandCursor);
    // mousePressEvent() leaves the pane of a pressed status line in pressedPane_. A press
    // elsewhere, or a click from the keyboard, leaves it empty and falls back to the tab's focused
    // pane. It is cleared before select runs, so a later keyboard click cannot reuse it.
    connect(this, &QAbstractButton::clicked, this, [this, select = std::move(select), focus = tab.focus] {
        const std::string pane = pressedPane_.empty() ? focus : pressedPane_;
        pressedPane_.clear();
        select(pane);
    });
    const ChromeColours c = ChromeColours::of(ws_);
    // The selected row's texts lie on its highlight.
    const std::vector<QColor> fills = on_ ? std::vector<QColor>{withOpacity(c.activeTab, 0.55)} : std::vector<QColor>{};
    // The 0.55 above is the factor eventFilter() applies to the highlight it paints, so the two
    // belong together: these inks are picked for that fill.
    const QColor ink = c.on(c.ink, fills), soft = c.on(c.inkSoft, fills);
    const TabTaskState state = ws_.taskState(tab);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 4, 8, 4);
    column->setSpacing(5);
    auto* top = new QHBoxLayout();
    top->setSpacing(9);
    tiles_ = new TileStack(ws_, 20, this);
    tiles_->setTab(tab);
    // The selected row shows no dot. Selecting a tab changes its entry's fingerprint, so the row
    // is made anew without it.
    tiles_->setDone(state.done && !on_);
    top->addWidget(tiles_);
    const TabTitle title = tabTitle(ws_.metaRef(tab.focus));
    QString text = QString::fromStdString(title.title).toHtmlEscaped();
    if (title.cwd)
        text += QStringLiteral(" <span style=\"color: %1\">%2</span>")
                    .arg(soft.name(QColor::HexArgb), QString::fromStdString(*title.cwd).toHtmlEscaped());
    // Rich text only for the two colours; both parts are escaped.
    auto* label = new QLabel(text, this);
    label->setObjectName("title");
    label->setTextFormat(Qt::RichText);
    label->setFont(sized(font(), 13, QFont::Medium));
    setTextColour(label, ink);
    // With its size hint ignored and no minimum, a long title is cut at the row's edge instead of
    // widening the row.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    label->setMinimumWidth(0);
    // Presses on the title reach the row itself, which is the button.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    top->addWidget(label, 1);
    spinner_ = new Spinner(ink, soft, this);
    spinner_->setFixedSize(12, 12);
    spinner_->setVisible(state.working);
    top->addWidget(spinner_);
    column->addLayout(top);
    for (const SidebarLine& line : lines) {
        const PaneMeta& meta = ws_.metaRef(line.pane);
        const auto record = meta.statuses.find(line.key);
        // A shape held back under the pointer can name a record that has since gone. A blank of
        // one line's height keeps everything below at its place; it is not in linePanes_, so a
        // press on it picks the tab's focused pane.
        if (record == meta.statuses.end()) {
            auto* blank = new QWidget(this);
            blank->setFixedHeight(StatusRecordRow::lineHeight(font()));
            column->addWidget(blank);
            continue;
        }
        auto* row = new StatusRecordRow(StatusItem{line.key, record->second}, meta.program.title(), ink, soft, this);
        row->setContentsMargins(29, 0, 0, 0);
        column->addWidget(row);
        // Lets mousePressEvent() find the pane behind a pressed line.
        linePanes_.emplace_back(row, line.pane);
        ++statusLines_;
    }
}

// Asks for the spinner's own hidden flag: isVisible() would also be false whenever the row or the
// sidebar is not on screen.
bool SidebarTabRow::spinnerShown() const { return !spinner_->isHidden(); }
bool SidebarTabRow::doneDotShown() const { return tiles_->doneShown(); }
QSize SidebarTabRow::sizeHint() const { return layout()->sizeHint(); }
QSize SidebarTabRow::minimumSizeHint() const { return layout()->minimumSize(); }

VerticalTabSidebar::VerticalTabSidebar(Workspace& ws, DaemonClient& daemon, GitHeads& heads, QWidget* parent)
    : QWidget(parent), ws_(ws), heads_(heads) {
    setObjectName("sidebar");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(8);

    header_ = new DragHeader(this);
    auto* headerRow = new QHBoxLayout(header_);
    headerRow->setContentsMargins(0, 0, 4, 0);
    headerRow->setSpacing(0);
    // Starts at no width; refresh() widens it to keep the window's buttons clear. The layout owns
    // it once it is added.
    controlsSpace_ = new QSpacerItem(0, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
    headerRow->addSpacerItem(controlsSpace_);
    headerRow->addStretch(1);
    palette_ = paletteButton(ws_, header_);
    headerRow->addWidget(palette_);
    auto* newTab = barButton("plus", QStringLiteral("New Tab (%1)").arg(shortcutText(CommandAction::newTab)),
                             [this] { ws_.newTab(); }, header_);
    newTab->setObjectName("newTab");
    headerRow->addWidget(newTab);
    outer->addWidget(header_);

    scroll_ = new QScrollArea(this);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setClearBackground(scroll_);
    auto* content = new QWidget();
    content->setObjectName("workspaceList");
    setClearBackground(content);
    // The list takes the sidebar's width, whatever its rows would like:
    // long names are cut, never scrolled sideways.
    content->setMinimumWidth(1);
    column_ = new QVBoxLayout(content);
    column_->setContentsMargins(8, 0, 8, 0);
    column_->setSpacing(2);
    scroll_->setWidget(content);
    // The list paints the selected row's highlight below the rows, so it can
    // glide between them.
    rowHighlight_ = new SlidingHighlight(*content);
    // The list is watched for its paint events, to draw the highlight, and the viewport for the
    // pointer leaving, to release held entries.
    content->installEventFilter(this);
    scroll_->viewport()->installEventFilter(this);
    setClearBackground(scroll_->viewport());
    outer->addWidget(scroll_, 1);

    auto* footer = new QWidget(this);
    auto* footerColumn = new QVBoxLayout(footer);
    footerColumn->setContentsMargins(12, 0, 12, 10);
    footerColumn->setSpacing(6);
    // The error and the notice above the footer's controls, as wide as the
    // sidebar and wrapped: a row beside them would cut them.
    status_ = new BarStatus(ws_, daemon, footer, BarStatus::Shape::column);
    footerColumn->addWidget(status_);
    auto* footerRow = new QHBoxLayout();
    footerRow->setSpacing(6);
    footerColumn->addLayout(footerRow);
    summary_ = new AgentSummary(ws_, footer);
    footerRow->addWidget(summary_);
    footerRow->addStretch(1);
    auto* pickerButton = barButton("rectangle.stack.badge.plus", QStringLiteral("Workspaces"), [this] {
        // The palette is closed first, so that opening the picker does not leave both open.
        ws_.setPaletteOpen(false);
        ws_.setSessionPickerOpen(!ws_.sessionPickerOpen());
    }, footer);
    // refresh() finds the button by this name to recolour it.
    pickerButton->setObjectName("workspaces");
    footerRow->addWidget(pickerButton);
    outer->addWidget(footer);
    // Has to come last, as it uses the header, list, status and summary made above. No tabs are
    // recorded yet, so the first fill neither slides nor fades.
    refresh();
}

// Adds the button at most once, and not while updates are disabled, so it may be called again
// later.
void VerticalTabSidebar::showUpdates(UpdateController& updates) {
    if (updateButton_ || !updates.enabled()) return;
    updateButton_ = new UpdateButton(updates, header_);
    auto* row = static_cast<QHBoxLayout*>(header_->layout());
    // Goes in just before the palette button. With the spacer at 0, the stretch at 1 and the
    // palette at 2, the new button takes 2 and the palette moves to 3.
    row->insertWidget(row->indexOf(palette_), updateButton_);
}

// The list under the row paints its highlight.
void SidebarTabRow::paintEvent(QPaintEvent*) {}

// A clicked signal carries no position, so the pane is settled at the press, before the base class
// handles it. Line geometries and the event's position are both in the row's coordinates.
void SidebarTabRow::mousePressEvent(QMouseEvent* event) {
    pressedPane_.clear();
    for (const auto& [line, pane] : linePanes_)
        if (line->geometry().contains(event->position().toPoint())) pressedPane_ = pane;
    QAbstractButton::mousePressEvent(event);
}

QWidget* VerticalTabSidebar::list() const { return scroll_->widget(); }

// The selected row's place in the list's coordinates, passed through the sliding highlight. It is
// null when no row is selected, as when the selected tab is shown as a card.
QRectF VerticalTabSidebar::rowHighlightRect() const {
    QWidget* content = list();
    for (SidebarTabRow* row : content->findChildren<SidebarTabRow*>())
        if (row->on()) return rowHighlight_->rect(QRectF(QRect(row->mapTo(content, QPoint(0, 0)), row->size())));
    return {};
}

// Gives the height in the list down to which entries must keep their shape: nothing when the
// pointer is elsewhere, else the top of the section child under it. With the pointer on an entry
// at 120, entries at 40 and 120 are held and one at 160 is free. Children fading out do not count.
std::optional<int> VerticalTabSidebar::holdAtOrAbove() const {
    if (!isVisible() || !scroll_->viewport()->underMouse()) return std::nullopt;
    QWidget* content = list();
    for (const auto& [id, section] : sections_)
        for (QWidget* child : section.widget->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (child->isVisible() && child->underMouse() && !fadingOut(*child))
                return child->mapTo(content, QPoint(0, 0)).y();
    // Between two of them, or below the last: nothing in the list may move.
    return content->height();
}

// Compares top edges in the list's coordinates, and includes the entry under the pointer itself.
// Without a hold nothing is held back. It relies on hold_ from the running refresh().
bool VerticalTabSidebar::heldBack(const QWidget& entry) const {
    return hold_ && entry.mapTo(list(), QPoint(0, 0)).y() <= *hold_;
}

// The refresh after a leave is queued, so widgets are not replaced while the event is still being
// delivered. Events are passed on after the filter's work, so the list still handles its own.
bool VerticalTabSidebar::eventFilter(QObject* watched, QEvent* event) {
    // The rows and cards held while the pointer was over the list take their
    // new heights once it has left.
    if (watched == scroll_->viewport() && event->type() == QEvent::Leave && held_)
        QMetaObject::invokeMethod(this, &VerticalTabSidebar::refresh, Qt::QueuedConnection);
    if (event->type() == QEvent::Paint && watched == list()) {
        if (const QRectF r = rowHighlightRect(); !r.isNull()) {
            QPainter p(list());
            p.setRenderHint(QPainter::Antialiasing);
            QColor fill = ChromeColours::of(ws_).activeTab;
            // Scales the theme colour's own alpha instead of replacing it: a colour at 0.8 is
            // painted at 0.44.
            fill.setAlphaF(fill.alphaF() * 0.55);
            QPainterPath shape;
            shape.addRoundedRect(r, 11, 11);
            p.fillPath(shape, fill);
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Null for a workspace that is not listed. The widget belongs to its section, so the pointer must
// not be kept past the workspace's stay in the list.
HiddenPanes* VerticalTabSidebar::hiddenPanes(const std::string& session) const {
    auto it = hidden_.find(session);
    return it == hidden_.end() ? nullptr : it->second;
}

namespace {

// The closing separator keeps neighbouring fields apart: "ab" then "c" gives a different string
// from "a" then "bc".
void add(std::string& out, const std::string& text) {
    out += text;
    out += '\x1f';
}

// The plus sign tells a present value from an absent one: empty text becomes "+", a dash becomes
// "+-" and no value is "-". With both overloads, a bare literal would be ambiguous, hence the
// explicit std::string in the calls.
void add(std::string& out, const std::optional<std::string>& text) { add(out, text ? "+" + *text : std::string("-")); }

// A field left out here can change without the entry being redrawn.
void addRecord(std::string& out, const std::string& id, const ProgramStatus& r) {
    add(out, id);
    add(out, r.state);
    add(out, r.kind);
    add(out, r.app);
    add(out, r.title);
    add(out, r.msg);
    add(out, r.progress ? std::to_string(*r.progress) : std::string("-"));
}

// Adds a pane's details and its records. The git description is asked for only in a local session.
void addPane(std::string& out, Workspace& ws, GitHeads& heads, bool remote, const std::string& pane) {
    add(out, pane);
    const PaneMeta& m = ws.metaRef(pane);
    add(out, m.program.title());
    add(out, m.title);
    add(out, m.label);
    add(out, m.cwd);
    add(out, m.pwd);
    add(out, m.ended);
    add(out, m.parent);
    add(out, m.shown);
    add(out, m.started ? std::to_string(*m.started) : std::string("-"));
    if (!remote) add(out, heads.describe(m.pwd));
    for (const auto& [id, r] : m.statuses) addRecord(out, id, r);
    // Separates the two groups, so a record moving from statuses to subagents changes the string.
    add(out, std::string("|"));
    for (const auto& [id, r] : m.subagents) addRecord(out, id, r);
}

// With the colours included, a theme change alters each fingerprint and so recolours the entries
// by remaking them.
void addColours(std::string& out, const ChromeColours& c) {
    for (const QColor& colour : {c.ink, c.inkSoft, c.activeTab, c.paneStroke, c.accent})
        add(out, std::to_string(colour.rgba()));
}

}  // namespace

// Everything a workspace's section shows, as one string: a section whose
// string is unchanged is kept as it is, so a status update rebuilds only the
// section of the workspace it belongs to.
std::string VerticalTabSidebar::sectionFingerprint(const SessionSnapshot& session, const Tab& selectedTab) {
    const ChromeColours c = ChromeColours::of(ws_);
    std::string out;
    addColours(out, c);
    add(out, workspaceHeader(session));
    const bool current = session.sessionID == ws_.sessionID();
    // Only the current workspace's string carries the selection, so changing tabs within it leaves
    // the other sections untouched.
    add(out, current ? selectedTab.id + "/" + selectedTab.focus : std::string("-"));
    for (const WindowSnapshot& window : session.windows) {
        const Tab tab = Tab::from(window);
        add(out, tab.id);
        add(out, tab.label);
        add(out, tab.focus);
        for (const std::string& pane : tab.panes()) addPane(out, ws_, heads_, bool(session.remote), pane);
        // Ends the tab, whose number of panes varies.
        add(out, std::string("#"));
    }
    return out;
}

// Covers one row or card, so that a changed section can keep its other entries. The shape is part
// of it: an entry held in its old shape gets a different string once released, and is then made
// anew.
std::string VerticalTabSidebar::entryFingerprint(const SessionSnapshot& session, const Tab& tab,
                                                 const AgentFamily& family, const std::vector<std::string>& agents,
                                                 const SidebarShape& shape, bool on,
                                                 const std::optional<std::string>& focusedPane) {
    std::string out;
    addColours(out, ChromeColours::of(ws_));
    add(out, shape.card ? std::string("card") : std::string("row"));
    for (const SidebarLine& line : shape.lines) {
        add(out, line.pane);
        add(out, line.key);
    }
    // Marks the end of the lines, whose number varies.
    add(out, std::string("lines"));
    add(out, on ? std::string("on") : std::string("off"));
    add(out, focusedPane);
    add(out, tab.id);
    add(out, tab.label);
    add(out, tab.focus);
    for (const std::string& pane : tab.panes()) addPane(out, ws_, heads_, bool(session.remote), pane);
    // A card lists its agents from other tabs too, by their tabs' labels.
    add(out, std::string("agents"));
    for (const std::string& agent : agents) {
        add(out, family.label(agent));
        addPane(out, ws_, heads_, bool(session.remote), agent);
    }
    return out;
}

// The order matters: the hold, the drawn positions and the highlight's old rectangle are all read
// before any entry is replaced. After that, an unchanged order of workspaces updates sections in
// place, and any other order lays the list out again while reusing the sections that remain.
void VerticalTabSidebar::refresh() {
    const ChromeColours c = ChromeColours::of(ws_);
    for (auto* b : header_->findChildren<SymbolButton*>()) b->setColour(c.inkSoft);
    if (auto* workspaces = findChild<SymbolButton*>("workspaces")) workspaces->setColour(c.inkSoft);
    // The header is as high as the title-bar buttons' band, and keeps their
    // width free while the sidebar is on the window's left.
    const QSize controls = ws_.windowControls();
    const int keep = ws_.style().sidebarOnRight ? 0 : controls.width();
    // Only a real change touches the layout, since refresh() also runs for mere status changes.
    // With buttons 70 wide and 38 high, a left sidebar gets a header 38 high with 70 kept free; a
    // right one keeps 0.
    if (header_->height() != controls.height() || controlsSpace_->sizeHint().width() != keep) {
        header_->setFixedHeight(controls.height());
        controlsSpace_->changeSize(keep, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
        // A layout does not notice a resized spacer until it is invalidated.
        header_->layout()->invalidate();
    }
    status_->refresh();
    summary_->refresh();
    // Measured once, before anything moves, so all sections are judged against the same height.
    // held_ then gathers whether any of them kept an old shape, which tells eventFilter() to
    // refresh when the pointer leaves.
    hold_ = holdAtOrAbove();
    held_ = false;

    QWidget* content = list();
    // Within a shown list, workspaces and tabs that stay slide from where
    // they are drawn to their new places, and those that go fade out.
    const bool animate = isVisible() && !listedTabs_.empty();
    std::map<std::string, QPointF> sectionsAt;
    // The section's id is kept with each place, because an entry's position is relative to its
    // section.
    std::map<std::string, std::pair<std::string, QPointF>> tabsAt;
    if (animate)
        for (const auto& [id, section] : sections_) {
            // Adds the offset of a slide still under way, so a new slide starts where the section
            // is drawn and not where the layout has it.
            sectionsAt[id] = QPointF(section.widget->pos()) + tabOffset(*section.widget);
            for (QWidget* entry : tabEntries(section))
                tabsAt[entry->objectName().toStdString()] = {id, QPointF(entry->pos()) + tabOffset(*entry)};
        }
    std::vector<std::string> listedTabs;
    for (const SessionSnapshot* session : ws_.orderedSessions())
        for (const Tab& tab : Workspace::tabs(*session)) listedTabs.push_back(tab.id);
    const std::string selectedID = ws_.tab().id;
    // Needs the old rows, so it runs before they are replaced. A status change alone starts no
    // glide.
    if (listedTabs != listedTabs_ || selectedID != selectedTab_) rowHighlight_->glideFrom(rowHighlightRect());
    // Tabs new since the last look fade in; on the first look none do.
    entering_.clear();
    if (!listedTabs_.empty()) {
        const std::set<std::string> before(listedTabs_.begin(), listedTabs_.end());
        for (const std::string& id : listedTabs)
            if (!before.count(id)) entering_.insert(id);
    }
    listedTabs_ = std::move(listedTabs);
    selectedTab_ = selectedID;
    const Tab selectedTab = ws_.tab();
    std::vector<std::string> sectionOrder;
    for (const SessionSnapshot* session : ws_.orderedSessions()) sectionOrder.push_back(session->sessionID);
    const auto slideIntoPlace = [&] {
        if (!animate) return;
        // Lay the list out now, so what stays starts its slide before it is
        // drawn at its new place.
        column_->activate();
        for (auto& [id, section] : sections_) {
            section.widget->layout()->activate();
            // The slide starts at the old place minus the new one: a section drawn at 100 and now
            // laid out at 140 starts at -40 and ends at 0.
            if (auto it = sectionsAt.find(id); it != sectionsAt.end())
                slideTab(*section.widget, it->second - QPointF(section.widget->pos()));
            for (QWidget* entry : tabEntries(section)) {
                auto it = tabsAt.find(entry->objectName().toStdString());
                // A tab that moved to another workspace does not slide, as its old position was
                // measured in a different section.
                if (it != tabsAt.end() && it->second.first == id)
                    slideTab(*entry, it->second.second - QPointF(entry->pos()));
            }
        }
    };
    if (sectionOrder == sectionOrder_) {
        // The same workspaces in the same order: the list keeps its layout,
        // and a section follows only when what it shows changed.
        bool rearranged = false;
        for (const SessionSnapshot* session : ws_.orderedSessions()) {
            // sections_ holds an entry for each id in sectionOrder_, as both are filled in the
            // full layout below, so at() finds it.
            Section& section = sections_.at(session->sessionID);
            std::string fingerprint = sectionFingerprint(*session, selectedTab);
            if (section.fingerprint != fingerprint) {
                bool held = false;
                // The |= always evaluates its right side, so a section is built even when an
                // earlier one has already set the flag.
                rearranged |= buildSection(section, *session, selectedTab, animate, held);
                // A held section is looked at again at the next refresh.
                if (!held) section.fingerprint = std::move(fingerprint);
                held_ |= held;
            }
            // Runs even when the fingerprint is unchanged, as the hidden-pane list keeps itself up
            // to date separately.
            section.hidden->refresh();
        }
        if (rearranged) slideIntoPlace();
        return;
    }
    sectionOrder_ = std::move(sectionOrder);
    // Holds back painting until the list is whole. Deleting the layout items below leaves the
    // section widgets alive, as children of the list.
    content->setUpdatesEnabled(false);
    while (QLayoutItem* item = column_->takeAt(0)) delete item;
    // Sections still wanted are claimed back from here by id; what is left at the end belongs to
    // workspaces that have gone.
    std::map<std::string, Section> unused = std::move(sections_);
    sections_.clear();
    hidden_.clear();
    for (const SessionSnapshot* session : ws_.orderedSessions()) {
        const std::string id = session->sessionID;
        std::string fingerprint = sectionFingerprint(*session, selectedTab);
        Section section;
        if (auto it = unused.find(id); it != unused.end()) {
            section = it->second;
            unused.erase(it);
        } else {
            section.widget = new QWidget(content);
            section.widget->setObjectName(QString::fromStdString("section:" + id));
            section.widget->show();
            auto* lines = new QVBoxLayout(section.widget);
            lines->setContentsMargins(0, 0, 0, 0);
            lines->setSpacing(2);
            // Hidden-pane lists live as long as their workspace: their rows carry menus.
            section.hidden = new HiddenPanes(ws_, id, section.widget);
            section.hidden->setObjectName(QString::fromStdString("hidden:" + id));
        }
        // A new section has an empty fingerprint, which never equals a computed one, so it is
        // built here.
        if (section.fingerprint != fingerprint) {
            bool held = false;
            buildSection(section, *session, selectedTab, animate, held);
            if (!held) section.fingerprint = std::move(fingerprint);
            held_ |= held;
        }
        section.hidden->refresh();
        column_->addWidget(section.widget);
        hidden_[id] = section.hidden;
        sections_[id] = section;
    }
    for (auto& [id, section] : unused) {
        if (!animate) {
            delete section.widget;
            continue;
        }
        // Out of the layout by now, the section fades at its old place, beneath those that stay.
        section.widget->lower();
        fadeOutTab(*section.widget);
    }
    // Takes up spare height, so the sections stay packed at the top. The earlier stretch went with
    // the old layout items.
    column_->addStretch(1);
    content->setUpdatesEnabled(true);
    slideIntoPlace();
}

// The header label and the hidden-pane list lack the mark and are left out, as are entries already
// fading.
std::vector<QWidget*> VerticalTabSidebar::tabEntries(const Section& section) {
    std::vector<QWidget*> out;
    for (QWidget* child : section.widget->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (child->property(kTabEntry).toBool() && !fadingOut(*child)) out.push_back(child);
    return out;
}

// Brings a section up to date and returns whether entries may have moved, so that the caller
// slides them. It sets held when an entry keeps an outdated shape; the caller then leaves the old
// fingerprint in place, so the section is examined again.
bool VerticalTabSidebar::buildSection(Section& section, const SessionSnapshot& session, const Tab& selectedTab,
                                      bool animate, bool& held) {
    QWidget* box = section.widget;
    auto* lines = static_cast<QVBoxLayout*>(box->layout());
    const std::vector<Tab> tabs = Workspace::tabs(session);
    const AgentFamily family(tabs, ws_.metaLookup());
    const std::vector<int> listed = sidebarTabs(family);
    const bool current = session.sessionID == ws_.sessionID();
    const bool local = !session.remote;
    const std::string id = session.sessionID;
    const std::optional<std::string> focusedPane =
        current ? std::optional<std::string>(selectedTab.focus) : std::nullopt;

    // What each listed tab shows, on which shape. An entry at or above the
    // pointer keeps the shape it has, so that nothing under the pointer
    // moves; it is made anew all the same whenever what it shows changes.
    struct Wanted {
        // Points into the local tabs vector, so it is good only during this call; callbacks that
        // live longer copy what they need.
        const Tab* tab;
        bool on;
        SidebarShape shape;
        std::string fingerprint;
    };
    std::vector<Wanted> wanted;
    std::vector<std::string> order;
    for (int index : listed) {
        const Tab& tab = tabs[std::size_t(index)];
        const bool on = current && tab.id == selectedTab.id;
        const std::vector<std::string> agents = family.agents(tab);
        SidebarShape shape = sidebarShape(tab, agents, family.natives(tab, agents), ws_.metaLookup());
        if (auto it = section.entries.find(tab.id);
            it != section.entries.end() && it->second.shape != shape && heldBack(*it->second.widget)) {
            shape = it->second.shape;
            held = true;
        }
        // Computed from the shape actually used, held or not. Only cards include the workspace's
        // focused pane, so focus moving in another tab does not remake an unselected row.
        std::string fingerprint =
            entryFingerprint(session, tab, family, agents, shape, on, shape.card ? focusedPane : std::nullopt);
        order.push_back(tab.id);
        wanted.push_back({&tab, on, std::move(shape), std::move(fingerprint)});
    }
    const auto make = [&](const Wanted& w) -> QWidget* {
        // Focusing a pane of the tab is what makes the tab the selected one.
        auto select = [this, id](const std::string& pane) {
            // The session is switched before the focus, so the pane is focused in its own
            // workspace. The id is captured by value because the callback outlives this call.
            if (ws_.sessionID() != id) ws_.selectSession(id);
            ws_.focus(pane);
        };
        QWidget* entry = nullptr;
        if (w.shape.card) {
            entry = new AgentCard(ws_, heads_, *w.tab, family, local, w.on, focusedPane, w.shape.lines,
                                  [select, focus = w.tab->focus] { select(focus); }, box);
            entry->setObjectName(QString::fromStdString(w.tab->id));
        } else {
            entry = new SidebarTabRow(ws_, *w.tab, w.on, w.shape.lines, select, box);
        }
        entry->setProperty(kTabEntry, true);
        return entry;
    };
    const std::string headerText = workspaceHeader(session);

    // The same tabs in the same places (a status report, or an agent come or
    // gone): only the entries whose content changed are made anew, each in
    // its own place.
    if (!section.entryOrder.empty() && order == section.entryOrder && headerText == section.header) {
        // A row that turns into a card or back slides what lies below it.
        bool rearranged = false;
        for (const Wanted& w : wanted) {
            Entry& entry = section.entries.at(w.tab->id);
            if (entry.fingerprint == w.fingerprint) continue;
            // Compared before the entry is overwritten below. A change in the number of status
            // lines alone does not count and starts no slide.
            rearranged |= entry.shape.card != w.shape.card;
            QWidget* fresh = make(w);
            // replaceWidget() hands back the old layout item, which the caller must delete; the
            // old widget is deleted separately.
            delete lines->replaceWidget(entry.widget, fresh);
            delete entry.widget;
            entry = {fresh, w.shape, w.fingerprint};
            fresh->show();
        }
        const QColor soft = ChromeColours::of(ws_).inkSoft;
        auto* header = box->findChild<QLabel*>(QString::fromStdString("header:" + id), Qt::FindDirectChildrenOnly);
        // This path keeps the header label, so a theme change has to be applied to it here.
        if (header && header->palette().color(QPalette::WindowText) != soft) setTextColour(header, soft);
        return rearranged;
    }

    const ChromeColours c = ChromeColours::of(ws_);
    // Tabs still listed get new widgets below, so their old ones are deleted at once and do not
    // fade.
    std::set<QString> staying;
    for (int index : listed) staying.insert(QString::fromStdString(tabs[std::size_t(index)].id));
    QWidget* content = list();
    while (QLayoutItem* item = lines->takeAt(0)) {
        QWidget* old = item->widget();
        delete item;
        // The hidden-pane list survives the rebuild and is added back at the end.
        if (!old || old == section.hidden) continue;
        // A tab no longer listed here fades out where it was drawn, in the
        // list under the sections, so the rebuilt section cannot hide it.
        if (animate && old->property(kTabEntry).toBool() && !staying.count(old->objectName()) &&
            old->isVisible()) {
            // Mapped while the entry still has its old parent. Changing the parent hides a widget,
            // so it has to be shown again afterwards.
            const QPointF at = QPointF(old->mapTo(content, QPoint(0, 0))) + tabOffset(*old);
            old->setParent(content);
            old->move(at.toPoint());
            old->show();
            old->lower();
            fadeOutTab(*old);
            continue;
        }
        delete old;
    }
    section.entries.clear();
    auto* header = new QLabel(QString::fromStdString(headerText), box);
    header->setObjectName(QString::fromStdString("header:" + session.sessionID));
    header->setTextFormat(Qt::PlainText);
    header->setFont(sized(font(), 13, QFont::DemiBold));
    header->setContentsMargins(12, 10, 12, 4);
    setTextColour(header, c.inkSoft);
    lines->addWidget(header);
    header->show();

    for (const Wanted& w : wanted) {
        QWidget* entry = make(w);
        // Only tabs new to the whole list fade in; one that merely changed workspace appears at
        // once.
        if (entering_.count(w.tab->id)) fadeInTab(*entry);
        lines->addWidget(entry);
        entry->show();
        section.entries[w.tab->id] = {entry, w.shape, w.fingerprint};
    }
    lines->addWidget(section.hidden);
    // The order and header saved here let the next call take the shorter path above.
    section.entryOrder = std::move(order);
    section.header = headerText;
    return true;
}

void VerticalTabSidebar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QColor fill = ChromeColours::of(ws_).background;
    // Replaces the background's own alpha, unlike the highlight, which scales it.
    fill.setAlphaF(0.12);
    p.fillRect(rect(), fill);
}

}  // namespace app
