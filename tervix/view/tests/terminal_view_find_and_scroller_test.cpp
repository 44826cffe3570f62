// A real terminal view's find actions and scrollers, on the offscreen
// platform: opening the find bar takes the selection or the find
// pasteboard's term and searches it; "Use Selection for Find" opens the bar
// on the selection; Find Next with the bar hidden searches the pasteboard's
// term; a legacy scroller takes its width from the columns; the overlay
// disappears at once when the desktop asks for less motion; clearing or
// resizing the scrollback tells the delegate where the viewport now is.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QImage>
#include <QLineEdit>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tervix/core/terminal/selection_service.h"
#include "tervix/core/terminal/terminal.h"
#include "tervix/view/find/find_bar_controller.h"
#include "tervix/view/find/terminal_find_bar_view.h"
#include "tervix/view/input/terminal_scroller.h"
#include "tervix/view/terminal_view.h"
#include "tervix/view/terminal_view_input.h"
#include "tervix/view/tests/qt_test_application.h"
#include "tervix/view/tests/view_parts_application.h"

namespace tervix {
namespace {

using testing_support::processEventsUntil;
using testing_support::qtTestApplication;
using view::ViewAction;

class FindScrollDelegate final : public TerminalViewDelegate {
  public:
    std::vector<double> scrolls;
    void sizeChanged(TerminalView&, int, int) override {}
    void setTerminalTitle(TerminalView&, const std::string&) override {}
    void hostCurrentDirectoryUpdate(TerminalView&, const std::optional<std::string>&) override {}
    void send(TerminalView&, std::span<const std::uint8_t>) override {}
    void scrolled(TerminalView&, double position) override { scrolls.push_back(position); }
    void rangeChanged(TerminalView&, int, int) override {}
    void requestOpenLink(TerminalView&, const std::string&,
                         const std::map<std::string, std::string>&) override {}
};

// A view of cols x rows cells with a scrollback, sized to fit them.
struct FindScrollView {
    std::unique_ptr<TerminalView> view;
    std::shared_ptr<FindScrollDelegate> delegate =
        std::make_shared<FindScrollDelegate>();
    FrameSize cell;

