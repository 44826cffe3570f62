// The find bar's keys and buttons, the view's search commands (selection,
// match ends, scrolling, summaries) and the controller that joins them.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <memory>
#include <optional>
#include <vector>

#include "tervix/core/terminal/selection_service.h"
#include "tervix/core/search/search_service.h"
#include "tervix/core/tests/terminal_fixture.h"
#include "tervix/view/find/find_bar_controller.h"
#include "tervix/view/find/terminal_find_bar_view.h"
#include "tervix/view/find/view_search_commands.h"
#include "tervix/view/tests/view_parts_application.h"

namespace tervix {
namespace {

using testing_support::sized;
using testing_support::TerminalFixture;

// A terminal with its search and selection services, scrolled by the
// commands as a view would be.
class SearchHost : public SearchCommandsHost {
  public:
    // The services are made in the body, once the fixture and its terminal exist.
    explicit SearchHost(const TerminalOptions& options) : fixture(options) {
        search = std::make_unique<SearchService>(fixture.t());
        selection = std::make_unique<SelectionService>(fixture.t(), true);
    }
    // Both services were built on the fixture's terminal, so they go first, while it is still
    // alive.
    ~SearchHost() override {
        selection.reset();
        search.reset();
    }

    Terminal* searchTerminal() override { return &fixture.t(); }
    SearchService* searchService() override { return search.get(); }
    SelectionService* selectionService() override { return selection.get(); }
    // Does what a view would: it moves yDisp under the terminal lock, so a later search judges
    // what is on screen by the new position. Each scroll by the commands is also expected to ask
    // for the accessibility notice.
    void scrollTo(int row, bool notifyAccessibility) override {
        EXPECT_TRUE(notifyAccessibility);
        scrolls.push_back(row);
        fixture.t().terminalLock().withLock([&] { fixture.t().buffer().setYDisp(row); });
    }

    // New output makes earlier matches stale, so the search is invalidated after it, under the
    // lock. Tests feed through here and not through the fixture directly, or the search could
    // answer from what it had cached.
    void feed(const std::string& bytes) {
        fixture.feed(bytes);
        fixture.t().terminalLock().withLock([&] { search->invalidate(); });
    }
    // Copies both ends under one lock, so they belong to the same selection. They come as the
    // service holds them, without being put in reading order.
    std::optional<std::pair<Position, Position>> selected() {
        return fixture.t().terminalLock().withLock(
            [&]() -> std::optional<std::pair<Position, Position>> {
                if (!selection->active()) return std::nullopt;
                return std::pair{selection->start(), selection->end()};
            });
    }
    int yDisp() { return fixture.t().buffer().yDisp(); }

