/*
 * Shows one modal card over the window, whose fields depend on the kind given at construction, and
 * turns what is typed into calls on the workspace store. Each edit, host change, resize or
 * typed-address error leads to layoutCard, which records the rectangles that painting, tooltips
 * and mouse presses then share, so these agree on where things are. Keys reach the sheet through
 * an event filter on its fields, and both Return and the Save button end in save(). Found machines
 * are not stored: matchingHosts() works them out anew on each use, and rows and the selection are
 * indexes into that result. The sheet leaves by clearing the store's editor, not by hiding itself.
 */
#include "app/qt/finding/editor_sheet.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <algorithm>

#include "app/core/finding/ssh_host_address.h"
#include "app/core/finding/text_match.h"
#include "app/qt/widgets/painted_tooltips.h"
#include "app/qt/finding/picker_style.h"
#include "app/qt/agents/status_icon.h"
#include "app/qt/config/theme_colours.h"

namespace app {
namespace {

// Both cardRect and layoutCard measure from this distance below the widget's top, so the card and
// its contents move together.
constexpr double kSheetTop = 50;

// Strips line breaks, vertical tabs and form feeds too, unlike trimmedSpacesAndTabs, which takes
// only spaces and tabs. Text of nothing but blanks gives an empty string.
std::string withoutBlankEnds(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n\v\f");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n\v\f") - first + 1);
}

// Kinds without a heading of their own get an empty string; the add-host card draws its chip
// instead and never reaches the title.
QString sheetTitle(EditorKind kind) {
    switch (kind) {
        case EditorKind::renameSession:
            return QStringLiteral("Rename Session");
        case EditorKind::renameTab:
            return QStringLiteral("Rename Tab");
        case EditorKind::editHost:
            return QStringLiteral("Edit Connection");
        case EditorKind::newSession:
            return QStringLiteral("New Session");
        default:
            return {};
    }
}

}  // namespace

EditorSheet::EditorSheet(Workspace& ws, EditorKind kind, QWidget* parent)
    : QWidget(parent), ws_(ws), kind_(kind) {
    setObjectName("editor");
    switch (kind_) {
        case EditorKind::addHost:
            address_ = makeField(QStringLiteral("ssh://me@devbox.tail1234.ts.net"));
            // textEdited fires for the user's typing only, not for setText or clear(), so code
            // that empties the field must do these three steps itself, as mousePressEvent does. A
            // changed address drops the old error and also the selected row, since that index
            // counted into the former matches.
            connect(address_, &QLineEdit::textEdited, this, [this] {
                hostError_.reset();
                hostSelection_.reset();
                layoutCard();
            });
            // Connected before the refresh below, so that a change signalled during that call is
            // not missed.
            connect(&ws_, &Workspace::hostsChanged, this, [this] { layoutCard(); });
            ws_.refreshFoundHosts();
            break;
        case EditorKind::editHost:
            label_ = makeField(QStringLiteral("Saved host name"));
            hostname_ = makeField(QStringLiteral("Host name or IP address"));
            username_ = makeField(QStringLiteral("SSH user (optional)"));
            port_ = makeField(QStringLiteral("SSH port"));
            // The port holds 22 even when the store has no host being edited; a host overwrites
            // it.
            port_->setText(QStringLiteral("22"));
            if (const auto& host = ws_.editingHost()) {
                label_->setText(qs(host->label));
                hostname_->setText(qs(host->hostname));
                // A host without a user shows an empty field, and save() turns an empty field back
                // into an address without a user part.
                username_->setText(qs(host->user.value_or("")));
                port_->setText(QString::number(host->port));
            }
            break;
        default:
            label_ = makeField(QStringLiteral("Name"));
            if (kind_ == EditorKind::renameSession) label_->setText(qs(ws_.name()));
            if (kind_ == EditorKind::renameTab) label_->setText(qs(ws_.tab().label));
            // Typing replaces the old name; an arrow key keeps it to edit.
            label_->selectAll();
            break;
    }
    // The add-host card has no buttons, so cancelButton_ and saveButton_ stay null there. Code
    // shared by all kinds has to check for that.
    if (kind_ != EditorKind::addHost) {
        cancelButton_ = new QPushButton(QStringLiteral("Cancel"), this);
        saveButton_ = new QPushButton(QStringLiteral("Save"), this);
        saveButton_->setObjectName("save");
        connect(cancelButton_, &QPushButton::clicked, this, [this] { close(); });
        connect(saveButton_, &QPushButton::clicked, this, [this] { save(); });
        // Connected after the fields were filled, so the prefilled text triggers nothing; the
        // explicit refreshButtons() below sets the first state of Save.
        for (QLineEdit* f : fields_)
            connect(f, &QLineEdit::textChanged, this, [this] { refreshButtons(); });
        refreshButtons();
    }
    // The address for a new host, the host name for a saved one, and the name field for the rest.
    // address_ is null when editing a host, which is what picks hostname_.
    QLineEdit* first = kind_ == EditorKind::addHost || kind_ == EditorKind::editHost
                           ? (address_ ? address_ : hostname_)
                           : label_;
    setFocusProxy(first);
    // The sheet is the timer's context object, so if it is destroyed within the 100 ms the call is
    // dropped and the field pointer is not used.
    QTimer::singleShot(100, this, [first] { first->setFocus(); });
    // Comes last because it places the fields and, outside the add-host kind, uses both buttons
    // without a null check.
    layoutCard();
}

