/*
 * Draws a card holding a path field and rows of folder entries, and opens the chosen directory in
 * the workspace. Each change of the field's text clears the highlight and runs `refresh`, which
 * filters the listing at hand and may start another on a pool thread. The result returns to the
 * GUI thread, where it replaces `listing_` and `refresh` runs again. Painting, hit testing and
 * field placement all derive from `cardRect`, so they agree on the geometry. Members are touched
 * only on the GUI thread; the worker shares just a cancel flag with it.
 */
#include "app/qt/finding/directory_completion_popup.h"

#include <QCoreApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>

#include "app/qt/finding/picker_style.h"
#include "app/qt/widgets/file_symbols.h"
#include "app/qt/config/theme_colours.h"
#include "app/qt/workspace/workspace.h"

namespace app {
namespace {

constexpr double kPopupWidth = 360;
constexpr double kPopupPad = 6;
constexpr double kPopupFieldHeight = 24;
constexpr double kPopupRowHeight = 22;
constexpr double kPopupFooterHeight = 16;

// "a/b/" and "a/b" name one folder: a listing of either serves both.
std::string sameFolder(std::string folder) {
    // The size test keeps the root: "a/b//" becomes "a/b", but "/" stays "/".
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

}  // namespace

DirectoryPopup::DirectoryPopup(Workspace& ws, const QFont& font,
                               std::function<std::optional<QPoint>()> caret, QWidget* parent)
    : QWidget(parent), ws_(ws), caret_(std::move(caret)) {
    setObjectName("directoryPopup");
    const QByteArray home = qgetenv("HOME");
    home_ = home.isEmpty() ? QDir::homePath().toStdString() : home.toStdString();
    field_ = new QLineEdit(this);
    field_->setObjectName("directoryField");
    field_->setFrame(false);
    field_->setPlaceholderText(QStringLiteral("Directory path"));
    field_->setFont(font);
    field_->installEventFilter(this);
    setFocusProxy(field_);
    // The highlight is an index into the old rows, so it goes before they are recomputed.
    connect(field_, &QLineEdit::textChanged, this, [this] {
        selection_.reset();
        refresh();
    });
    // Set after the connection and `home_`, because this change triggers the first `refresh`,
    // which needs both.
    field_->setText(QStringLiteral("~/"));
    // With `this` as context, the timer does nothing if the popup is destroyed first. The cursor
    // goes to the end, with no selection, so typing continues the path.
    QTimer::singleShot(100, this, [this] {
        field_->setFocus();
        field_->end(false);
    });
}

DirectoryPopup::~DirectoryPopup() {
    // A listing still running stops (and its ssh is killed); its result is dropped.
    if (running_) *running_ = true;
}

// Without a current session the popup works on local folders.
std::optional<RemoteHost> DirectoryPopup::remoteHost() const {
    const SessionSnapshot* s = ws_.currentSession();
    return s ? s->remote : std::nullopt;
}

void DirectoryPopup::refresh() {
    const std::optional<RemoteHost> remote = remoteHost();
    const DirectoryQuery query =
        splitDirectoryText(field_->text().toStdString(), remote.has_value(), home_);
    // A listing counts only for the same folder on the same side: a local "/tmp" must not serve a
    // remote one. While it holds, typing just refilters it; otherwise the rows stay empty until a
    // listing arrives.
    const bool known = listing_ && sameFolder(listing_->folder) == sameFolder(query.folder) &&
                       listing_->remote == remote.has_value();
    if (known)
        candidates_ = directoryCandidates(query.folder, query.filter, listing_->entries);
    else
        candidates_.clear();
    // The row count sets the card's height, which can move a card near the bottom edge, and the
    // field with it.
    placeField();
    update();
    // A remote folder is listed once; a local one again, as it may have changed.
    if (remote && known) return;
    if (running_ && sameFolder(runningFolder_) == sameFolder(query.folder)) return;
    startListing(query.folder, remote);
}

void DirectoryPopup::startListing(const std::string& folder,
                                  const std::optional<RemoteHost>& remote) {
    if (running_) *running_ = true;
    // A new flag for each listing, so that cancelling the old one leaves the new one running.
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    running_ = cancelled;
    runningFolder_ = folder;
    // The popup may be destroyed while the worker runs, so the worker carries this guarded
    // pointer, and it is followed only on the GUI thread.
    QPointer<DirectoryPopup> self(this);
    QThreadPool::globalInstance()->start([self, cancelled, folder, remote] {
        std::vector<DirectoryEntry> entries = remote
                                                  ? listRemoteDirectory(folder, *remote, *cancelled)
                                                  : listLocalDirectory(folder, *cancelled);
        if (cancelled->load()) return;
        QMetaObject::invokeMethod(
            qApp,
            [self, cancelled, folder, remote = remote.has_value(),
             entries = std::move(entries)]() mutable {
                // Checked again here, since the popup may have gone or moved to another folder
                // while this call was queued.
                if (!self || cancelled->load()) return;
                self->running_.reset();
                self->listing_ = Listing{folder, remote, std::move(entries)};
                self->refresh();
                emit self->listed();
            },
            Qt::QueuedConnection);
    });
}

void DirectoryPopup::completeCandidate(int index, bool open) {
    if (index < 0 || std::size_t(index) >= candidates_.size()) return;
    // A copy, because `setText` below reaches `refresh`, which replaces `candidates_`.
    const DirectoryCandidate c = candidates_[std::size_t(index)];
    if (!c.isDirectory) return;
    field_->setText(qs(completedDirectoryText(c.path, remoteHost().has_value(), home_)));
    if (open) save();
}

void DirectoryPopup::save() {
    std::string text = trimmedSpacesAndTabs(field_->text().toStdString());
    if (text.empty()) return;
    // A highlighted folder wins over the typed text; with a file highlighted, the typed text is
    // used.
    if (selection_ && *selection_ >= 0 && std::size_t(*selection_) < candidates_.size() &&
        candidates_[std::size_t(*selection_)].isDirectory)
        text = candidates_[std::size_t(*selection_)].path;
    ws_.openDirectory(text);
    ws_.setEditor(std::nullopt);
}

QRectF DirectoryPopup::cardRect() const {
    // Each row takes 22 plus a gap of 1. Three rows give 3 * 23 + 16 = 85, and a card of 12 + 24 +
    // 4 + 85 = 125; with none it is 36.
    const double rows =
        candidates_.empty() ? 0 : candidates_.size() * (kPopupRowHeight + 1) + kPopupFooterHeight;
    const double h = 2 * kPopupPad + kPopupFieldHeight + (candidates_.empty() ? 0 : 4 + rows);
    const double W = width(), H = height();
    // Used when the caret is unknown: centred, 50 from the top.
    QPointF anchor((W - kPopupWidth) * 0.5, 50);
    if (caret_)
        if (const std::optional<QPoint> at = caret_()) anchor = QPointF(mapFromParent(*at));
    // 368 is the card's width plus a margin of 8. In a width of 800, a caret at 700 puts the card
    // at 432, ending at 792. The outer `max` wins in a narrow widget, keeping the left edge at 8.
    const double x = std::max(std::min(anchor.x(), W - 368), 8.0);
    const double y = std::max(std::min(anchor.y() + 2, H - h - 8), 8.0);
    return QRectF(x, y, kPopupWidth, h);
}

void DirectoryPopup::placeField() {
    const QRectF card = cardRect();
    field_->setGeometry(QRect(int(card.left() + kPopupPad + 6), int(card.top() + kPopupPad),
                              int(kPopupWidth - 2 * kPopupPad - 12), int(kPopupFieldHeight)));
}

// The index isn't checked: one past the last row gives the footer's top, which `paintEvent` relies
// on.
QRectF DirectoryPopup::rowRect(int index) const {
    const QRectF card = cardRect();
    return QRectF(card.left() + kPopupPad, card.top() + kPopupPad + kPopupFieldHeight + 4 + index * (kPopupRowHeight + 1),
                  kPopupWidth - 2 * kPopupPad, kPopupRowHeight);
}

void DirectoryPopup::resizeEvent(QResizeEvent*) {
    placeField();
}

void DirectoryPopup::paintEvent(QPaintEvent*) {
    // The caret can move without a resize, so the field is placed again to match the card drawn
    // below.
    placeField();
    const PickerStyle style = PickerStyle::of(ws_);
    const QString fieldStyle = style.fieldSheet();
    setStyleSheetIfChanged(field_, fieldStyle);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF card = cardRect();
    paintCardShadow(p, card, 10, 0.2, 10, 4);
    paintPickerGlass(p, card, 10, style);
    QPainterPath outline;
    // The half pixel inset centres the 1 wide pen on whole pixels, within the card.
    outline.addRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    p.setPen(QPen(style.stroke, 1));
    p.drawPath(outline);
    if (candidates_.empty()) return;
    for (std::size_t i = 0; i < candidates_.size(); ++i) {
        const DirectoryCandidate& c = candidates_[i];
        const QRectF r = rowRect(int(i));
        const bool lit = selection_ == int(i);
        if (lit) {
            QPainterPath bg;
            bg.addRoundedRect(r, 6, 6);
            p.fillPath(bg, style.accent);
        }
        const QColor ink = lit ? style.onAccent : c.isDirectory ? style.ink : style.secondary;
        p.setPen(ink);
        p.setFont(pickerFont(12));
        const QRectF slot(r.left() + 6, r.top(), 16, r.height());
        if (c.isDirectory) paintFolderSymbol(p, slot, ink);
        else paintDocumentSymbol(p, slot, ink);
        const QFontMetricsF m(p.font());
        // 42 is the 30 left for the symbol plus 12 at the right.
        p.drawText(QRectF(r.left() + 30, r.top(), r.width() - 42, r.height()),
                   Qt::AlignVCenter | Qt::AlignLeft,
                   m.elidedText(qs(c.name), Qt::ElideRight, r.width() - 42));
    }
    const double y = rowRect(int(candidates_.size())).top();
    p.setFont(pickerFont(10));
    p.setPen(style.secondary);
    p.drawText(QRectF(card.left() + kPopupPad + 6, y, kPopupWidth - 2 * kPopupPad - 12,
                      kPopupFooterHeight),
               Qt::AlignVCenter | Qt::AlignLeft,
               QStringLiteral("\u2191\u2193 choose \u00B7 Tab completes \u00B7 Return cds here"));
}

void DirectoryPopup::mousePressEvent(QMouseEvent* event) {
    const QRectF card = cardRect();
    const QPointF at = event->position();
    if (!card.contains(at)) {
        ws_.setEditor(std::nullopt);
        return;
    }
    for (std::size_t i = 0; i < candidates_.size(); ++i)
        if (rowRect(int(i)).contains(at)) {
            completeCandidate(int(i), true);
            // Stops at once, as completing may have replaced the rows this loop walks.
            return;
        }
}

bool DirectoryPopup::eventFilter(QObject* watched, QEvent* event) {
    if (watched != field_ || event->type() != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    const int count = int(candidates_.size());
    switch (key->key()) {
        case Qt::Key_Down:
            if (count == 0) return false;
            // With no highlight, -1 + 1 picks row 0; on the last row it stays there.
            selection_ = std::min(count - 1, selection_.value_or(-1) + 1);
            update();
            return true;
        case Qt::Key_Up:
            if (!selection_) return false;
            // Up from the first row drops the highlight, so Return takes the typed text again.
            if (*selection_ == 0)
                selection_.reset();
            else
                selection_ = *selection_ - 1;
            update();
            return true;
        case Qt::Key_Tab:
            // Without a highlight the first row is completed. Tab is consumed even when nothing
            // can be, so focus stays in the field.
            completeCandidate(selection_.value_or(0), false);
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) return false;
            save();
            return true;
        case Qt::Key_Escape:
            ws_.setEditor(std::nullopt);
            return true;
        default:
            return false;
    }
}

}  // namespace app
