#include "tervix/view/driver/paint_turns.h"

#include <gtest/gtest.h>

#include <QPaintEvent>
#include <QPainter>
#include <QRegion>

#include <memory>
#include <vector>

#include "tervix/view/tests/qt_test_application.h"

namespace tervix {
namespace {

using testing_support::processEventsUntil;
using testing_support::qtTestApplication;

// A view that reports its paints to the turns, as a terminal view does, and
// records which views had painted when it did.
class TurnView final : public QWidget {
  public:
    TurnView(PaintTurns& turns, std::vector<TurnView*>& order, QWidget* parent, bool reports = true)
        : QWidget(parent), turns_(turns), order_(order), reports_(reports) {}
    int paints = 0;
    QRegion painted;

  protected:
    void paintEvent(QPaintEvent* event) override {
        ++paints;
        painted += event->region();
        order_.push_back(this);
        QPainter(this).fillRect(rect(), Qt::white);
        if (reports_) turns_.painted(*this);
    }

  private:
    PaintTurns& turns_;
    std::vector<TurnView*>& order_;
    bool reports_;
};

struct Window {
    QWidget window;
    PaintTurns turns;
    std::vector<TurnView*> order;
    std::vector<TurnView*> views;

    explicit Window(int count, int silent = -1) {
        window.resize(400, 100 * count);
        for (int i = 0; i < count; ++i) {
            auto* view = new TurnView(turns, order, &window, i != silent);
            view->setGeometry(0, 100 * i, 400, 100);
            views.push_back(view);
        }
        window.show();
        processEventsUntil([] { return false; }, 50);
        order.clear();
        for (TurnView* v : views) {
            v->paints = 0;
            v->painted = QRegion();
        }
    }
    // Whether each view painted once, in order, each in a window update of
    // its own (no two views painted between two rounds of the event loop).
    bool paintedInTurns() const {
        for (std::size_t i = 0; i < views.size(); ++i)
            if (i >= order.size() || order[i] != views[i] || views[i]->paints != 1) return false;
        return order.size() == views.size();
    }
};

// Views asking at once are drawn one at a time, the next one in a later
// round of the event loop once the one before has painted; the one that
// takes precedence is drawn at once, whatever waits.
TEST(PaintTurns, ViewsAskingAtOnceAreDrawnOneAtATimeAndPrecedenceWaitsForNone) {
    qtTestApplication();
    Window w(3);
    for (TurnView* v : w.views) w.turns.request(*v, v->rect(), false);
    EXPECT_TRUE(w.turns.turnUnderWay());
    EXPECT_EQ(w.turns.waiting(), 2);
    // One round of the event loop paints the first view only.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(w.views[0]->paints, 1);
    EXPECT_EQ(w.views[1]->paints + w.views[2]->paints, 0);

    Window typed(2);
    typed.turns.request(*typed.views[0], typed.views[0]->rect(), false);
    typed.turns.request(*typed.views[1], typed.views[1]->rect(), true);
    EXPECT_EQ(typed.turns.waiting(), 0);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(typed.views[0]->paints, 1);
    EXPECT_EQ(typed.views[1]->paints, 1);

    ASSERT_TRUE(processEventsUntil([&] { return w.order.size() == 3; }, 1000));
    EXPECT_TRUE(w.paintedInTurns());
    EXPECT_FALSE(w.turns.turnUnderWay());
    EXPECT_EQ(w.turns.waiting(), 0);
}

// A view asking again while it waits is drawn once, for both; a waiting
// view that goes is passed over; a turn whose paint never comes (a view
// that is covered, say) ends by itself, and nothing is left running.
TEST(PaintTurns, NothingHoldsTheTurnsUp) {
    qtTestApplication();
    Window w(4, /*silent=*/0);
    w.turns.request(*w.views[0], w.views[0]->rect(), false);
    w.turns.request(*w.views[1], QRect(0, 0, 10, 10), false);
    w.turns.request(*w.views[1], QRect(10, 10, 10, 10), false);
    w.turns.request(*w.views[2], w.views[2]->rect(), false);
    w.turns.request(*w.views[3], w.views[3]->rect(), false);
    EXPECT_EQ(w.turns.waiting(), 3);
    delete w.views[2];
    w.views.erase(w.views.begin() + 2);
    ASSERT_TRUE(processEventsUntil([&] { return w.views[2]->paints == 1; }, 1000));
    EXPECT_EQ(w.views[0]->paints, 1);
    EXPECT_EQ(w.views[1]->paints, 1);
    processEventsUntil([] { return false; }, 2 * PaintTurns::turnTimeoutMs);
    EXPECT_FALSE(w.turns.turnUnderWay());
    EXPECT_EQ(w.turns.waiting(), 0);

    // A hidden view takes no turn.
    w.views[1]->hide();
    w.turns.request(*w.views[1], w.views[1]->rect(), false);
    EXPECT_FALSE(w.turns.turnUnderWay());
}

// A view waiting for its turn whose pixels were moved in the window (its
// rows scrolled meanwhile) is painted, when its turn comes, where the
// waiting rows went as well as where they were; a move outside its rect
// changes nothing.
TEST(PaintTurns, AWaitingRectFollowsPixelsMovedInTheWindow) {
    qtTestApplication();
    Window w(2);
    TurnView& waiting = *w.views[1];
    w.turns.request(*w.views[0], w.views[0]->rect(), false);
    w.turns.request(waiting, QRect(0, 60, 400, 20), false);
    w.turns.scrolled(waiting, QRect(0, 0, 400, 40), -10);
    w.turns.scrolled(waiting, QRect(0, 20, 400, 80), -30);
    EXPECT_TRUE(processEventsUntil([&] { return waiting.paints > 0; }, 500));
    EXPECT_TRUE(waiting.painted.contains(QRect(0, 30, 400, 20)));
    EXPECT_TRUE(waiting.painted.contains(QRect(0, 60, 400, 20)));
    EXPECT_FALSE(waiting.painted.intersects(QRect(0, 0, 400, 30)));
}

}  // namespace
}  // namespace tervix