QLineEdit* EditorSheet::makeField(const QString& placeholder) {
    auto* f = new QLineEdit(this);
    f->setFrame(false);
    f->setPlaceholderText(placeholder);
    f->setFont(pickerFont(13));
    // Lets eventFilter see Return, Escape and the arrows before the field handles them.
    f->installEventFilter(this);
    // The order of creation is the order from top to bottom, and layoutCard adds to fieldRects_ in
    // the same order, so one index serves both lists.
    fields_.push_back(f);
    return f;
}

// Clears the store's editor rather than touching the widget; callers here return straight after
// it.
void EditorSheet::close() {
    ws_.setEditor(std::nullopt);
}

// Save needs a name, and for a saved host also a host name and no update under way. User and port
// are not judged here but by the address parser in save(). With no Save button it returns before
// update(), so the add-host kind has to call layoutCard to get a repaint.
void EditorSheet::refreshButtons() {
    if (!saveButton_) return;
    bool enabled = !trimmedSpacesAndTabs(label_->text().toStdString()).empty();
    if (kind_ == EditorKind::editHost)
        enabled = !savingHost_ && enabled &&
                  !trimmedSpacesAndTabs(hostname_->text().toStdString()).empty();
    saveButton_->setEnabled(enabled);
    saveButton_->setText(savingHost_ ? QStringLiteral("Saving\u2026") : QStringLiteral("Save"));
    update();
}

// VM hosts come first and then tailnet hosts, each in the store's order, when the trimmed query is
// found in the label or the host name. The result holds copies, so a host passed on to
// addFoundHost does not lie in the store's lists, which adding a host may change.
std::vector<RemoteHost> EditorSheet::matchingHosts() const {
    std::vector<RemoteHost> out;
    if (!address_) return out;
    const FoldedQuery query(trimmedSpacesAndTabs(address_->text().toStdString()));
    for (const auto* list : {&ws_.vmHosts(), &ws_.tailnetHosts()})
        for (const RemoteHost& h : *list)
            if (query.foundIn(h.label) || query.foundIn(h.hostname)) out.push_back(h);
    return out;
}

// A found machine brings no user name, so none is saved with it; label, host name and port are
// taken as found.
void EditorSheet::addFoundHost(const RemoteHost& host) {
    ws_.addRemoteHost(host.label, host.hostname, std::nullopt, host.port);
    close();
}

