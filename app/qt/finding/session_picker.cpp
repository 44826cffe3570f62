/*
 * Draws the session picker as one hand-painted panel with a real text field for the filter, and
 * turns clicks, wheel turns and keys into calls on the store. rebuild() turns the store's sessions
 * and hosts plus the filter text into rows_, then into lines_, a flat stack with offsets from the
 * list's top. Painting, hit tests and tooltips place those lines with the same sum of list top,
 * offset and scroll_, so the three must change together. selection_ counts selectable rows as
 * sessions, hosts, New Session, Add Remote Host, and run() decodes that number. Store signals lead
 * back to rebuild(), which replaces the pointers held in rows_ and ordered_.
 */
#include "app/qt/finding/session_picker.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>

#include <algorithm>

#include "app/qt/widgets/painted_tooltips.h"
#include "app/qt/finding/picker_style.h"
#include "app/qt/shell/shortcut_text.h"
#include "app/qt/agents/status_icon.h"
#include "app/qt/config/theme_colours.h"
#include "app/qt/workspace/workspace.h"

namespace app {
namespace {

std::optional<Program> hostProgram(const RemoteHost& host) {
    if (host.hostname.rfind("192.168.64.", 0) != 0) return std::nullopt;
    return Program(host.isKali() ? Program::Kind::kali : Program::Kind::vm);
}

constexpr double kPickerWidth = 300;
constexpr double kPickerPadding = 8;
constexpr double kPickerSearchHeight = 32;
constexpr double kPickerRowHeight = 30;
constexpr double kPickerHeadingHeight = 24;
constexpr double kPickerDividerHeight = 9;
constexpr double kPickerSpacing = 2;
// A longer list keeps this height and scrolls inside it.
constexpr double kPickerMaxList = 340;

}  // namespace

SessionPicker::SessionPicker(Workspace& ws, QWidget* parent) : QWidget(parent), ws_(ws) {
    setObjectName("picker");
    // Without tracking, Qt sends move events only while a button is held, and the hover buttons
    // would not appear.
    setMouseTracking(true);
    search_ = new QLineEdit(this);
    search_->setObjectName("pickerSearch");
    search_->setFrame(false);
    search_->setFont(pickerFont(13));
    // The filter sees the field's key presses first, so arrows, Return and Escape drive the list
    // while the focus stays in the text.
    search_->installEventFilter(this);
    setFocusProxy(search_);
    // New text makes the old index meaningless, so the highlight returns to the first row before
    // the rows are rebuilt.
    connect(search_, &QLineEdit::textChanged, this, [this] {
        selection_ = 0;
        rebuild();
    });
    for (auto signal :
         {&Workspace::tabsChanged, &Workspace::hostsChanged, &Workspace::sessionIDChanged})
        connect(&ws_, signal, this, [this] { rebuild(); });
    // Fills the panel from what the store already holds; the two requests below bring newer data,
    // which arrives through the signals connected above. search_ must exist by now, since
    // rebuild() reads its text.
    rebuild();
    ws_.refresh();
    ws_.refreshHosts();
    // With this widget as the timer's context, the call is dropped if the picker is destroyed
    // within the delay.
    QTimer::singleShot(100, this, [this] { search_->setFocus(); });
}

// Moving the anchor is no change of size, so Qt sends no resize event; the handler is called by
// hand to carry the search field along with the panel.
void SessionPicker::setAnchor(QPoint anchor, bool above) {
    anchor_ = anchor;
    above_ = above;
    resizeEvent(nullptr);
    update();
}

// Recomputes everything derived from the store and the filter. The order counts: rows_ before the
// selection and the lines, contentHeight_ before the scroll clamp, and the field's geometry last.
void SessionPicker::rebuild() {
    ordered_ = ws_.orderedSessions();
    rows_ = sessionPickerRows(ordered_, ws_.sessions(), ws_.hosts(), search_->text().toStdString());
    // Keeps the highlight on a row that exists: with selection 4 and five rows, losing one host
    // leaves four rows and gives min(4, 3) = 3.
    selection_ = std::min(selection_, int(rows_.count()) - 1);
    lines_.clear();
    double y = 0;
    // Stacks lines with a gap after each. One local session gives a heading at 0, its row at 26, a
    // divider at 58, New Session at 69, a divider at 101 and Add Remote Host at 112.
    const auto push = [&](Line line, double height) {
        line.top = y;
        line.height = height;
        lines_.push_back(std::move(line));
        y += height + kPickerSpacing;
    };
    // Tested on the filtered rows, so the local heading goes when no local session matches. It is
    // pushed once, ahead of the loop, and so labels the right rows only while local sessions come
    // before remote ones.
    const bool anyLocal = std::any_of(rows_.sessions.begin(), rows_.sessions.end(),
                                      [](const SessionSnapshot* s) { return !s->remote; });
    if (anyLocal)
        push(Line{LineKind::heading, qs(localHostLabel()), QStringLiteral("\U0001F4BB")},
             kPickerHeadingHeight);
    for (std::size_t i = 0; i < rows_.sessions.size(); ++i) {
        const SessionSnapshot* s = rows_.sessions[i];
        const SessionSnapshot* before = i ? rows_.sessions[i - 1] : nullptr;
        // Starts a host group at the first remote row and wherever the host id differs from the
        // row before. Sessions of one host share a heading only if they are adjacent.
        if (s->remote && (!before || !before->remote || before->remote->id != s->remote->id)) {
            Line heading{LineKind::heading, qs(hostDisplayText(*s->remote)), pickerSymbol("globe")};
            heading.program = hostProgram(*s->remote);
            push(heading, kPickerHeadingHeight);
        }
        Line row{LineKind::row, qs(s->label)};
        // The position comes from the unfiltered order, so a shortcut does not change as the
        // filter narrows: the third session keeps the chord for tab 3 even when it is the only row
        // shown. Positions 0 to 8 map to tabs 1 to 9.
        const auto at = std::find(ordered_.begin(), ordered_.end(), s);
        const auto position = at - ordered_.begin();
        if (at != ordered_.end() && position <= 8) {
            // The chord that selects it while the picker is open.
            for (const Command& c : Command::all())
                if (c.action == CommandAction::selectTab && c.tab == position + 1)
                    row.shortcut = chordText(c.chord);
        }
        row.row = int(i);
        row.hoverID = s->sessionID;
        // Marks the session the store has current, which is separate from selection_, the keyboard
        // highlight.
        row.selected = s->sessionID == ws_.sessionID();
        row.remote = s->remote.has_value();
        push(row, kPickerRowHeight);
    }
    if (!rows_.hosts.empty()) {
        push(Line{LineKind::heading, QStringLiteral("Saved Hosts"), pickerSymbol("network")},
             kPickerHeadingHeight);
        for (std::size_t j = 0; j < rows_.hosts.size(); ++j) {
            const RemoteHost& h = *rows_.hosts[j];
            Line row{LineKind::row, qs(h.label)};
            // For a host the shortcut slot carries its address text, which therefore hides under
            // the pointer like a chord does.
            row.shortcut = qs(hostDisplayText(h));
            row.program = hostProgram(h);
            // Host rows are numbered on from the sessions: with two sessions the first host is row
            // 2. buttons(), run() and eventFilter() subtract the session count again.
            row.row = int(rows_.sessions.size() + j);
            row.hoverID = h.id;
            push(row, kPickerRowHeight);
        }
    }
    push(Line{LineKind::divider}, kPickerDividerHeight);
    Line fresh{LineKind::row, QStringLiteral("New Session"),
               pickerSymbol("plus.rectangle.on.rectangle")};
    // hoverID stays empty on this row, so it gets no buttons and keeps its shortcut under the
    // pointer.
    fresh.shortcut = shortcutText(CommandAction::newSession);
    fresh.row = int(rows_.newSessionRow());
    push(fresh, kPickerRowHeight);
    push(Line{LineKind::divider}, kPickerDividerHeight);
    Line add{LineKind::row, QStringLiteral("Add Remote Host\u2026"),
             pickerSymbol("globe.badge.chevron.backward")};
    add.row = int(rows_.addHostRow());
    push(add, kPickerRowHeight);
    // Takes off the gap that push added after the last line. The one-session stack above ends at
    // 144 and so measures 142.
    contentHeight_ = y - kPickerSpacing;
    // A shorter list may leave the old offset past its end; the clamp pulls it back, to 0 when
    // everything fits.
    scroll_ = std::clamp(scroll_, 0.0, std::max(0.0, contentHeight_ - listHeight()));
    // A panel that hangs above its anchor moves its top edge when the list height changes, so the
    // field has to be placed again.
    resizeEvent(nullptr);
    update();
}

double SessionPicker::listHeight() const {
    return std::min(kPickerMaxList, contentHeight_);
}

QRectF SessionPicker::panelRect() const {
    // The 2 + 4 is the gap between search capsule and list, written as 6 in listRect(). If the two
    // differ, the bottom padding is no longer kPickerPadding. A full list of 340 gives 394.
    const double h = 2 * kPickerPadding + kPickerSearchHeight + 2 + 4 + listHeight();
    // Keeps 4 pixels free at either side: in a widget 1100 wide, x stays within 4 to 796. The
    // inner max holds the upper bound at 4 or more in a narrow widget, as std::clamp requires
    // bounds in order.
    const double x =
        std::clamp(double(anchor_.x()), 4.0, std::max(4.0, width() - kPickerWidth - 4));
    const double y = above_ ? std::max(4.0, anchor_.y() - h) : anchor_.y();
    return QRectF(x, y, kPickerWidth, h);
}

QRectF SessionPicker::listRect() const {
    const QRectF panel = panelRect();
    return QRectF(panel.left() + kPickerPadding,
                  panel.top() + kPickerPadding + kPickerSearchHeight + 6,
                  kPickerWidth - 2 * kPickerPadding, listHeight());
}

// Follows the scroll offset, so the result may lie partly or wholly outside the visible list. An
// index with no row gives an empty rectangle.
QRectF SessionPicker::rowRect(int index) const {
    const QRectF list = listRect();
    for (const Line& l : lines_)
        if (l.kind == LineKind::row && l.row == index)
            return QRectF(list.left(), list.top() + l.top - scroll_, list.width(), l.height);
    return {};
}

// Called with a null event from setAnchor() and rebuild(), so the argument must stay unused. The
// field starts 34 into the 284-wide capsule, past the filter symbol, and its width of 240 leaves
// 10 at the right.
void SessionPicker::resizeEvent(QResizeEvent*) {
    const QRectF panel = panelRect();
    search_->setGeometry(
        QRect(int(panel.left() + kPickerPadding + 34), int(panel.top() + kPickerPadding + 4),
              int(kPickerWidth - 2 * kPickerPadding - 44), int(kPickerSearchHeight - 8)));
}

// Works out a row's buttons from the current hover state on each call, so what is painted, clicked
// and explained agrees. They are laid from the right edge leftwards, which makes the first one
// rightmost and back() the leftmost.
std::vector<SessionPicker::Button> SessionPicker::buttons(const Line& line, const QRectF& r) const {
    std::vector<Button> out;
    // Beyond this point a row is a session or a saved host, since New Session and Add Remote Host
    // carry no hoverID. The else branch below relies on that when it indexes the hosts.
    if (line.kind != LineKind::row || line.hoverID.empty()) return out;
    const bool hovered = hovered_ == line.hoverID;
    double right = r.right() - 4;
    const auto add = [&](const char* symbol, QString help, std::function<void()> action) {
        out.push_back(Button{QRectF(right - 26, r.center().y() - 13, 26, 26), pickerSymbol(symbol),
                             std::move(help), std::move(action)});
        right -= 26;
    };
    const auto edit = [](const RemoteHost& host) {
        return QStringLiteral("Edit %1 connection").arg(qs(host.label));
    };
    Workspace& ws = ws_;
    // The method is const because painting uses it, but the stored actions later open dialogs,
    // which change the picker.
    auto* self = const_cast<SessionPicker*>(this);
    if (line.row < int(rows_.sessions.size())) {
        if (!hovered) return out;
        const SessionSnapshot* s = rows_.sessions[std::size_t(line.row)];
        // Actions capture copies, because a rebuild may replace the pointers in rows_ before an
        // action runs.
        const SessionSnapshot copy = *s;
        add("trash", QStringLiteral("Delete %1 workspace").arg(qs(s->label)),
            [self, copy] { self->askDeleteSession(copy); });
        if (s->remote) {
            const RemoteHost host = *s->remote;
            add("gearshape", edit(host), [&ws, host] { ws.beginEditingHost(host); });
        }
    } else {
        const RemoteHost host = *rows_.hosts[std::size_t(line.row) - rows_.sessions.size()];
        // Added first and without the pointer over the row, so it keeps its rightmost place when
        // the other two appear beside it.
        add("bolt.horizontal",
            QStringLiteral("Direct connection to %1 over Tailscale").arg(qs(host.label)),
            [self, host] { self->askDirect(host); });
        if (hovered) {
            // The chord the picker's key handler takes for this.
            const QString chord = QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backspace)
                                      .toString(QKeySequence::NativeText);
            add("trash", QStringLiteral("Delete %1 host (%2)").arg(qs(host.label), chord),
                [self, host] { self->askDeleteHost(host); });
            add("gearshape", edit(host), [&ws, host] { ws.beginEditingHost(host); });
        }
    }
    return out;
}

