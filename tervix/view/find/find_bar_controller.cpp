/*
 * Ties the find bar to the search commands of the view it floats over, and shares the search term
 * through a find pasteboard. Opening the bar builds it if needed, colours and places it, then
 * picks a term and searches at once; later edits come back through the bar's callbacks. Typed
 * searches use the stored options, while the next and previous steps read the bar afresh. An event
 * filter keeps the bar's place and colours in step with the view and its window.
 */
#include "tervix/view/find/find_bar_controller.h"

#include <algorithm>

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QWidget>
#include <mutex>

#include "tervix/view/find/terminal_find_bar_view.h"
#include "tervix/view/find/view_search_commands.h"

namespace tervix {

namespace {

constexpr int kMargin = 8;
constexpr int kMaximumWidth = 520;

struct FindTermStore {
    std::mutex mutex;
    std::string text;
};

// The process's fallback find pasteboard, created on first use.
FindTermStore& findTermStore() {
    // Never deleted, so the reference stays valid even for calls made while static objects are
    // being destroyed.
    static FindTermStore* store = new FindTermStore();
    return *store;
}

}  // namespace

std::string FindPasteboard::text() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard && clipboard->supportsFindBuffer())
        return clipboard->text(QClipboard::FindBuffer).toStdString();
    FindTermStore& store = findTermStore();
    std::lock_guard guard(store.mutex);
    return store.text;
}

void FindPasteboard::setText(const std::string& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard && clipboard->supportsFindBuffer()) {
        clipboard->setText(QString::fromStdString(text), QClipboard::FindBuffer);
        return;
    }
    FindTermStore& store = findTermStore();
    std::lock_guard guard(store.mutex);
    store.text = text;
}

FindBarController::FindBarController(QWidget& view, ViewSearchCommands& commands)
    : QObject(&view), view_(view), commands_(commands) {
    view_.installEventFilter(this);
}

TerminalFindBarView* FindBarController::findBar() const { return findBar_; }

TerminalFindBarView& FindBarController::ensureFindBar() {
    if (findBar_) return *findBar_;
    auto* bar = new TerminalFindBarView(&view_);
    bar->hide();
    // Stored before the two helpers run, as both return at once while findBar_ is null.
    findBar_ = bar;
    followWindowColours();
    // The callbacks reach the controller through a guarded pointer: the bar
    // may outlive it while the view is being torn down.
    QPointer<FindBarController> self(this);
    bar->onSearchChanged = [self](const std::string& text) {
        if (self) self->handleFindBarSearchChanged(text);
    };
    bar->onFindNext = [self] {
        if (self) self->findNextStep();
    };
    bar->onFindPrevious = [self] {
        if (self) self->findPreviousStep();
    };
    bar->onOptionsChanged = [self](const SearchOptions& options) {
        if (!self) return;
        // Kept even without a term, so the next typed search starts with the toggles the user
        // chose.
        self->findBarOptions_ = options;
        if (!self->findBarTerm_.empty())
            self->commands_.findNext(self->findBarTerm_, options, true);
    };
    bar->onClose = [self] {
        if (self) self->hideFindBar();
    };
    layoutFindBar();
    return *bar;
}

// The window's colours, not the terminal's: the view paints its background
// from the palette the bar would otherwise inherit. A window that sets its
// own (a light or dark appearance chosen in the app) is followed, else the
// desktop's.
void FindBarController::followWindowColours() {
    if (!findBar_) return;
    QWidget* window = view_.window();
    if (window != watchedWindow_) {
        if (watchedWindow_) watchedWindow_->removeEventFilter(this);
        // When the view is itself the window nothing is watched, and the application palette is
        // used below instead of the view's own.
        watchedWindow_ = window != &view_ ? window : nullptr;
        if (watchedWindow_) watchedWindow_->installEventFilter(this);
    }
    QPalette colours = watchedWindow_ ? watchedWindow_->palette() : QApplication::palette();
    // Marks every role as set explicitly; otherwise the view's palette would fill the roles that
    // the copied palette leaves unresolved.
    colours.setResolveMask(~QPalette::ResolveMask(0));
    findBar_->setPalette(colours);
}

void FindBarController::showFindBar(bool prefillSelection) {
    TerminalFindBarView& bar = ensureFindBar();
    // Repeated on each opening because the view may have moved to another window since the bar was
    // made.
    followWindowColours();
    layoutFindBar();
    bar.show();
    bar.raise();
    std::string term;
    if (prefillSelection) term = commands_.selectedText();
    if (term.empty()) term = FindPasteboard::text();
    if (!term.empty()) {
        // Set by the view, not typed: the field reports only edits.
        bar.searchField()->setText(QString::fromStdString(term));
        handleFindBarSearchChanged(term);
    }
    bar.searchField()->setFocus(Qt::OtherFocusReason);
    bar.searchField()->selectAll();
}

void FindBarController::hideFindBar() {
    if (!findBar_) return;
    findBar_->hide();
    view_.setFocus(Qt::OtherFocusReason);
}

void FindBarController::handleFindBarSearchChanged(const std::string& text) {
    findBarTerm_ = text;
    // An emptied field drops the search but leaves the pasteboard with the last real term.
    if (text.empty()) {
        commands_.clearSearch();
        return;
    }
    FindPasteboard::setText(text);
    commands_.findNext(text, findBarOptions_, true);
}

// With the bar shown and its field empty the step fails; it does not fall back to the pasteboard.
bool FindBarController::performFind(bool next) {
    // A hidden bar's field may hold an old term; the find pasteboard holds
    // the latest, perhaps from another view.
    const std::string term =
        findBar_ && findBar_->isVisibleTo(&view_) ? findBar_->text() : FindPasteboard::text();
    if (term.empty()) return false;
    FindPasteboard::setText(term);
    const SearchOptions options = findBar_ ? findBar_->options() : SearchOptions{};
    return next ? commands_.findNext(term, options, true)
                : commands_.findPrevious(term, options, true);
}

void FindBarController::useSelectionForFind() {
    const std::string text = commands_.selectedText();
    if (!text.empty()) FindPasteboard::setText(text);
    showFindBar(true);
}

void FindBarController::layoutFindBar() {
    if (!findBar_) return;
    // A view 400 wide leaves 384, so a bar that asks for 450 gets 384 and starts at 400 - 8 - 384
    // = 8. A view narrower than 16 makes this negative, and the width is held at 0.
    const int available = view_.width() - 2 * kMargin;
    const int width = std::max(0, std::min({kMaximumWidth, available,
                                            std::max(findBar_->sizeHint().width(), 0)}));
    const int height = findBar_->sizeHint().height();
    findBar_->setGeometry(view_.width() - kMargin - width, kMargin, width, height);
}

bool FindBarController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &view_ && event->type() == QEvent::Resize) layoutFindBar();
    if (watched == watchedWindow_ && event->type() == QEvent::PaletteChange) followWindowColours();
    return QObject::eventFilter(watched, event);
}

}  // namespace tervix