// Return calls this without regard to whether the Save button is enabled, so each kind checks its
// input again. Input that fails leaves the sheet open.
void EditorSheet::save() {
    switch (kind_) {
        case EditorKind::renameSession:
        case EditorKind::renameTab:
        case EditorKind::newSession: {
            const std::string text = trimmedSpacesAndTabs(label_->text().toStdString());
            if (text.empty()) return;
            if (kind_ == EditorKind::renameSession)
                ws_.renameSession(text);
            else if (kind_ == EditorKind::renameTab)
                ws_.renameTab(text);
            else
                ws_.createSession(text);
            close();
            return;
        }
        case EditorKind::addHost: {
            const std::vector<RemoteHost> found = matchingHosts();
            // A selected row wins over the typed text. The range check is needed because the
            // store's hosts can change after the row was chosen, leaving an index past the end of
            // the new matches.
            if (hostSelection_ && *hostSelection_ >= 0 &&
                std::size_t(*hostSelection_) < found.size()) {
                addFoundHost(found[std::size_t(*hostSelection_)]);
                return;
            }
            const auto parsed = SSHHostAddress::parse(address_->text().toStdString());
            if (const auto* error = std::get_if<SSHHostAddress::AddressError>(&parsed)) {
                hostError_ = SSHHostAddress::errorDescription(*error);
                // refreshButtons() would do nothing without a Save button, so the error is brought
                // to the screen by laying out again, which ends in update().
                layoutCard();
                return;
            }
            const auto& a = std::get<SSHHostAddress>(parsed);
            ws_.addRemoteHost(a.label(), a.hostname, a.user, a.port);
            close();
            return;
        }
        case EditorKind::editHost: {
            const std::optional<RemoteHost> editing = ws_.editingHost();
            // A second Return while an update is under way stops here, so only one request runs at
            // a time.
            if (!editing || savingHost_) return;
            const std::string user = withoutBlankEnds(username_->text().toStdString());
            // The three fields are joined into one address so that the same parser judges typed
            // and edited hosts: user "me", host "devbox" and port "22" give "me@devbox:22", and
            // without a user "devbox:22".
            std::string text = user.empty() ? "" : user + "@";
            text += withoutBlankEnds(hostname_->text().toStdString()) + ":" +
                    withoutBlankEnds(port_->text().toStdString());
            const auto parsed = SSHHostAddress::parse(text);
            if (const auto* error = std::get_if<SSHHostAddress::AddressError>(&parsed)) {
                hostError_ = SSHHostAddress::errorDescription(*error);
                refreshButtons();
                return;
            }
            const std::string name = withoutBlankEnds(label_->text().toStdString());
            // Not covered by the button's test: Return skips the button, and a name of line breaks
            // or form feeds alone counts as text there but is empty here.
            if (name.empty()) {
                hostError_ = "Enter a workspace name.";
                refreshButtons();
                return;
            }
            const auto& a = std::get<SSHHostAddress>(parsed);
            // When editing a host an earlier message is cleared only here, once the address parses
            // and the name is not empty; typing leaves it up.
            hostError_.reset();
            savingHost_ = true;
            refreshButtons();
            // The answer may come after the sheet is gone. The QPointer turns null when the sheet
            // is destroyed, and the store is captured by its own reference so that the callback
            // can reach it without going through the sheet.
            QPointer<EditorSheet> self(this);
            Workspace& ws = ws_;
            ws_.updateRemoteHost(
                RemoteHost{editing->id, name, a.hostname, a.user, a.port},
                [self, &ws](Result<void> done) {
                    if (done.ok()) {
                        // Success needs only the store, so it works before the sheet is checked.
                        // savingHost_ stays set, which keeps Save disabled while the sheet goes
                        // away.
                        ws.setEditor(std::nullopt);
                        return;
                    }
                    // Everything below writes to members, so it must not run once the sheet has
                    // been destroyed.
                    if (!self) return;
                    std::string text = done.message();
                    // Both phrases must occur for the message to be replaced; any other failure is
                    // shown in the words it came with.
                    if (text.find("hosts.update") != std::string::npos &&
                        text.find("unknown variant") != std::string::npos)
                        text =
                            "The running Orvane daemon is older than this app. Restart the "
                            "daemon to edit connections.";
                    self->hostError_ = text;
                    // Enables Save again, so the user can correct the fields or retry.
                    self->savingHost_ = false;
                    self->refreshButtons();
                });
            return;
        }
        case EditorKind::goDirectory:
            return;
    }
}