    FindScrollView(int cols, int rows, int scrollback = 100) {
        qtTestApplication();
        QFont font("DejaVu Sans Mono");
        font.setPixelSize(16);
        TerminalOptions options;
        options.cols = cols;
        options.rows = rows;
        options.scrollback = scrollback;
        view = std::make_unique<TerminalView>(QSize(0, 0), font, options);
        view->setBackingScaleOverride(1);
        view->setTerminalDelegate(delegate);
        cell = *view->cellDimension();
        view->resize(int(std::ceil(cell.width * cols)), int(std::ceil(cell.height * rows)));
    }
    Terminal& terminal() { return *view->terminal(); }
    void feed(const std::string& text) { view->feed(std::string_view(text)); }
    void select(Position start, Position end) {
        terminal().terminalLock().withLock([&] { view->selection()->setSelection(start, end); });
    }
    void selectNone() {
        terminal().terminalLock().withLock([&] { view->selection()->selectNone(); });
    }
    std::string selectedText() {
        return terminal().terminalLock().withLock([&] {
            return view->selection()->active() ? view->selection()->getSelectedText()
                                               : std::string();
        });
    }
    std::optional<Position> selectionStart() {
        return terminal().terminalLock().withLock([&]() -> std::optional<Position> {
            if (!view->selection()->active()) return std::nullopt;
            return view->selection()->start();
        });
    }
    std::string field() { return view->findBar()->searchField()->text().toStdString(); }
    int yDisp() {
        return terminal().terminalLock().withLock([&] { return terminal().buffer().yDisp(); });
    }
    TerminalDimensions grid() { return view->terminalDimensions(); }
    view::TerminalScroller& scroller() { return view->input().controller().scroller(); }
};

TEST(TerminalViewFind, OpeningTheBarSearchesTheSelectionElseTheFindPasteboard) {
    FindScrollView f(40, 6);
    f.feed("alpha beta\r\ngamma beta");
    FindPasteboard::setText("unrelated");

    // With a selection, Ctrl+Shift+F: its text fills the field and a match
    // is selected.
    f.select({6, 0}, {10, 0});
    QKeyEvent press(QEvent::KeyPress, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier, 41,
                    'F', 0, QString());
    QCoreApplication::sendEvent(f.view.get(), &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier, 41,
                      'F', 0, QString());
    QCoreApplication::sendEvent(f.view.get(), &release);
    ASSERT_NE(f.view->findBar(), nullptr);
    EXPECT_TRUE(f.view->findBar()->isVisibleTo(f.view.get()));
    EXPECT_EQ(f.field(), "beta");
    EXPECT_EQ(f.view->findBarTerm(), "beta");
    EXPECT_EQ(f.selectedText(), "beta");
    EXPECT_EQ(FindPasteboard::text(), "beta");
    f.view->show();
    processEventsUntil([] { return false; }, 100);
    EXPECT_FALSE(testing_support::saveScreenshot(*f.view, "terminal_view_find_prefilled").empty());
    f.view->hide();

    // Without one: the find pasteboard's term (set, say, by another view).
    f.view->hideFindBar();
    f.selectNone();
    FindPasteboard::setText("gamma");
    f.view->performFindAction(ViewAction::showFind);
    EXPECT_EQ(f.field(), "gamma");
    EXPECT_EQ(f.selectedText(), "gamma");
    EXPECT_EQ(f.selectionStart(), (Position{0, 1}));

    // Neither: the field keeps its text and nothing is searched.
    f.view->hideFindBar();
    f.selectNone();
    FindPasteboard::setText("");
    f.view->performFindAction(ViewAction::showFind);
    EXPECT_EQ(f.field(), "gamma");
    EXPECT_EQ(f.selectedText(), "");
}

// The bar wears its window's colours (a dark window's when the host chose
// dark), never the terminal's, and follows them when they change.
TEST(TerminalViewFind, TheBarWearsItsWindowsColours) {
    FindScrollView f(40, 6);
    QWidget window;
    QPalette dark = window.palette();
    dark.setColor(QPalette::Window, QColor(0x1b, 0x20, 0x26));
    dark.setColor(QPalette::WindowText, QColor(0xe6, 0xe9, 0xec));
    window.setPalette(dark);
    QPalette terminalColours = f.view->palette();
    terminalColours.setColor(QPalette::Window, QColor(0x30, 0x00, 0x30));
    f.view->setPalette(terminalColours);
    f.view->setParent(&window);
    f.view->showFindBar();
    ASSERT_NE(f.view->findBar(), nullptr);
    EXPECT_EQ(f.view->findBar()->palette().color(QPalette::Window), QColor(0x1b, 0x20, 0x26));
    EXPECT_EQ(f.view->findBar()->palette().color(QPalette::WindowText), QColor(0xe6, 0xe9, 0xec));

    // The window turns light while the bar is open.
    QPalette light = dark;
    light.setColor(QPalette::Window, QColor(0xf4, 0xf5, 0xf7));
    window.setPalette(light);
    EXPECT_EQ(f.view->findBar()->palette().color(QPalette::Window), QColor(0xf4, 0xf5, 0xf7));

    // A view that is its own window takes the desktop's.
    f.view->hideFindBar();
    f.view->setParent(nullptr);
    f.view->showFindBar();
    EXPECT_EQ(f.view->findBar()->palette().color(QPalette::Window), QApplication::palette().color(QPalette::Window));
}

TEST(TerminalViewFind, UseSelectionForFindWritesThePasteboardOpensTheBarAndSelectsAMatch) {
    FindScrollView f(40, 6);
    f.feed("one two\r\nthree two");
    FindPasteboard::setText("one");

    // An empty selection leaves the pasteboard as it was.
    f.view->performFindAction(ViewAction::useSelectionForFind);
    EXPECT_EQ(FindPasteboard::text(), "one");
    f.view->hideFindBar();

    f.select({6, 1}, {9, 1});
    f.view->performFindAction(ViewAction::useSelectionForFind);
    EXPECT_EQ(FindPasteboard::text(), "two");
    ASSERT_NE(f.view->findBar(), nullptr);
    EXPECT_TRUE(f.view->findBar()->isVisibleTo(f.view.get()));
    EXPECT_EQ(f.field(), "two");
    EXPECT_EQ(f.selectedText(), "two");
}

TEST(TerminalViewFind, FindNextSearchesTheFieldWhileShownAndThePasteboardWhileHidden) {
    FindScrollView f(40, 6);
    f.feed("red green\r\nblue red\r\ngreen");

    // No bar yet: the pasteboard's term, default options.
    FindPasteboard::setText("blue");
    f.view->performFindAction(ViewAction::findNext);
    EXPECT_EQ(f.selectedText(), "blue");

    // Shown: the field's term, which becomes the pasteboard's again after
    // another view searched something else.
    f.selectNone();
    FindPasteboard::setText("red");
    f.view->performFindAction(ViewAction::showFind);
    EXPECT_EQ(f.selectionStart(), (Position{0, 0}));
    FindPasteboard::setText("blue");
    f.view->performFindAction(ViewAction::findNext);
    EXPECT_EQ(f.selectionStart(), (Position{5, 1}));
    EXPECT_EQ(FindPasteboard::text(), "red");

    // Hidden: the field still says "red", but another view searched "green".
    f.view->hideFindBar();
    FindPasteboard::setText("green");
    f.view->performFindAction(ViewAction::findNext);
    EXPECT_EQ(f.selectedText(), "green");
    f.view->performFindAction(ViewAction::findPrevious);
    EXPECT_EQ(f.selectedText(), "green");
    EXPECT_EQ(f.field(), "red");

    // An empty pasteboard finds nothing and changes nothing.
    FindPasteboard::setText("");
    const auto before = f.selectionStart();
    f.view->performFindAction(ViewAction::findNext);
    EXPECT_EQ(f.selectionStart(), before);
}

TEST(TerminalViewScroller, TheLegacyStyleTakesItsWidthFromTheColumnsAndGivesItBack) {
    FindScrollView f(40, 6);
    ASSERT_EQ(f.grid().cols, 40);
    EXPECT_EQ(f.view->scrollerStyle(), view::ScrollerStyle::overlay);
    EXPECT_EQ(f.view->getEffectiveWidth(f.view->width()), f.view->width());

    f.view->setScrollerStyle(view::ScrollerStyle::legacy);
    const int scrollerWidth = view::TerminalScroller::legacyWidth(*f.view);
    ASSERT_GT(scrollerWidth, 0);
    EXPECT_EQ(f.scroller().scrollerStyle(), view::ScrollerStyle::legacy);
    EXPECT_FALSE(f.scroller().isHidden());
    EXPECT_EQ(f.scroller().width(), scrollerWidth);
    EXPECT_EQ(f.view->getEffectiveWidth(f.view->width()), f.view->width() - scrollerWidth);
    const int expectedCols =
        int(std::trunc((f.view->width() - scrollerWidth) / f.cell.width));
    EXPECT_EQ(f.grid().cols, expectedCols);
    EXPECT_LT(f.grid().cols, 40);
    EXPECT_EQ(f.view->getOptimalFrameSize().width(),
              int(std::ceil(f.cell.width * expectedCols)) + scrollerWidth);
    for (int i = 0; i < 20; ++i)
        f.feed("a line of text " + std::to_string(i) + "\r\n");
    f.view->show();
    processEventsUntil([] { return false; }, 100);
    EXPECT_FALSE(testing_support::saveScreenshot(*f.view, "terminal_view_legacy_scroller").empty());
    f.view->hide();

    // Back to the overlay: the columns return.
    f.view->setScrollerStyle(view::ScrollerStyle::overlay);
    EXPECT_EQ(f.grid().cols, 40);
    EXPECT_TRUE(f.scroller().isHidden());
    EXPECT_EQ(f.view->getOptimalFrameSize().width(), int(std::ceil(f.cell.width * 40)));
}

TEST(TerminalViewScroller, TheOverlayFadesOutUnlessTheDesktopAsksForLessMotion) {
    FindScrollView f(20, 4);
    for (int i = 0; i < 30; ++i)
        f.feed("line " + std::to_string(i) + "\r\n");
    f.view->show();

    f.view->input().controller().scrolling().scrollUp(3);
    ASSERT_TRUE(f.scroller().overlayVisible());
    // Fading: still shown right after the hide, gone once the fade ends.
    f.scroller().hideOverlayScroller(true);
    EXPECT_TRUE(f.scroller().overlayVisible());
    EXPECT_TRUE(processEventsUntil([&] { return f.scroller().isHidden(); }));

    f.view->setReduceMotion(true);
    f.view->input().controller().scrolling().scrollUp(3);
    ASSERT_TRUE(f.scroller().overlayVisible());
    f.scroller().hideOverlayScroller(true);
    EXPECT_TRUE(f.scroller().isHidden());
    EXPECT_FALSE(f.scroller().overlayVisible());
}

// The overlay lies over the last column while it shows: the glyphs there
// keep at least half their contrast against the background.
TEST(TerminalViewScroller, TheOverlayLeavesTheLastColumnReadable) {
    FindScrollView f(20, 4);
    for (int i = 0; i < 30; ++i) f.feed(std::string(19, ' ') + "W\r\n");
    f.view->show();
    f.view->input().controller().scrolling().scrollUp(3);
    ASSERT_TRUE(f.scroller().overlayVisible());
    const QRect lastColumn(int(f.cell.width * 19), 0, int(std::ceil(f.cell.width)), int(f.cell.height * 4));
    const QRect under = lastColumn.intersected(f.scroller().geometry());
    ASSERT_FALSE(under.isEmpty());

    // Without the overlay: which pixels there are ink and which background,
    // once the view shows its own text (a W at the end of each row).
    f.scroller().hideOverlayScroller(false);
    QImage plain;
    const auto lightness = [](const QImage& image, QPoint p) { return image.pixelColor(p).lightnessF(); };
    const auto inked = [&](const QRect& area) {
        const double paper = lightness(plain, QPoint(2, 2));
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (std::abs(lightness(plain, {x, y}) - paper) > 0.4) return true;
        return false;
    };
    const QRect blankColumns(0, 0, int(f.cell.width * 18), int(f.cell.height * 4));
    ASSERT_TRUE(processEventsUntil([&] {
        plain = f.view->grab().toImage();
        return inked(under) && !inked(blankColumns);
    })) << "the view never drew its rows";
    const double background = lightness(plain, QPoint(2, 2));
    std::vector<QPoint> ink, paper;
    for (int y = under.top(); y <= under.bottom(); ++y)
        for (int x = under.left(); x <= under.right(); ++x)
            (std::abs(lightness(plain, {x, y}) - background) > 0.4 ? ink : paper).push_back({x, y});
    ASSERT_FALSE(paper.empty());

    f.scroller().showOverlayScroller();
    ASSERT_TRUE(f.scroller().overlayVisible());
    const QImage shown = f.view->grab().toImage();
    const auto mean = [](const QImage& image, const std::vector<QPoint>& points) {
        double sum = 0;
        for (QPoint p : points) sum += image.pixelColor(p).lightnessF();
        return sum / double(points.size());
    };
    const double before = std::abs(mean(plain, ink) - mean(plain, paper));
    const double after = std::abs(mean(shown, ink) - mean(shown, paper));
    EXPECT_GE(after, before * 0.5) << "ink " << mean(shown, ink) << " on " << mean(shown, paper);
    // It is still drawn: the knob shows where the viewport is.
    EXPECT_NE(shown, plain);
    EXPECT_FALSE(testing_support::saveScreenshot(*f.view, "terminal_view_overlay_scroller").empty());
}

TEST(TerminalViewScroller, ClearingOrResizingTheScrollbackTellsTheDelegate) {
    FindScrollView f(20, 4, 50);
    for (int i = 0; i < 30; ++i)
        f.feed("line " + std::to_string(i) + "\r\n");
    f.view->input().controller().scrolling().scrollUp(10);
    ASSERT_LT(f.yDisp(), 26);
    f.delegate->scrolls.clear();

    // A smaller scrollback: the position is reported again.
    f.view->changeScrollback(5);
    ASSERT_EQ(f.delegate->scrolls.size(), 1u);
    EXPECT_DOUBLE_EQ(f.delegate->scrolls.back(),
                     f.view->input().controller().scrolling().scrollPosition());

    // Cleared: the viewport is at row 0 and the position is 0.
    f.view->clearScrollback();
    ASSERT_EQ(f.delegate->scrolls.size(), 2u);
    EXPECT_EQ(f.delegate->scrolls.back(), 0.0);
    EXPECT_EQ(f.yDisp(), 0);
}

}  // namespace
}  // namespace tervix
