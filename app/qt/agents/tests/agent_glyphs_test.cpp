// How agents are drawn in a tab: working agents' spinners and pulsing dots
// turn on one clock, repainting together and only their own small squares,
// and only while they can be seen; the program tiles of a tab cover one
// another.
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPaintEvent>
#include <QPointer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

#include "app/qt/agents/status_icon.h"
#include "app/qt/tests/event_loop_wait.h"
#include "app/qt/tests/workspace_fixture.h"
#include "app/qt/widgets/glyph_clock.h"
#include "app/qt/widgets/spinner.h"
#include "app/qt/workspace/tile_stack.h"
#include "app/qt/workspace/workspace.h"

namespace app {
namespace {

StatusItem working() {
    StatusItem item;
    item.id = "job";
    item.record.state = "working";
    return item;
}

// Every paint event's region, in the window's coordinates, per widget.
class PaintLog : public QObject {
  public:
    explicit PaintLog(QWidget& window) : window_(window) {}
    void watch(QWidget& w) { w.installEventFilter(this); }
    int count(const QWidget* w) const {
        auto it = counts_.find(w);
        return it == counts_.end() ? 0 : it->second;
    }
    void clear() {
        counts_.clear();
        painted_ = QRegion();
    }
    const QRegion& painted() const { return painted_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            auto* w = static_cast<QWidget*>(watched);
            ++counts_[w];
            painted_ += static_cast<QPaintEvent*>(event)->region().translated(w->mapTo(&window_, QPoint(0, 0)));
        }
        return false;
    }

  private:
    QWidget& window_;
    std::map<const QWidget*, int> counts_;
    QRegion painted_;
};

// A window like a tab strip beside a pane header: a spinner and a working
// record's icon on a painted backdrop.
struct GlyphWindow {
    QWidget window;
    Spinner* spinner = new Spinner(Qt::black, Qt::gray);
    StatusIcon* icon = new StatusIcon(working(), "Shell", 15, Qt::gray);
    PaintLog log{window};

    GlyphWindow() {
        window.setAutoFillBackground(true);
        auto* column = new QVBoxLayout(&window);
        spinner->setFixedSize(13, 13);
        column->addWidget(spinner);
        column->addWidget(icon);
        column->addStretch();
        window.resize(200, 120);
        for (QWidget* w : {&window, static_cast<QWidget*>(spinner), static_cast<QWidget*>(icon)}) log.watch(*w);
        window.show();
        // The first showing paints everything; the frames come after.
        qt_test::waitFor([&] { return log.count(spinner) > 0 && log.count(icon) > 0; });
        log.clear();
    }
    QRect inWindow(QWidget* w, QRect r) const { return r.translated(w->mapTo(&window, QPoint(0, 0))); }
};

TEST(AgentGlyphs, SpinnersAndPulsingDotsRepaintTogetherAndOnlyTheirOwnSquares) {
    GlyphWindow g;
    ASSERT_TRUE(g.spinner->spinning());
    ASSERT_TRUE(g.icon->pulsing());
    ASSERT_TRUE(qt_test::waitFor([&] { return g.log.count(g.spinner) >= 12; }));
    // One pass per frame draws the glyphs due: the spinner at every frame,
    // the dot's slow pulse at some of them, in the same passes. The window
    // under them is painted once per pass, never more often than the
    // spinner.
    const int spinner = g.log.count(g.spinner), dot = g.log.count(g.icon), passes = g.log.count(&g.window);
    EXPECT_LE(passes, spinner);
    EXPECT_LE(dot, spinner);
    EXPECT_GE(dot, 1);
    // Nothing beyond the spinner's square and the dot's is drawn again: the
    // icon's tile stays as it is, and so does the window around them.
    const QRegion glyphs =
        QRegion(g.inWindow(g.spinner, g.spinner->rect())) + g.inWindow(g.icon, g.icon->dotRect());
    EXPECT_EQ(g.log.painted() - glyphs, QRegion());
    EXPECT_FALSE(g.log.painted().contains(g.inWindow(g.icon, QRect(1, 1, 4, 4))));
}

TEST(AgentGlyphs, TheClockRunsOnlyWhileAGlyphCanBeSeen) {
    GlyphClock& clock = GlyphClock::shared();
    auto g = std::make_unique<GlyphWindow>();
    EXPECT_TRUE(clock.running());

    g->window.showMinimized();
    QCoreApplication::processEvents();
    EXPECT_FALSE(clock.running());
    g->window.showNormal();
    QCoreApplication::processEvents();
    EXPECT_TRUE(clock.running());

    g->spinner->hide();
    EXPECT_TRUE(clock.running());  // the dot still pulses
    g->icon->hide();
    EXPECT_FALSE(clock.running());
    EXPECT_FALSE(g->spinner->spinning());
    EXPECT_FALSE(g->icon->pulsing());
    g->icon->show();
    EXPECT_TRUE(g->icon->pulsing());

    // A glyph destroyed while shown stops the clock by the next frame.
    delete g->icon;
    clock.frame();
    EXPECT_FALSE(clock.running());
}

// The tiles of a tab's programs sit one over another, the focused pane's in
// front: inside its square nothing of the tiles behind it shows, whatever the
// programs (shells have no brand colour of their own) and the scheme.
TEST(AgentGlyphs, AFrontTileHidesTheTilesBehindIt) {
    using namespace workspace_fixture;
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        Fixture f;
        f.store->setAppearance(dark ? AppearanceMode::dark : AppearanceMode::light);
        WindowSnapshot alone;
        alone.windowID = "w1";
        alone.layout = Layout::pane("a");
        alone.selectedBlock = "a";
        WindowSnapshot three = alone;
        three.layout = Layout::split(Axis::horizontal, 0.5, Layout::pane("a"),
                                     Layout::split(Axis::vertical, 0.5, Layout::pane("b"), Layout::pane("c")));
        const auto drawn = [&](const WindowSnapshot& w) {
            TileStack stack(*f.store, 24);
            stack.setTab(Tab::from(w));
            QImage image(stack.size(), QImage::Format_ARGB32_Premultiplied);
            image.fill(QColor(128, 128, 128));
            stack.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
            const StackedTile& front = stack.stack().tiles.back();
            // Inside the rounded corners of the front tile.
            const QRect inside =
                QRectF(front.x, TileStack::kDotRoom + front.y, front.side, front.side).toAlignedRect().adjusted(4, 4, -4, -4);
            return image.copy(inside);
        };
        const QImage single = drawn(alone);
        const QImage stacked = drawn(three);
        EXPECT_EQ(single, stacked);
        // The front tile is filled: the grey under it does not show.
        EXPECT_NE(single.pixelColor(1, 1), QColor(128, 128, 128));
    }
}

}  // namespace
}  // namespace app