// An error comes before everything else, then the selected row, then the typed text. Meant for the
// add-host kind: address_ is null in the others and is read here without a check.
QString EditorSheet::hintText() const {
    if (hostError_) return qs(*hostError_);
    if (!hostSelection_) {
        if (!address_->text().isEmpty())
            return QStringLiteral("Press Return to save and connect with SSH");
        return matchingHosts().empty()
                   ? QStringLiteral("Type the address of an SSH host")
                   : QStringLiteral("Type the address of an SSH host, or pick a machine");
    }
    return QStringLiteral("Press Return to save and connect to this machine");
}

// The height is the one layoutCard last worked out. The width rule is repeated there and the two
// must stay equal, or the contents would no longer fit the painted card.
QRectF EditorSheet::cardRect() const {
    const double w = kind_ == EditorKind::addHost || kind_ == EditorKind::editHost ? 420 : 360;
    return QRectF((width() - w) / 2, kSheetTop, w, cardHeight_);
}

// Walks y down the card, giving each part its rectangle and moving past it, and derives the card's
// height from where y ends. The lists are cleared first because rows are added anew on each call.
void EditorSheet::layoutCard() {
    const double pad = kind_ == EditorKind::addHost ? 10 : 13;
    const double w = kind_ == EditorKind::addHost || kind_ == EditorKind::editHost ? 420 : 360;
    // In a window 1000 wide the add-host card gives left = 290 + 10 = 300 and inner = 420 - 20 =
    // 400.
    const double left = (width() - w) / 2 + pad, inner = w - 2 * pad;
    double y = kSheetTop + pad;
    fieldRects_.clear();
    foundRows_.clear();
    foundHeadings_.clear();
    const auto place = [&](QLineEdit* f, double height, double indent) {
        const QRectF r(left, y, inner, height);
        fieldRects_.push_back(r);
        // The line edit ends 34 short of the field's right edge. The clear symbol occupies the
        // strip from 30 to 6 short of that edge, so presses on it reach the sheet and not the line
        // edit.
        f->setGeometry(QRect(int(r.left() + indent), int(r.top() + 5), int(r.width() - indent - 34),
                             int(height - 10)));
        y += height + 12;
    };
    if (kind_ == EditorKind::addHost) {
        const QFontMetricsF m(pickerFont(13, QFont::DemiBold));
        // The offset of 5.5 centres the 25 high chip in the 36 high field. The chip starts 7 in,
        // so the indent of its width plus 15 below starts the text 8 past its right edge.
        chipRect_ =
            QRectF(left + 7, y + 5.5, m.horizontalAdvance(QStringLiteral("Add Host")) + 16, 25);
        place(address_, 36, chipRect_.width() + 15);
        const std::vector<RemoteHost> found = matchingHosts();
        if (!found.empty()) {
            const double top = y;
            double fy = y + 5;
            bool previousVM = false;
            for (std::size_t i = 0; i < found.size(); ++i) {
                // The matches come as one list without their origin, so membership in the store's
                // VM list decides the group. A heading is added at the first row and wherever the
                // group changes.
                const bool vm = std::find(ws_.vmHosts().begin(), ws_.vmHosts().end(), found[i]) !=
                                ws_.vmHosts().end();
                if (i == 0 || vm != previousVM) {
                    fy += i == 0 ? 0 : 4;
                    foundHeadings_.push_back(
                        {QRectF(left + 13, fy, inner - 26, 14),
                         vm ? QStringLiteral("LOCAL VMS") : QStringLiteral("TAILNET")});
                    fy += 16;
                }
                previousVM = vm;
                foundRows_.push_back({QRectF(left + 5, fy, inner - 10, 26), int(i)});
                fy += 28;
            }
            // Each row is 26 high with a gap of 2, so the last gap is taken off and 5 of padding
            // added. For one machine: top 108, heading at 113, row at 129, fy ends at 157, and the
            // panel is 157 - 2 + 5 - 108 = 52 high.
            foundRect_ = QRectF(left, top, inner, fy - 2 + 5 - top);
            y = foundRect_.bottom() + 12;
        } else {
            // The empty rectangle is what tells paintEvent to draw no panel; a kept one would
            // leave the former list's box on screen.
            foundRect_ = QRectF();
        }
        hintRect_ = QRectF(left, y, inner, 18);
        y += 18;
    } else {
        titleRect_ = QRectF(left, y, inner, 22);
        closeRect_ = QRectF(left + inner - 22, y, 22, 22);
        y += 22 + 12;
        for (QLineEdit* f : fields_)
            place(f, 34, 10);
        if (kind_ == EditorKind::editHost) {
            infoRect_ = QRectF(left, y, inner, 30);
            y += 30 + 12;
        }
        const double bw = 80, bh = 26;
        saveButton_->setGeometry(QRect(int(left + inner - bw), int(y), int(bw), int(bh)));
        cancelButton_->setGeometry(QRect(int(left + inner - 2 * bw - 8), int(y), int(bw), int(bh)));
        y += bh;
    }
    // Adds the bottom padding and takes off the sheet's top, as y counts from the widget's edge.
    // Renaming: y starts at 63, the title takes it to 97, the field to 143 and the buttons to 169,
    // so the height is 169 + 13 - 50 = 132.
    cardHeight_ = y + pad - kSheetTop;
    update();
}