    // Declared before the services, so it is also destroyed after them.
    TerminalFixture fixture;
    std::unique_ptr<SearchService> search;
    std::unique_ptr<SelectionService> selection;
    // One entry for each scroll asked for, so a test can tell no scroll from a scroll to the row
    // already shown.
    std::vector<int> scrolls;
};

using Selected = std::pair<Position, Position>;

TEST(ViewSearchCommands, MatchBecomesSelectionWithEndCountedAcrossRows) {
    SearchHost host(sized(10, 5));
    // Seven x and "foo" fill the ten columns of row 1 exactly, the case where the column after the
    // match does not exist in that row.
    host.feed("abc\r\nxxxxxxxfoo\r\nzz foo");
    ViewSearchCommands commands(host);

    // Ends exactly at the right margin of a row that is not the last: the
    // end is column 0 of the next row.
    EXPECT_TRUE(commands.findNext("foo", {}, false));
    // Positions are column first, then row, and the end is one past the last character: 7 + 3 = 10
    // wraps to column 0 of row 2.
    EXPECT_EQ(host.selected(), (Selected{{7, 1}, {0, 2}}));
    EXPECT_TRUE(commands.findNext("foo", {}, false));
    EXPECT_EQ(host.selected(), (Selected{{3, 2}, {6, 2}}));
    EXPECT_TRUE(commands.findPrevious("foo", {}, false));
    EXPECT_EQ(host.selected(), (Selected{{7, 1}, {0, 2}}));

    // An empty match ends where it starts.
    EXPECT_EQ(ViewSearchCommands::matchEnd({"", 3, 4, 0}, 10), (Position{3, 4}));
    // 8 + 25 = 33 cells at ten a row: three rows down, column 3.
    EXPECT_EQ(ViewSearchCommands::matchEnd({"", 8, 0, 25}, 10), (Position{3, 3}));
    // A width of zero must not be divided by. The result is that of a single column: three cells
    // on from row 2 is row 5.
    EXPECT_EQ(ViewSearchCommands::matchEnd({"", 0, 2, 3}, 0), (Position{0, 5}));
}

TEST(ViewSearchCommands, NoMatchClearsTheSelectionAndDoesNotScroll) {
    SearchHost host(sized(10, 3, 20));
    for (int i = 0; i < 10; ++i) host.feed("line\r\n");
    // "word" is on the last row, which is on screen, so finding it needs no scroll and the list
    // stays empty for the whole test.
    host.feed("word");
    ViewSearchCommands commands(host);
    ASSERT_TRUE(commands.findNext("word", {}, true));
    // There has to be a selection first, or its absence after the failed search would prove
    // nothing.
    ASSERT_TRUE(host.selected());

    EXPECT_FALSE(commands.findNext("absent", {}, true));
    EXPECT_FALSE(host.selected());
    EXPECT_TRUE(host.scrolls.empty());
}

TEST(ViewSearchCommands, ContinuesFromAHandSelectionInReadingOrder) {
    SearchHost host(sized(20, 5));
    // The four matches start at columns 0, 3, 6 and 9.
    host.feed("ab ab ab ab");
    ViewSearchCommands commands(host);
    ASSERT_TRUE(commands.findNext("ab", {}, false));
    EXPECT_EQ(host.selected(), (Selected{{0, 0}, {2, 0}}));
    // Selected backwards over the third "ab": the search goes on after it.
    host.fixture.t().terminalLock().withLock(
        [&] { host.selection->setSelection({8, 0}, {6, 0}); });
    host.fixture.t().terminalLock().withLock([&] {
        // Puts the two ends in reading order, whichever way the selection was drawn. It reads the
        // service directly, so it is called under the lock.
        const auto ordered = ViewSearchCommands::currentSearchSelection(*host.selection);
        ASSERT_TRUE(ordered);
        EXPECT_EQ(ordered->start, (Position{6, 0}));
        EXPECT_EQ(ordered->end, (Position{8, 0}));
    });
    // The step goes by the selection and not by the last match found: from the first "ab" the next
    // would be at column 3, but after the selected one it is at 9.
    ASSERT_TRUE(commands.findNext("ab", {}, false));
    EXPECT_EQ(host.selected(), (Selected{{9, 0}, {11, 0}}));
}

TEST(ViewSearchCommands, ScrollsOnlyToMatchesOffScreenAndNeverOnTheAlternateScreen) {
    // Four rows with 50 of scrollback. "needle", 30 times "hay" and "pin" make 32 lines, so
    // nothing is lost and the view's top is at 32 - 4 = 28.
    SearchHost host(sized(10, 4, 50));
    host.feed("needle\r\n");
    for (int i = 0; i < 30; ++i) host.feed("hay\r\n");
    host.feed("pin");
    ViewSearchCommands commands(host);
    const int bottom = host.yDisp();
    ASSERT_GT(bottom, 20);

    // On screen: no scroll.
    ASSERT_TRUE(commands.findNext("pin", {}, true));
    EXPECT_TRUE(host.scrolls.empty());
    // In the scrollback: about half a screen above the row, clamped at 0.
    ASSERT_TRUE(commands.findNext("needle", {}, true));
    // "needle" is on row 0, so half a screen above it would be row -2; the scroll stops at 0.
    EXPECT_EQ(host.scrolls, (std::vector<int>{0}));
    // scrollToResult false: the selection moves, the view does not.
    ASSERT_TRUE(commands.findNext("hay", {}, false));
    EXPECT_EQ(host.scrolls.size(), 1U);

    // A fresh host, so that neither the scrolls nor the search state of the first one carry over.
    SearchHost alt(sized(10, 4, 50));
    alt.feed("needle\r\n");
    for (int i = 0; i < 30; ++i) alt.feed("hay\r\n");
    // Switches to the alternate screen, moves the cursor to its top left corner and writes the
    // word there, on row 0.
    alt.feed("\x1b[?1049h\x1b[Hneedle");
    ViewSearchCommands altCommands(alt);
    // Even with the match above the viewport top, the alternate screen,
    // which has no scrollback, is never scrolled.
    alt.fixture.t().terminalLock().withLock([&] {
        // A fatal assertion inside a lambda leaves just the lambda; the test itself goes on after
        // it.
        ASSERT_TRUE(alt.fixture.t().isCurrentBufferAlternate());
        alt.fixture.t().buffer().setYDisp(2);
    });
    EXPECT_TRUE(altCommands.findNext("needle", {}, true));
    EXPECT_TRUE(alt.scrolls.empty());
}

TEST(ViewSearchCommands, SummaryCountsMatchesAndNamesTheCurrentOne) {
    SearchHost host(sized(20, 5));
    host.feed("cat dog cat\r\ncat");
    ViewSearchCommands commands(host);
    // The pair is the current match, counted from 1, and the total. Here 0 means that no step has
    // been taken yet, although three matches exist.
    EXPECT_EQ(commands.searchMatchSummary("cat", {}, 100), (SearchMatchSummary{0, 3}));
    EXPECT_EQ(commands.searchMatchSummary("cow", {}, 100), (SearchMatchSummary{0, 0}));
    ASSERT_TRUE(commands.findNext("cat", {}, false));
    ASSERT_TRUE(commands.findNext("cat", {}, false));
    // Two steps, so the second of the three is current.
    EXPECT_EQ(commands.searchMatchSummary("cat", {}, 100), (SearchMatchSummary{2, 3}));
    // Output invalidates the search: no match is current until the next step.
    host.feed(" cat");
    EXPECT_EQ(commands.searchMatchSummary("cat", {}, 100), (SearchMatchSummary{0, 4}));

    // Clearing drops the remembered term along with the selection, so a later search does not go
    // on from the old one.
    commands.clearSearch();
    EXPECT_FALSE(host.selected());
    EXPECT_FALSE(host.search->state().cachedSearchTerm);
}

TEST(ViewSearchCommands, WithoutServicesNothingIsFound) {
    // A host with nothing behind it. A request to scroll fails the test, as there is no match to
    // scroll to.
    class Empty : public SearchCommandsHost {
      public:
        Terminal* searchTerminal() override { return nullptr; }
        SearchService* searchService() override { return nullptr; }
        SelectionService* selectionService() override { return nullptr; }
        void scrollTo(int, bool) override { ADD_FAILURE(); }
    } empty;
    ViewSearchCommands commands(empty);
    EXPECT_FALSE(commands.findNext("x", {}, true));
    EXPECT_EQ(commands.searchMatchSummary("x", {}, 10), (SearchMatchSummary{}));
    // Nothing to compare afterwards: the call just has to cope with the null services.
    commands.clearSearch();
}

TEST(TerminalFindBarView, ReturnShiftReturnAndEscapeReachTheirCallbacks) {
    testing_support::widgetApplication();
    TerminalFindBarView bar;
    // All callbacks write to one list, so their order is checked as well as their number.
    std::vector<std::string> log;
    bar.onFindNext = [&] { log.push_back("next"); };
    bar.onFindPrevious = [&] { log.push_back("previous"); };
    bar.onClose = [&] { log.push_back("close"); };
    bar.onSearchChanged = [&](const std::string& text) { log.push_back("text " + text); };
    bar.onOptionsChanged = [&](const SearchOptions& o) {
        log.push_back(std::string("options ") + (o.caseSensitive ? "c" : "-") +
                      (o.regex ? "r" : "-") + (o.wholeWord ? "w" : "-"));
    };
    bar.show();

    // Keys are sent one at a time, and the text callback runs after each: "text a", then "text
    // ab".
    QTest::keyClicks(bar.searchField(), "ab");
    QTest::keyClick(bar.searchField(), Qt::Key_Return);
    QTest::keyClick(bar.searchField(), Qt::Key_Return, Qt::ShiftModifier);
    // The keypad's Enter is a different key code from Return and has to act the same.
    QTest::keyClick(bar.searchField(), Qt::Key_Enter);
    QTest::keyClick(bar.searchField(), Qt::Key_Escape);
    // Each report carries the whole set of options, so the second button's still shows regex
    // switched on.
    bar.regexButton()->click();
    bar.wholeWordButton()->click();
    bar.previousButton()->click();
    bar.nextButton()->click();
    bar.closeButton()->click();
    EXPECT_EQ(log, (std::vector<std::string>{"text a", "text ab", "next", "previous", "next",
                                             "close", "options -r-", "options -rw", "previous",
                                             "next", "close"}));

    // Without callbacks every action does nothing.
    TerminalFindBarView silent;
    QTest::keyClick(silent.searchField(), Qt::Key_Return);
    silent.caseSensitiveButton()->click();
    // The options change even with nobody listening; the first field is the case option.
    EXPECT_EQ(silent.options(), (SearchOptions{true, false, false}));
}

TEST(FindBarController, TypingReturnAndEscapeDriveTheSearchAndTheFocus) {
    testing_support::widgetApplication();
    SearchHost host(sized(20, 4, 50));
    // "two" stands at column 4 of row 0, column 6 of row 1 and column 0 of row 2; the selections
    // below step through these.
    host.feed("one two\r\nthree two\r\ntwo");
    ViewSearchCommands commands(host);
    QWidget view;
    // The view must be able to take the focus for Escape to give it back.
    view.setFocusPolicy(Qt::StrongFocus);
    view.resize(640, 300);
    // Declared after the view and the commands it works with, so it is destroyed before them.
    FindBarController controller(view, commands);
    view.show();
    // A widget reports focus only in the active window, so the window is made active by hand for
    // the focus check further down.
    QApplication::setActiveWindow(&view);

    controller.showFindBar();
    TerminalFindBarView* bar = controller.findBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->geometry().top(), 8);
    // QRect's right() is the last column inside, so one more is the edge: the bar ends 8 pixels
    // short of the view's 640.
    EXPECT_EQ(bar->geometry().right() + 1, 640 - 8);
    EXPECT_LE(bar->width(), 520);