void SessionPicker::paintEvent(QPaintEvent*) {
    const PickerStyle style = PickerStyle::of(ws_);
    setStyleSheetIfChanged(search_, style.fieldSheet());
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF panel = panelRect();
    // The popover's own background.
    paintCardShadow(p, panel, 12, 0.25, 14, 6);
    paintPickerGlass(p, panel, 12, style);
    QPainterPath outline;
    // The half-pixel inset centres the one-pixel pen inside the panel, so the stroke does not
    // spill over its edge.
    outline.addRoundedRect(panel.adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    p.setPen(QPen(style.stroke, 1));
    p.drawPath(outline);

    const QRectF capsule(panel.left() + kPickerPadding, panel.top() + kPickerPadding,
                         kPickerWidth - 2 * kPickerPadding, kPickerSearchHeight);
    QPainterPath cap;
    cap.addRoundedRect(capsule, kPickerSearchHeight / 2, kPickerSearchHeight / 2);
    p.fillPath(cap, withAlpha(style.ink, 0.06));
    p.setPen(QPen(style.stroke, 1));
    p.drawPath(cap);
    p.setFont(pickerFont(13));
    p.setPen(style.secondary);
    p.drawText(QRectF(capsule.left() + 10, capsule.top(), 18, capsule.height()), Qt::AlignCenter,
               pickerSymbol("line.3.horizontal.decrease.circle"));
    // The prompt is painted here, not by the field; rebuild() asks for a repaint on each text
    // change, so it goes with the first character.
    if (search_->text().isEmpty())
        p.drawText(QRectF(search_->geometry()).adjusted(2, 0, 0, 0),
                   Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("Filter or create\u2026"));

    const QRectF list = listRect();
    p.save();
    // Rows scrolled partly out of view are cut at the list's edge instead of running over the
    // capsule or the padding.
    p.setClipRect(list);
    for (const Line& l : lines_) {
        const QRectF r(list.left(), list.top() + l.top - scroll_, list.width(), l.height);
        if (!r.intersects(list)) continue;
        switch (l.kind) {
            case LineKind::heading:
                p.setFont(pickerFont(12, QFont::DemiBold));
                p.setPen(style.secondary);
                // In a heading 24 high the tile starts at 6 + (24 - 8 - 14) / 2 = 7, so its centre
                // is at 14, level with the title's.
                if (l.program)
                    paintProgramTile(
                        p, QRectF(r.left() + 10, r.top() + 6 + (r.height() - 8 - 14) / 2, 14, 14),
                        *l.program, style.secondary);
                else
                    p.drawText(QRectF(r.left() + 8, r.top() + 6, 18, r.height() - 8),
                               Qt::AlignCenter, l.symbol);
                p.drawText(QRectF(r.left() + 36, r.top() + 6, r.width() - 44, r.height() - 8),
                           Qt::AlignVCenter | Qt::AlignLeft, l.title);
                break;
            case LineKind::divider:
                p.setPen(QPen(withAlpha(style.secondary, 0.25), 1));
                p.drawLine(QPointF(r.left() + 6, r.center().y()),
                           QPointF(r.right() - 6, r.center().y()));
                break;
            case LineKind::row: {
                const bool highlighted = l.row == selection_;
                QPainterPath bg;
                bg.addRoundedRect(r, 8, 8);
                // The current session's fill wins over the keyboard highlight when both fall on
                // one row.
                if (l.selected)
                    p.fillPath(bg, style.accent);
                else if (highlighted)
                    p.fillPath(bg, withAlpha(style.ink, 0.08));
                const QColor ink = l.selected ? style.onAccent : style.ink;
                QFont font = pickerFont(13, QFont::Medium);
                p.setFont(font);
                p.setPen(ink);
                // A current row shows a checkmark in the icon slot. Other session rows have
                // neither program nor symbol, so their slot stays blank.
                if (!l.selected && l.program)
                    paintProgramTile(p, QRectF(r.left() + 10, r.center().y() - 7, 14, 14),
                                     *l.program, ink);
                else
                    p.drawText(QRectF(r.left() + 8, r.top(), 18, r.height()), Qt::AlignCenter,
                               l.selected ? pickerSymbol("checkmark") : l.symbol);
                const std::vector<Button> bs = buttons(l, r);
                const bool host =
                    l.row >= int(rows_.sessions.size()) && l.row < int(rows_.newSessionRow());
                double right = r.right() - 8;
                if (showsShortcut(l)) {
                    const QFontMetricsF m(font);
                    // Leaves room for the direct-connection button, which host rows show even
                    // without the pointer.
                    const double inset = host ? 26 : 0;
                    const double w = m.horizontalAdvance(*l.shortcut);
                    p.setPen(l.selected ? style.onAccentSoft(0.75) : style.secondary);
                    p.drawText(QRectF(right - inset - w, r.top(), w, r.height()),
                               Qt::AlignVCenter | Qt::AlignRight, *l.shortcut);
                    right -= inset + w + 8;
                }
                // The title stops before the leftmost button. On a hovered host row three buttons
                // reach 4 + 3 * 26 = 82 in from the right edge, so the title ends at 86 and is
                // elided there.
                if (!bs.empty()) right = std::min(right, bs.back().rect.left() - 4);
                p.setPen(ink);
                const QFontMetricsF m(font);
                p.drawText(QRectF(r.left() + 36, r.top(), right - r.left() - 36, r.height()),
                           Qt::AlignVCenter | Qt::AlignLeft,
                           m.elidedText(l.title, Qt::ElideRight, right - r.left() - 36));
                p.setFont(pickerFont(12));
                p.setPen(l.selected ? style.onAccent : style.secondary);
                for (const Button& b : bs)
                    p.drawText(b.rect, Qt::AlignCenter, b.symbol);
                break;
            }
        }
    }
    p.restore();
}

std::optional<QString> SessionPicker::shortcutShown(int index) const {
    for (const Line& l : lines_)
        if (l.kind == LineKind::row && l.row == index)
            return showsShortcut(l) ? l.shortcut : std::nullopt;
    return std::nullopt;
}

bool SessionPicker::showsShortcut(const Line& line) const {
    // The empty test is needed because hovered_ is empty too when no such row is under the
    // pointer; comparing alone would then hide New Session's shortcut.
    return line.shortcut && (line.hoverID.empty() || hovered_ != line.hoverID);
}

bool SessionPicker::event(QEvent* event) {
    if (event->type() != QEvent::ToolTip) return QWidget::event(event);
    // Buttons are painted, not child widgets, so their help areas are gathered per request and cut
    // to the visible part of the list.
    std::vector<PaintedTooltip> tips;
    const QRectF list = listRect();
    for (const Line& l : lines_) {
        if (l.kind != LineKind::row) continue;
        const QRectF r(list.left(), list.top() + l.top - scroll_, list.width(), l.height);
        if (!r.intersects(list)) continue;
        for (const Button& b : buttons(l, r))
            tips.push_back({b.rect.intersected(list), b.help});
    }
    showPaintedTooltip(this, static_cast<QHelpEvent*>(event), tips);
    return true;
}

void SessionPicker::mousePressEvent(QMouseEvent* event) {
    const QPointF at = event->position();
    if (!panelRect().contains(at)) {
        // The popover's own dismissal.
        ws_.setSessionPickerOpen(false);
        return;
    }
    const QRectF list = listRect();
    // A press on the padding or the capsule's edge falls inside the panel but on no row, and
    // leaves the picker open.
    if (!list.contains(at)) return;
    for (const Line& l : lines_) {
        if (l.kind != LineKind::row) continue;
        const QRectF r(list.left(), list.top() + l.top - scroll_, list.width(), l.height);
        if (!r.contains(at)) continue;
        // Buttons lie within their row, so they are tried first; otherwise a press on the trash
        // symbol would also run the row.
        for (const Button& b : buttons(l, r))
            if (b.rect.contains(at)) {
                b.action();
                // Leaves the loop at once, since an action can change the store, and its signals
                // rebuild the lines_ being walked.
                return;
            }
        run(l.row);
        return;
    }
}

void SessionPicker::mouseMoveEvent(QMouseEvent* event) {
    const QRectF list = listRect();
    // Stays empty over headings, dividers and the two fixed rows. Hover is kept as an id, not an
    // index, so it still names the same item after a rebuild.
    std::string over;
    for (const Line& l : lines_) {
        const QRectF r(list.left(), list.top() + l.top - scroll_, list.width(), l.height);
        if (l.kind == LineKind::row && r.contains(event->position()) &&
            list.contains(event->position()))
            over = l.hoverID;
    }
    if (over != hovered_) {
        hovered_ = over;
        update();
    }
}

void SessionPicker::wheelEvent(QWheelEvent* event) {
    // A usual wheel notch reports 120, which moves the list 30, one row's height. Turning away
    // from the user is positive and scrolls towards the top.
    scroll_ = std::clamp(scroll_ - event->angleDelta().y() / 4.0, 0.0,
                         std::max(0.0, contentHeight_ - listHeight()));
    update();
}

// With two sessions and one host, 0 and 1 select sessions, 2 opens the host, 3 is New Session and
// 4 is Add Remote Host.
void SessionPicker::run(int k) {
    const int S = int(rows_.sessions.size()), H = int(rows_.hosts.size());
    if (k >= 0 && k < S) {
        ws_.selectSession(rows_.sessions[std::size_t(k)]->sessionID);
        return;
    }
    if (k >= S && k < S + H) {
        // Copied before the store is called, as openHost() may change the list that the pointer
        // leads into.
        const RemoteHost host = *rows_.hosts[std::size_t(k - S)];
        ws_.openHost(host);
        ws_.setSessionPickerOpen(false);
        return;
    }
    // Read before the picker is told to close. The text is used as typed, spaces included; an
    // empty one opens the name editor instead of creating a session.
    const std::string query = search_->text().toStdString();
    ws_.setSessionPickerOpen(false);
    if (k == S + H + 1) {
        ws_.setEditor(EditorKind::addHost);
    } else if (k == S + H) {
        if (!query.empty())
            ws_.createSession(query);
        else
            ws_.setEditor(EditorKind::newSession);
    }
}

void SessionPicker::runSelection() {
    run(selection_);
}

namespace {

// A confirmation over the picker; `confirm` runs only for the destructive
// (or first) button.
void confirm(QWidget* parent, const QString& title, const QString& message,
             std::vector<std::pair<QString, std::function<void()>>> buttons, bool& open) {
    auto* box = new QMessageBox(parent);
    // open() returns while the box is still showing, so the box lives on the heap and Qt deletes
    // it once closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Labels appear in the title; plain text keeps Qt from reading markup in them.
    box->setTextFormat(Qt::PlainText);
    box->setWindowTitle(QStringLiteral("Orvane"));
    box->setText(title);
    box->setInformativeText(message);
    std::vector<std::pair<QAbstractButton*, std::function<void()>>> made;
    // An empty action marks the cancelling button, which gets the reject role and so also answers
    // Escape.
    for (auto& [label, action] : buttons)
        made.push_back(
            {box->addButton(label, action ? QMessageBox::AcceptRole : QMessageBox::RejectRole),
             action});
    open = true;
    // The flag belongs to the picker, which is passed as parent and is also the connection's
    // context, so the handler is not called for a destroyed picker.
    QObject::connect(box, &QMessageBox::finished, parent, [box, made, &open] {
        open = false;
        // The clicked button is compared by pointer, because several buttons can share the accept
        // role. A box closed without a click matches none and runs nothing.
        for (const auto& [button, action] : made)
            if (box->clickedButton() == button && action) action();
    });
    box->open();
}

}  // namespace

void SessionPicker::askDeleteSession(const SessionSnapshot& session) {
    Workspace& ws = ws_;
    // The answer comes after this call has returned, so the handler takes the id by value and not
    // the session reference.
    const std::string id = session.sessionID;
    confirm(this, QStringLiteral("Delete %1?").arg(qs(session.label)),
            QStringLiteral("This closes every terminal in the workspace."),
            {{QStringLiteral("Delete Workspace"), [&ws, id] { ws.closeSession(id); }},
             {QStringLiteral("Cancel"), {}}},
            dialogOpen_);
}

void SessionPicker::askDeleteHost(const RemoteHost& host) {
    Workspace& ws = ws_;
    confirm(this, QStringLiteral("Delete %1?").arg(qs(host.label)),
            QStringLiteral("This removes the saved connection. Open terminals stay connected."),
            {{QStringLiteral("Delete Host"), [&ws, host] { ws.removeRemoteHost(host); }},
             {QStringLiteral("Cancel"), {}}},
            dialogOpen_);
}

void SessionPicker::askDirect(const RemoteHost& host) {
    Workspace& ws = ws_;
    confirm(this, QStringLiteral("Direct connection to %1").arg(qs(host.label)),
            QStringLiteral("Runs Orvane as a service on this Linux host. It listens on Tailscale "
                           "port 7297, and only "
                           "your Tailscale account can connect. New tabs then skip SSH. Updating "
                           "or turning it off "
                           "ends tabs that use it."),
            {{QStringLiteral("Turn On"), [&ws, host] { ws.setDirectConnection(host, true); }},
             {QStringLiteral("Turn Off"), [&ws, host] { ws.setDirectConnection(host, false); }},
             {QStringLiteral("Cancel"), {}}},
            dialogOpen_);
}

// True swallows the key; false lets the field handle it, which is how ordinary typing reaches the
// filter.
bool SessionPicker::eventFilter(QObject* watched, QEvent* event) {
    if (watched != search_ || event->type() != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    const int last = int(rows_.count()) - 1;
    switch (key->key()) {
        case Qt::Key_Down:
            // The highlight stops at the ends and does not wrap: with five rows, ten presses of
            // Down end on row 4.
            selection_ = std::min(selection_ + 1, last);
            update();
            return true;
        case Qt::Key_Up:
            selection_ = std::max(selection_ - 1, 0);
            update();
            return true;
        case Qt::Key_Escape:
            ws_.setSessionPickerOpen(false);
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Return with Ctrl or Alt is left to the field and runs no row.
            if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) return false;
            runSelection();
            return true;
        case Qt::Key_Backspace: {
            // Command-Delete: Ctrl+Shift+Backspace, on host rows only.
            const auto mods = key->modifiers();
            // Plain Backspace has to reach the field, where it edits the filter.
            if (!(mods & Qt::ControlModifier) || !(mods & Qt::ShiftModifier)) return false;
            const int S = int(rows_.sessions.size());
            // Saved host rows alone qualify. A session running on a remote host is numbered below
            // S, so the chord does nothing to it here.
            if (selection_ >= S && selection_ < S + int(rows_.hosts.size())) {
                askDeleteHost(*rows_.hosts[std::size_t(selection_ - S)]);
                return true;
            }
            return false;
        }
        default:
            return false;
    }
}

}  // namespace app
