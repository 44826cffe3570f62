// Terminal views draw their frames in turns. Every view of a window that
// asks for a repaint in one round of the event loop is painted in the same
// window update, so seven panes printing at once hold the main thread for
// all seven paints, and a key typed meanwhile waits for the lot (its event,
// its echo and its own paint each queue behind them). Here a view that
// takes precedence (the one with the keyboard focus) is updated at once,
// and the others one at a time: the next one's update is asked for only
// after the one before has painted, in a later round of the event loop, so
// input and the socket are looked at between any two of them. A turn whose
// paint never comes (a view covered or hidden meanwhile) ends after
// `turnTimeoutMs`. Main thread only; nothing runs while no view waits.
#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QTimer>
#include <QWidget>
#include <deque>

namespace tervix {

class PaintTurns final : public QObject {
  public:
    static constexpr int turnTimeoutMs = 16;

    explicit PaintTurns(QObject* parent = nullptr);

    // The one the terminal views of this process share.
    static PaintTurns& shared();

    // Asks for `rect` of `view` to be repainted: at once when it takes
    // precedence, cannot be seen, or no other view's turn is under way;
    // otherwise when its turn comes.
    void request(QWidget& view, const QRect& rect, bool precedence);
    // The view's pixels in `area` were moved by `dy` in the window: a rect
    // waiting for its turn covers where its pixels went too.
    void scrolled(const QWidget& view, const QRect& area, int dy);
    // The view painted: if its turn was under way, the next view's comes.
    void painted(const QWidget& view);

    bool turnUnderWay() const { return !turn_.isNull(); }
    int waiting() const { return static_cast<int>(waiting_.size()); }

  private:
    struct Waiting {
        QPointer<QWidget> view;
        QRect rect;
    };

    void begin(QWidget& view, const QRect& rect);
    void endTurn();
    void nextTurn();

    QPointer<QWidget> turn_;
    std::deque<Waiting> waiting_;
    QTimer timeout_;
    bool nextPosted_ = false;
};

}  // namespace tervix