    // Each letter searches again. "t", "tw" and "two" all match first at column 4, and the
    // selection has to stay there and grow, not move on to the next match with each key.
    QTest::keyClicks(bar->searchField(), "two");
    EXPECT_EQ(controller.findBarTerm(), "two");
    // The term typed is also put on the find pasteboard, which the last find step of this test
    // depends on.
    EXPECT_EQ(FindPasteboard::text(), "two");
    EXPECT_EQ(host.selected(), (Selected{{4, 0}, {7, 0}}));
    QTest::keyClick(bar->searchField(), Qt::Key_Return);
    EXPECT_EQ(host.selected(), (Selected{{6, 1}, {9, 1}}));
    QTest::keyClick(bar->searchField(), Qt::Key_Return);
    EXPECT_EQ(host.selected(), (Selected{{0, 2}, {3, 2}}));
    // Back from the match on row 2 to the one on row 1.
    QTest::keyClick(bar->searchField(), Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(host.selected(), (Selected{{6, 1}, {9, 1}}));

    const std::string shot = testing_support::saveScreenshot(*bar, "find_bar");
    EXPECT_FALSE(shot.empty());

    // Clearing the field clears the search.
    bar->searchField()->selectAll();
    QTest::keyClick(bar->searchField(), Qt::Key_Backspace);
    EXPECT_FALSE(host.selected());

    QTest::keyClick(bar->searchField(), Qt::Key_Escape);
    // Escape both hides the bar and hands the keyboard back to the view.
    EXPECT_FALSE(bar->isVisible());
    EXPECT_TRUE(view.hasFocus());

    // The find step without text in the bar takes the find pasteboard's.
    EXPECT_TRUE(controller.findNextStep());
    EXPECT_TRUE(host.selected());

    view.resize(300, 200);
    // Narrowing the view must shrink or move the bar: 8 pixels stay free on both sides, which
    // leaves it at most 284 of the 300.
    EXPECT_GE(bar->geometry().left(), 8);
    EXPECT_EQ(bar->geometry().right() + 1, 300 - 8);
}

// The bar over views of every width, as narrow as a floating pane gets: the
// field (with its clear button) and the buttons lie apart and inside the
// bar, which lies inside the view; the field and Close are dropped last.
TEST(FindBarController, NothingOverlapsInTheBarAtAnyWidth) {
    testing_support::widgetApplication();
    // The terminal is left empty, since this is about layout and not about matches.
    SearchHost host(sized(20, 4, 50));
    ViewSearchCommands commands(host);
    QWidget view;
    view.resize(640, 200);
    FindBarController controller(view, commands);
    view.show();
    controller.showFindBar();
    TerminalFindBarView* bar = controller.findBar();
    ASSERT_NE(bar, nullptr);
    QTest::keyClicks(bar->searchField(), "needle");  // the field shows its clear button
    struct Control {
        const char* name;
        QWidget* widget;
    };
    // In the order field, buttons, close; the names appear in the failure messages.
    const Control controls[] = {
        {"field", bar->searchField()},         {"previous", bar->previousButton()},
        {"next", bar->nextButton()},           {"case", bar->caseSensitiveButton()},
        {"regex", bar->regexButton()},         {"word", bar->wholeWordButton()},
        {"close", bar->closeButton()},
    };
    // The steps are finer at the narrow end, where controls get dropped, and the list runs past
    // the width at which all of them fit.
    for (const int width : {60, 90, 120, 150, 180, 220, 260, 300, 340, 380, 420, 480, 560, 900}) {
        // Adds the width to any failure below, as the same checks run for each one.
        SCOPED_TRACE(width);
        // Just the view is resized; the bar has to follow by itself.
        view.resize(width, 200);
        EXPECT_TRUE(view.rect().contains(bar->geometry())) << bar->geometry().x() << "," << bar->geometry().width();
        std::vector<const Control*> shown;
        // Collects the controls that the bar has not hidden at this width. Hidden ones may keep an
        // old geometry, so they must not take part in the overlap check.
        for (const Control& c : controls)
            if (c.widget->isVisibleTo(bar)) shown.push_back(&c);
        for (std::size_t i = 0; i < shown.size(); ++i) {
            const QRect r = shown[i]->widget->geometry();
            EXPECT_TRUE(bar->rect().contains(r)) << shown[i]->name;
            // Starting at i + 1 compares each pair once and no control with itself.
            for (std::size_t j = i + 1; j < shown.size(); ++j)
                EXPECT_FALSE(r.intersects(shown[j]->widget->geometry()))
                    << shown[i]->name << " over " << shown[j]->name;
        }
        // The field has to remain even at a width of 60.
        EXPECT_TRUE(bar->searchField()->isVisibleTo(bar));
        // From here on there is room for Close and for a field of at least 80 pixels; the first
        // width in the list to be held to this is 150.
        if (width >= 140) {
            EXPECT_TRUE(bar->closeButton()->isVisibleTo(bar));
            EXPECT_GE(bar->searchField()->width(), 80);
        }
        if (width >= 560) {
            // At 560 and 900 all seven controls are shown.
            EXPECT_EQ(shown.size(), std::size(controls));
        }
    }
    view.resize(180, 200);
    testing_support::saveScreenshot(*bar, "find_bar_narrow");
}

}  // namespace
}  // namespace tervix
