// The glyph clock's frames in a real window on X: a spinner turns on the
// screen without Qt repainting it, over what its parent drew beneath it,
// and one that something covers is repainted as before.
#include <QApplication>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include "app/qt/tests/event_loop_wait.h"
#include "app/qt/widgets/glyph_clock.h"
#include "app/qt/widgets/spinner.h"

namespace app {
namespace {

using qt_test::waitFor;

const QColor kBackground(40, 120, 200);

class PaintCounter : public QObject {
  public:
    int paints = 0;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

struct SpinnerWindow {
    QWidget window;
    Spinner* spinner;
    PaintCounter counter;

    SpinnerWindow() : spinner(new Spinner(Qt::black, Qt::gray, &window)) {
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, kBackground);
        window.setPalette(palette);
        window.setAutoFillBackground(true);
        window.resize(120, 80);
        spinner->setGeometry(40, 30, 16, 16);
        spinner->installEventFilter(&counter);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        EXPECT_TRUE(waitFor([&] { return counter.paints > 0; }));
    }

    // The spinner's square as the X server shows it.
    QImage onScreen() {
        return window.screen()
            ->grabWindow(window.winId(), spinner->x(), spinner->y(), spinner->width(), spinner->height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    }

    // Frames a little apart until the square shows another picture.
    bool turns() {
        const QImage first = onScreen();
        for (int tries = 0; tries < 40; ++tries) {
            const qint64 from = GlyphClock::now();
            waitFor([&] { return GlyphClock::now() - from >= 60; });
            GlyphClock::shared().frame();
            QApplication::processEvents();
            if (onScreen() != first) return true;
        }
        return false;
    }
};

TEST(GlyphWindow, ASpinnerTurnsOnScreenOverItsParentWithoutRepaints) {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs an X display";
    SpinnerWindow w;
    const int paintsBefore = w.counter.paints;
    for (int turn = 0; turn < 3; ++turn) ASSERT_TRUE(w.turns()) << "the spinner shows the same picture at every frame";
    // Repaints of the window (activation, the first expose) may still come;
    // a repaint at every frame would be several per turn.
    EXPECT_LE(w.counter.paints - paintsBefore, 2);
    // The corners of the square lie outside the circle: the parent's colour,
    // as the frame put it on the screen.
    const QImage square = w.onScreen();
    const int far = square.width() - 1;
    for (const QPoint corner : {QPoint(0, 0), QPoint(far, 0), QPoint(0, far), QPoint(far, far)})
        EXPECT_EQ(square.pixelColor(corner), kBackground) << corner.x() << "," << corner.y();
}

TEST(GlyphWindow, ASpinnerCoveredByAnotherWidgetIsRepaintedAtEachFrame) {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs an X display";
    SpinnerWindow w;
    auto* cover = new QWidget(&w.window);
    cover->setGeometry(50, 20, 30, 30);
    cover->show();
    QApplication::processEvents();
    const int paintsBefore = w.counter.paints;
    for (int frame = 0; frame < 3; ++frame) {
        GlyphClock::shared().frame();
        const int expected = paintsBefore + frame + 1;
        EXPECT_TRUE(waitFor([&] { return w.counter.paints >= expected; })) << "frame " << frame;
    }
}

}  // namespace
}  // namespace app