void EditorSheet::resizeEvent(QResizeEvent*) {
    layoutCard();
}

// Colours are taken from the theme on each paint, so a theme change shows at the next one. The
// order matters, as later parts cover earlier ones: dimmed window, shadow, glass, outline, then
// the contents.
void EditorSheet::paintEvent(QPaintEvent*) {
    const PickerStyle style = PickerStyle::of(ws_);
    const QString fieldStyle = style.fieldSheet();
    for (QLineEdit* f : fields_) {
        setStyleSheetIfChanged(f, fieldStyle);
        // Set only when the colour differs, because setting a palette can itself ask for another
        // repaint.
        if (f->palette().color(QPalette::PlaceholderText) != style.secondary) {
            QPalette pal = f->palette();
            pal.setColor(QPalette::PlaceholderText, style.secondary);
            f->setPalette(pal);
        }
    }
    if (saveButton_) {
        const QString accent = style.accent.name(QColor::HexArgb),
                      on = style.onAccent.name(QColor::HexArgb);
        setStyleSheetIfChanged(
            saveButton_,
            QStringLiteral(
                "QPushButton { background: %1; color: %2; border: none; border-radius: 6px; }"
                "QPushButton:disabled { background: %3; color: %4; }")
                .arg(accent, on, withAlpha(style.accent, 0.4).name(QColor::HexArgb),
                     withAlpha(style.onAccent, 0.6).name(QColor::HexArgb)));
        setStyleSheetIfChanged(
            cancelButton_,
            QStringLiteral("QPushButton { background: %1; color: %2; "
                           "border: 1px solid %3; border-radius: 6px; }")
                .arg(withAlpha(style.ink, 0.06).name(QColor::HexArgb),
                     style.ink.name(QColor::HexArgb), style.stroke.name(QColor::HexArgb)));
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), QColor::fromRgbF(0, 0, 0, 0.16f));
    const QRectF card = cardRect();
    paintCardShadow(p, card, 15, 0.25, 20, 8);
    paintPickerGlass(p, card, 15, style);
    QPainterPath outline;
    // Moved in by half a pixel so that the line, one unit wide, lies within the card's edge
    // instead of straddling it.
    outline.addRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), 15, 15);
    p.setPen(QPen(style.stroke, 1));
    p.drawPath(outline);

    for (const QRectF& r : fieldRects_) {
        const double radius = kind_ == EditorKind::addHost ? 11 : 10;
        paintThinMaterial(p, r, radius, style);
        QPainterPath border;
        border.addRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
        p.setPen(QPen(style.stroke, 1));
        p.drawPath(border);
    }
    // The clear buttons of fields holding text.
    p.setFont(pickerFont(13));
    p.setPen(style.secondary);
    for (std::size_t i = 0; i < fields_.size() && i < fieldRects_.size(); ++i)
        if (!fields_[i]->text().isEmpty())
            p.drawText(QRectF(fieldRects_[i].right() - 30, fieldRects_[i].top(), 24,
                              fieldRects_[i].height()),
                       Qt::AlignCenter, pickerSymbol("xmark.circle.fill"));

    if (kind_ == EditorKind::addHost) {
        paintThinMaterial(p, chipRect_, 8, style);
        p.setFont(pickerFont(13, QFont::DemiBold));
        p.setPen(style.ink);
        p.drawText(chipRect_, Qt::AlignCenter, QStringLiteral("Add Host"));
        if (!foundRect_.isEmpty()) {
            paintThinMaterial(p, foundRect_, 10, style);
            QPainterPath border;
            border.addRoundedRect(foundRect_.adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
            p.setPen(QPen(style.stroke, 1));
            p.drawPath(border);
            p.setFont(pickerFont(10, QFont::DemiBold));
            p.setPen(style.secondary);
            for (const auto& [r, text] : foundHeadings_)
                p.drawText(r, Qt::AlignVCenter | Qt::AlignLeft, text);
            const std::vector<RemoteHost> found = matchingHosts();
            for (const auto& [r, index] : foundRows_) {
                // The matches are worked out again here, and may be fewer than when the rows were
                // laid out.
                if (std::size_t(index) >= found.size()) continue;
                const RemoteHost& h = found[std::size_t(index)];
                // Comparing an empty optional with a number gives false, so no row is lit without
                // a selection.
                const bool lit = hostSelection_ == index;
                if (lit) {
                    QPainterPath bg;
                    bg.addRoundedRect(r, 7, 7);
                    p.fillPath(bg, style.accent);
                }
                const bool vm =
                    std::find(ws_.vmHosts().begin(), ws_.vmHosts().end(), h) != ws_.vmHosts().end();
                p.setFont(pickerFont(12));
                p.setPen(lit ? style.onAccent : style.ink);
                const QRectF icon(r.left() + 8, r.center().y() - 8, 16, 16);
                if (!vm) {
                    p.drawText(icon, Qt::AlignCenter, pickerSymbol("network"));
                } else {
                    // A machine on the local VM network is drawn as a VM (or Kali); any other as
                    // SSH.
                    const bool local = h.hostname.rfind("192.168.64.", 0) == 0;
                    const Program program(!local       ? Program::Kind::ssh
                                          : h.isKali() ? Program::Kind::kali
                                                       : Program::Kind::vm);
                    paintProgramTile(p, icon, program, lit ? style.onAccent : style.ink);
                }
                p.drawText(QRectF(r.left() + 32, r.top(), r.width() * 0.5, r.height()),
                           Qt::AlignVCenter | Qt::AlignLeft, qs(h.label));
                p.setFont(pickerFont(11));
                p.setPen(lit ? withAlpha(style.onAccent, 0.65) : style.secondary);
                p.drawText(QRectF(r.left(), r.top(), r.width() - 8, r.height()),
                           Qt::AlignVCenter | Qt::AlignRight, qs(h.hostname));
            }
        }
        p.setFont(pickerFont(12));
        p.setPen(hostError_ ? QColor(Qt::red) : style.secondary);
        p.drawText(hintRect_, Qt::AlignCenter, hintText());
        // The add-host card has no title, close symbol or info line, and their rectangles are
        // never laid out for it.
        return;
    }
    p.setFont(pickerFont(15, QFont::DemiBold));
    p.setPen(style.ink);
    p.drawText(titleRect_, Qt::AlignVCenter | Qt::AlignLeft, sheetTitle(kind_));
    p.setFont(pickerFont(17));
    p.setPen(style.secondary);
    p.drawText(closeRect_, Qt::AlignCenter, pickerSymbol("xmark.circle.fill"));
    if (kind_ == EditorKind::editHost) {
        p.setFont(pickerFont(11));
        p.setPen(hostError_ ? QColor(Qt::red) : style.secondary);
        p.drawText(infoRect_, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWordWrap,
                   hostError_ ? qs(*hostError_)
                              : QStringLiteral(
                                    "New tabs use the updated connection. Existing terminals stay "
                                    "connected as they are."));
    }
}

