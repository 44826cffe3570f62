/*
 * Keeps one view as holder of the turn and the others in a first-in, first-out queue. A turn ends
 * through painted() or the timeout; both lead to endTurn(), which posts nextTurn() to begin the
 * next one.
 */
#include "tervix/view/driver/paint_turns.h"

#include <QCoreApplication>
#include <algorithm>

namespace tervix {

PaintTurns::PaintTurns(QObject* parent) : QObject(parent) {
    timeout_.setSingleShot(true);
    timeout_.setInterval(turnTimeoutMs);
    QObject::connect(&timeout_, &QTimer::timeout, this, [this] { endTurn(); });
}

PaintTurns& PaintTurns::shared() {
    // Goes with the application, like the widgets it serves.
    static QPointer<PaintTurns> turns;
    // The guarded pointer turns null when the application deletes the object, so a later call
    // makes a new one.
    if (!turns) turns = new PaintTurns(QCoreApplication::instance());
    return *turns;
}

void PaintTurns::request(QWidget& view, const QRect& rect, bool precedence) {
    if (precedence || !view.isVisible() || turn_ == &view) {
        view.update(rect);
        return;
    }
    if (turn_.isNull()) {
        begin(view, rect);
        return;
    }
    const auto queued = std::find_if(waiting_.begin(), waiting_.end(),
                                     [&](const Waiting& w) { return w.view == &view; });
    if (queued != waiting_.end()) {
        // A queued view keeps its place and its rect grows to the bounding rectangle of both
        // requests.
        queued->rect = queued->rect.united(rect);
        return;
    }
    waiting_.push_back({&view, rect});
}

void PaintTurns::scrolled(const QWidget& view, const QRect& area, int dy) {
    // With dy -5, a waiting rect over rows 10 to 19 inside the area grows to rows 5 to 19.
    for (Waiting& w : waiting_)
        if (w.view == &view) w.rect |= (w.rect & area).translated(0, dy) & area;
}

void PaintTurns::painted(const QWidget& view) {
    if (turn_ == &view) endTurn();
}

void PaintTurns::begin(QWidget& view, const QRect& rect) {
    turn_ = &view;
    timeout_.start();
    view.update(rect);
}

void PaintTurns::endTurn() {
    turn_.clear();
    timeout_.stop();
    // nextPosted_ keeps a second call from being posted while one is pending.
    if (waiting_.empty() || nextPosted_) return;
    // Posted during the paint, the call runs in the next round of the event
    // loop, after what came in meanwhile (a key, the echo of one).
    nextPosted_ = true;
    QMetaObject::invokeMethod(this, [this] { nextTurn(); }, Qt::QueuedConnection);
}

void PaintTurns::nextTurn() {
    nextPosted_ = false;
    // A request() made since the posting may have begun a turn; the end of that turn posts again.
    if (!turn_.isNull()) return;
    while (!waiting_.empty()) {
        Waiting next = waiting_.front();
        waiting_.pop_front();
        if (!next.view) continue;
        if (!next.view->isVisible()) {
            // A hidden view gets its update without a turn, so the queue does not wait for its
            // paint.
            next.view->update(next.rect);
            continue;
        }
        begin(*next.view, next.rect);
        return;
    }
}

}  // namespace tervix