// Handles only tooltip requests and leaves other events to QWidget. The symbols and rows are
// painted rather than widgets, so their tips are gathered from the current rectangles, and a clear
// symbol has one only while its field holds text.
bool EditorSheet::event(QEvent* event) {
    if (event->type() != QEvent::ToolTip) return QWidget::event(event);
    std::vector<PaintedTooltip> tips;
    if (kind_ != EditorKind::addHost) tips.push_back({closeRect_, QStringLiteral("Close")});
    for (std::size_t i = 0; i < fields_.size() && i < fieldRects_.size(); ++i)
        if (!fields_[i]->text().isEmpty())
            tips.push_back({QRectF(fieldRects_[i].right() - 30, fieldRects_[i].top(), 24,
                                   fieldRects_[i].height()),
                            fields_[i] == address_ ? QStringLiteral("Clear address")
                                                   : QStringLiteral("Clear")});
    if (kind_ == EditorKind::addHost) {
        const std::vector<RemoteHost> found = matchingHosts();
        for (const auto& [r, index] : foundRows_)
            if (std::size_t(index) < found.size())
                tips.push_back({r, QStringLiteral("Save %1 and connect with SSH")
                                       .arg(qs(found[std::size_t(index)].hostname))});
    }
    showPaintedTooltip(this, static_cast<QHelpEvent*>(event), tips);
    return true;
}

// Tests from the outside in: a press beside the card closes the sheet, then come the close symbol,
// the clear symbols and, for a new host, the found rows and the hint. Each hit returns, so one
// press does one thing.
void EditorSheet::mousePressEvent(QMouseEvent* event) {
    const QPointF at = event->position();
    if (!cardRect().contains(at)) {
        close();
        return;
    }
    if (kind_ != EditorKind::addHost && closeRect_.contains(at)) {
        close();
        return;
    }
    for (std::size_t i = 0; i < fields_.size() && i < fieldRects_.size(); ++i)
        if (!fields_[i]->text().isEmpty() &&
            QRectF(fieldRects_[i].right() - 30, fieldRects_[i].top(), 24, fieldRects_[i].height())
                .contains(at)) {
            fields_[i]->clear();
            fields_[i]->setFocus();
            // clear() does not emit textEdited, so the reset that typing would cause is done by
            // hand. In the other kinds address_ is null and textChanged has already refreshed the
            // buttons.
            if (fields_[i] == address_) {
                hostError_.reset();
                hostSelection_.reset();
                layoutCard();
            }
            return;
        }
    if (kind_ == EditorKind::addHost) {
        const std::vector<RemoteHost> found = matchingHosts();
        for (const auto& [r, index] : foundRows_)
            if (r.contains(at) && std::size_t(index) < found.size()) {
                addFoundHost(found[std::size_t(index)]);
                return;
            }
        // The hint line doubles as a button once there is something to save; with an empty address
        // and no selection a press does nothing instead of raising a parse error.
        if (hintRect_.contains(at) && (!address_->text().isEmpty() || hostSelection_)) save();
    }
}

// Returning true keeps the key from the field, false lets the field handle it as usual.
bool EditorSheet::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    switch (key->key()) {
        case Qt::Key_Escape:
            close();
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Return with Control or Alt held is passed on and does not save.
            if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) return false;
            save();
            return true;
        case Qt::Key_Down:
        case Qt::Key_Up: {
            // Only the address field steers the list; elsewhere the arrows stay with the field.
            if (watched != address_) return false;
            const int count = int(matchingHosts().size());
            if (key->key() == Qt::Key_Down) {
                if (count == 0) return false;
                // No selection counts as -1, so the first Down picks row 0, and the last row
                // holds: with three rows the steps are 0, 1, 2, 2.
                hostSelection_ = std::min(count - 1, hostSelection_.value_or(-1) + 1);
            } else {
                if (!hostSelection_) return false;
                // Up from the first row drops the selection, so Return goes back to using the
                // typed address.
                if (*hostSelection_ == 0)
                    hostSelection_.reset();
                else
                    hostSelection_ = *hostSelection_ - 1;
            }
            // A repaint is enough, since a new selection changes colours and the hint's words but
            // moves nothing.
            update();
            return true;
        }
        default:
            return false;
    }
}

}  // namespace app
