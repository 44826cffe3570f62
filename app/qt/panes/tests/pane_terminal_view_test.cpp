// The pane terminal view and its container on a recorded daemon link: what
// the view reports to the store, how it is placed, and what a Ctrl-click
// opens.
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include "app/core/preview/file_preview.h"
#include "app/core/tests/config_files.h"
#include "app/core/tests/store_fakes.h"
#include "app/qt/panes/pane_container.h"
#include "app/qt/panes/pane_terminal_view.h"
#include "app/qt/panes/pane_terminal_view_bridge.h"
#include "app/qt/tests/event_loop_wait.h"
#include "tervix/core/terminal/selection_service.h"
#include "tervix/view/find/find_bar_controller.h"
#include "tervix/view/find/terminal_find_bar_view.h"
#include "tervix/view/input/terminal_scroller.h"
#include "tervix/view/tests/fake_desktop_opener.h"

namespace app {
namespace {

using qt_test::waitFor;
using testing::FakeDaemonLink;

TEST(PaneTerminalViewWord, TakesTheRunOfNonBlankCellsAroundTheIndex) {
    const auto cellsOf = [](const std::string& row) {
        std::vector<std::string> cells;
        for (char c : row)
            cells.emplace_back(1, c);
        return cells;
    };
    struct Case {
        std::string row;
        int index;
        std::optional<std::string> word;
    };
    const std::vector<Case> cases = {
        {"see src/main.c:12 here", 4, "src/main.c:12"},
        {"see src/main.c:12 here", 16, "src/main.c:12"},
        {"see src/main.c:12 here", 10, "src/main.c:12"},
        {"see src/main.c:12 here", 3, std::nullopt},  // the blank between words
        {"edge", 0, "edge"},
        {"edge", 3, "edge"},
        {"edge", 4, std::nullopt},  // past the row
        {"edge", -1, std::nullopt},
        {"(a,b)", 2, "(a,b)"},
        // A name in quotes is one name, from any of its cells.
        {"cat \"my notes.md\" x", 8, "my notes.md"},
        {"cat \"my notes.md\" x", 4, "my notes.md"},
        {"cat \"my notes.md\" x", 7, "my notes.md"},
        {"cat \"my notes.md\" x", 16, "my notes.md"},
        {"cat \"my notes.md\" x", 18, "x"},
        {"ls 'shot 1.png'", 9, "shot 1.png"},
        {"don't stop", 2, "don't"},
        {"say \"hi", 5, "\"hi"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PaneTerminalView::word(cellsOf(c.row), c.index), c.word)
            << c.row << " @" << c.index;
    // NUL-only and tab cells are blank; cells of several bytes join as they are.
    EXPECT_EQ(PaneTerminalView::word({"\t", "\xc3\xa9", "t", "\xc3\xa9", std::string(1, '\0')}, 2),
              std::optional<std::string>("\xc3\xa9t\xc3\xa9"));
    EXPECT_EQ(PaneTerminalView::word({std::string(1, '\0')}, 0), std::nullopt);
}

// A store on a recorded link, a bridge and one shown window of 640 x 400.
struct ViewFixture {
    FakeDaemonLink daemon;
    std::shared_ptr<PaneTerminalBridge> bridge = PaneTerminalBridge::create();
    TerminalStore store{daemon, bridge->factory()};
    QWidget window;
    TerminalContainer* container = new TerminalContainer(bridge, &window);

    ViewFixture() {
        bridge->bind(&store);
        window.resize(640, 400);
        container->setGeometry(0, 0, 640, 400);
    }
    ~ViewFixture() { bridge->bind(nullptr); }
    void running(const std::string& id) { store.sync({id}, {id}); }
    // The pane's terminal, running, in the shown window's container.
    PaneTerminalView* showRunning(const std::string& id, bool focused) {
        running(id);
        container->setTerminal(id, focused);
        window.show();
        return container->view();
    }
    std::vector<std::string> sentOf(const std::string& type) const {
        std::vector<std::string> out;
        for (const std::string& line : daemon.sentLines())
            if (line.rfind(type + " ", 0) == 0) out.push_back(line);
        return out;
    }
};

TEST(PaneTerminalView, FillsItsContainerAndReportsItsFirstSizeTwice) {
    ViewFixture f;
    auto* view = f.showRunning("p1", true);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->geometry(), f.container->rect());
    const Grid grid = view->grid();
    ASSERT_GT(grid.cols, 1);
    // The grid change itself, the first-size pair, and the view entering
    // the window; nothing for the grid the view had before it was laid out.
    const std::string p1 = "resize p1 ";
    const std::string full = p1 + std::to_string(grid.cols) + "x" + std::to_string(grid.rows);
    EXPECT_EQ(f.sentOf("resize"),
              (std::vector<std::string>{
                  full, p1 + std::to_string(grid.cols) + "x" + std::to_string(grid.rows - 1), full,
                  full}));

    // Claimed once as the pane became focused and once as it was shown.
    EXPECT_EQ(f.sentOf("claim").size(), 2u);
    // The focused pane took the keyboard focus in a later turn.
    ASSERT_TRUE(waitFor([&] { return view->hasFocus(); }));

    // Following the pane: a bigger container, a bigger grid reported once.
    f.daemon.sent.clear();
    f.container->resize(800, 400);
    EXPECT_EQ(view->geometry(), f.container->rect());
    EXPECT_GT(view->grid().cols, grid.cols);
    EXPECT_EQ(f.sentOf("resize"), std::vector<std::string>{p1 + std::to_string(view->grid().cols) +
                                                           "x" + std::to_string(grid.rows)});
}

// The family the settings name is drawn when a font of it is installed,
// however its name is cased; otherwise the terminal's own font.
TEST(PaneTerminalView, DrawsTheInstalledFamilyTheSettingsNameElseItsOwnFont) {
    ViewFixture f;
    auto* view = f.showRunning("p1", true);
    ASSERT_TRUE(view);
    const std::string own = tervix::TerminalView::defaultFont().family().toStdString();
    struct Case {
        std::optional<std::string> family;
        std::string drawn;
    };
    const Case cases[] = {
        {"DejaVu Sans Mono", "DejaVu Sans Mono"},
        {"dejavu sans MONO", "DejaVu Sans Mono"},
        {"NoSuchFont85", own},
        {std::nullopt, own},
    };
    for (const Case& c : cases) {
        view->setFont(ViewFont{c.family, 15});
        EXPECT_EQ(view->terminalFont().family().toStdString(), c.drawn)
            << c.family.value_or("none");
        EXPECT_EQ(view->terminalFont().pointSizeF(), 15);
    }
}

TEST(PaneTerminalView, RunsItsFirstSizeHandlerOnceOnTheFirstPositiveSize) {
    ViewFixture f;
    f.container->resize(0, 0);
    f.window.show();
    f.container->setTerminal("p1", false);
    auto* view = f.container->view();
    ASSERT_TRUE(view);
    int runs = 0;
    view->onSized = [&] { ++runs; };
    f.container->resize(0, 300);
    EXPECT_EQ(runs, 0);
    f.container->resize(640, 300);
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(view->onSized);
    f.container->resize(320, 200);
    EXPECT_EQ(runs, 1);
}

TEST(PaneTerminalView, APinnedGridKeepsItsSizeAtTheTopLeftUntilAClickClaimsIt) {
    ViewFixture f;
    auto* view = f.showRunning("p1", false);
    ASSERT_TRUE(view);
    f.daemon.sent.clear();

    f.store.sizePushed("p1", 50, 10, false);
    const auto pinned = view->frameSize(50, 10);
    ASSERT_TRUE(pinned);
    EXPECT_EQ(view->geometry(), QRect(QPoint(0, 0), *pinned));
    EXPECT_EQ(view->grid(), (Grid{50, 10}));
    f.container->resize(700, 450);
    EXPECT_EQ(view->geometry(), QRect(QPoint(0, 0), *pinned));
    EXPECT_TRUE(f.sentOf("resize").empty());

    // A click claims the size back with the grid of the stretched view.
    int focusHooks = 0;
    f.store.onFocus = [&](const std::string& id) { focusHooks += id == "p1"; };
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ(focusHooks, 1);
    EXPECT_EQ(view->geometry(), f.container->rect());
    const Grid grid = view->grid();
    EXPECT_GT(grid.cols, 50);
    EXPECT_EQ(f.sentOf("claim"), std::vector<std::string>{"claim p1 " + std::to_string(grid.cols) +
                                                          "x" + std::to_string(grid.rows)});
    f.store.sizePushed("p1", grid.cols, grid.rows, true);
    EXPECT_EQ(view->geometry(), f.container->rect());
}

TEST(PaneTerminalView, CtrlClickOpensTheWordUnderThePointer) {
    ViewFixture f;
    auto* view = f.showRunning("p1", true);
    ASSERT_TRUE(view);
    ASSERT_TRUE(waitFor([&] { return view->hasFocus(); }));
    ASSERT_EQ(f.daemon.requests.size(), 1u);
    f.daemon.answer(Error("no history"));
    view->feed(std::string_view("run make-target now\r\nsee src/main.c:12 here\r\n"));
    auto& terminal = *view->TerminalView::terminal();
    ASSERT_TRUE(waitFor([&] {
        return terminal.terminalLock().withLock([&] { return terminal.rowText(1); }) ==
               "see src/main.c:12 here";
    }));

    std::vector<std::string> opened;
    f.store.onOpenLink = [&](const std::string& id, const std::string& text) {
        opened.push_back(id + " " + text);
        return true;
    };
    const auto cell = *view->cellDimension();
    const auto at = [&](int col, int row) {
        return QPoint(int((col + 0.5) * cell.width), int((row + 0.5) * cell.height));
    };
    QTest::mouseClick(view, Qt::LeftButton, Qt::ControlModifier, at(6, 0));
    QTest::mouseClick(view, Qt::LeftButton, Qt::ControlModifier, at(3, 0));  // blank
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, at(8, 0));
    EXPECT_EQ(opened, std::vector<std::string>{"p1 make-target"});

    // A path is a link of its own: the hook hears of it once.
    opened.clear();
    QTest::mouseClick(view, Qt::LeftButton, Qt::ControlModifier, at(9, 1));
    EXPECT_EQ(opened, std::vector<std::string>{"p1 src/main.c:12"});

    // Without a running terminal the view asks nothing.
    opened.clear();
    f.store.exited("p1", 0);
    QTest::mouseClick(view, Qt::LeftButton, Qt::ControlModifier, at(6, 0));
    EXPECT_TRUE(opened.empty());
}

// Ctrl+clicks on cells of a running pane: what the store opened for them (as
// the window's preview would, from `cwd`) and what the pane said of a click
// that opened nothing.
struct LinkClicks {
    LinkClicks(ViewFixture& f, PaneTerminalView* view, std::string cwd)
        : view_(view), cell_(*view->cellDimension()), cwd_(std::move(cwd)) {
        f.store.onOpenLink = [this](const std::string&, const std::string& text) {
            const auto path = FilePreview::locate(text, cwd_, "/nonexistent-home");
            if (path) opened.push_back(*path);
            return path.has_value();
        };
        f.store.workingDirectoryOf = [this](const std::string&) {
            return std::optional<std::string>(cwd_);
        };
        f.bridge->onLinkNotOpened = [this](const std::string& why) { told.push_back(why); };
    }
    void at(int row, int col) {
        opened.clear();
        told.clear();
        QTest::mouseClick(view_, Qt::LeftButton, Qt::ControlModifier,
                          QPoint(int((col + 0.5) * cell_.width), int((row + 0.5) * cell_.height)));
    }
    static std::vector<std::string> expected(const std::string& one) {
        return one.empty() ? std::vector<std::string>{} : std::vector<std::string>{one};
    }

    std::vector<std::string> opened;
    std::vector<std::string> told;

  private:
    PaneTerminalView* view_;
    tervix::FrameSize cell_;
    std::string cwd_;
};

// Ctrl+click on a file name as compilers and grep print it opens the file,
// whether the line reads as a link or only as a word; one that opens
// nothing says why.
TEST(PaneTerminalView, CtrlClickOpensFileNamesAsCompilersAndGrepPrintThem) {
    const config_test::TempFolder root;
    root.write("w/main.c", "int f11(int x);\n");
    root.write("w/src/main.c", "int y;\n");
    root.write("src/main.c", "int y;\n");
    const std::string cwd = (root.path() / "w").string();
    const struct {
        const char* line;
        std::string opens;  // empty: not opened
        std::string told;
    } cases[] = {
        {"main.c:11:int f11(int x)", cwd + "/main.c", ""},
        {"./main.c:11:int f11(int x)", cwd + "/main.c", ""},
        {"main.c:11:5: warning: x", cwd + "/main.c", ""},
        {"src/main.c:12: warning: unused", cwd + "/src/main.c", ""},
        {"../src/main.c:11:5: error: y", (root.path() / "src/main.c").string(), ""},
        {"main.c:11", cwd + "/main.c", ""},
        {"nope.c:4", "", "Link not opened: no such file: " + cwd + "/nope.c"},
        {"./nope.c:4:int x", "", "Link not opened: no such file: " + cwd + "/nope.c"},
    };

    ViewFixture f;
    auto* view = f.showRunning("p1", true);
    ASSERT_TRUE(view);
    ASSERT_TRUE(waitFor([&] { return view->hasFocus(); }));
    f.daemon.answer(Error("no history"));
    std::string lines;
    for (const auto& c : cases)
        lines += std::string(c.line) + "\r\n";
    view->feed(std::string_view(lines));
    auto& terminal = *view->TerminalView::terminal();
    const int last = int(std::size(cases)) - 1;
    ASSERT_TRUE(waitFor([&] {
        return terminal.terminalLock().withLock([&] { return terminal.rowText(last); }) ==
               cases[last].line;
    }));
    LinkClicks clicks(f, view, cwd);
    for (int row = 0; row <= last; ++row) {
        const auto& c = cases[row];
        clicks.at(row, 2);
        EXPECT_EQ(clicks.opened, LinkClicks::expected(c.opens)) << c.line;
        EXPECT_EQ(clicks.told, LinkClicks::expected(c.told)) << c.line;
    }
}

// A quoted name with spaces opens the file it names, from a click on any
// part of it, even when one of its words names another file.
TEST(PaneTerminalView, CtrlClickOpensAQuotedNameWhole) {
    const config_test::TempFolder root;
    root.write("w/my notes.md", "mine\n");
    root.write("w/notes.md", "other\n");
    const std::string cwd = (root.path() / "w").string();
    const std::string line0 = "cat \"my notes.md\" notes.md";
    const std::string line1 = "cat 'gone file.md'";
    const struct {
        int row;
        int col;
        std::string opens;  // empty: not opened
        std::string told;
    } cases[] = {
        {0, 5, cwd + "/my notes.md", ""},   // "my
        {0, 9, cwd + "/my notes.md", ""},   // notes
        {0, 16, cwd + "/my notes.md", ""},  // the closing quote
        {0, 21, cwd + "/notes.md", ""},     // the other file, unquoted
        {1, 10, "", "Link not opened: no such file: " + cwd + "/gone file.md"},
    };

    ViewFixture f;
    auto* view = f.showRunning("p1", true);
    ASSERT_TRUE(view);
    ASSERT_TRUE(waitFor([&] { return view->hasFocus(); }));
    f.daemon.answer(Error("no history"));
    view->feed(line0 + "\r\n" + line1 + "\r\n");
    auto& terminal = *view->TerminalView::terminal();
    ASSERT_TRUE(waitFor([&] {
        return terminal.terminalLock().withLock([&] { return terminal.rowText(1); }) == line1;
    }));
    LinkClicks clicks(f, view, cwd);
    for (const auto& c : cases) {
        clicks.at(c.row, c.col);
        EXPECT_EQ(clicks.opened, LinkClicks::expected(c.opens)) << c.row << ":" << c.col;
        EXPECT_EQ(clicks.told, LinkClicks::expected(c.told)) << c.row << ":" << c.col;
    }
}

// What bash wrote for "echo alpha beta-gamma delta; echo beta-gamma again"
// typed at Debian's root prompt. A double click on a word of the command line
// or of the output selects that word and opens nothing: neither row holds a
// link.
TEST(PaneTerminalView, ADoubleClickOnAWordOfAShellSessionSelectsIt) {
    ViewFixture f;
    auto* view = f.showRunning("p1", true);
    ASSERT_TRUE(view);
    ASSERT_TRUE(waitFor([&] { return view->hasFocus(); }));
    f.daemon.answer(Error("no history"));
    view->feed(std::string_view(
        "\x1b[?2004hroot@host:~/proj# echo alpha beta-gamma delta; echo beta-gamma again\r\n"
        "\x1b[?2004l\ralpha beta-gamma delta\r\nbeta-gamma "
        "again\r\n\x1b[?2004hroot@host:~/proj# "));
    auto& terminal = *view->TerminalView::terminal();
    ASSERT_TRUE(waitFor([&] {
        return terminal.terminalLock().withLock([&] { return terminal.rowText(2); }) ==
               "beta-gamma again";
    }));
    std::vector<std::string> opened;
    f.store.onOpenLink = [&](const std::string&, const std::string& text) {
        opened.push_back(text);
        return true;
    };
    const auto selected = [&] {
        return terminal.terminalLock().withLock([&] {
            auto& s = *view->TerminalView::selection();
            return s.active() ? s.getSelectedText() : std::string();
        });
    };
    const auto cell = *view->cellDimension();
    // Cells far enough apart that each double click is a gesture of its own.
    for (const auto& [col, row] : {std::pair{31, 0}, std::pair{8, 1}, std::pair{3, 2}}) {
        const QPoint point(int((col + 0.5) * cell.width), int((row + 0.5) * cell.height));
        QTest::mouseMove(view, point);
        // As Qt delivers a double click: press, release, double-click press,
        // release. QTest moves its clock past the double-click interval after
        // every release, so that its clicks never make one unasked; here the
        // second press follows at once.
        QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, point);
        QTest::lastMouseTimestamp -= QTest::mouseDoubleClickInterval;
        QTest::mouseDClick(view, Qt::LeftButton, Qt::NoModifier, point);
        QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, point);
        EXPECT_EQ(selected(), "beta-gamma") << row << ":" << col;
        EXPECT_EQ(opened, std::vector<std::string>{}) << row << ":" << col;
        EXPECT_FALSE(view->linkHighlightRange().has_value()) << row << ":" << col;
        opened.clear();
    }
}

TEST(PaneTerminalView, OutputCannotWriteTheClipboardThroughTheView) {
    // A program's clipboard writes reach the app as daemon events, where
    // only the focused pane's count; the view's own copy of the output must
    // not bypass that.
    ViewFixture f;
    f.container->setTerminal("p1", false);
    f.window.show();
    auto* view = f.container->view();
    ASSERT_TRUE(view);
    QGuiApplication::clipboard()->setText("before");
    view->feed(
        std::string_view("\x1b]52;c;aGVsbG8=\x07"
                         "done\r\n"));
    auto& terminal = *view->TerminalView::terminal();
    ASSERT_TRUE(waitFor([&] {
        return terminal.terminalLock().withLock([&] { return terminal.rowText(0); }) == "done";
    }));
    QCoreApplication::processEvents();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
}

TEST(PaneTerminalView, PastesAnImageAsItsFilesPathAndTextAsText) {
    ViewFixture f;
    auto* view = f.showRunning("p1", true);
    ASSERT_TRUE(view);
    const auto typed = [&] {
        std::string out;
        for (const Msg& m : f.daemon.sent)
            if (m.type == "input") out += m.data.value_or("");
        f.daemon.sent.clear();
        return out;
    };
    QGuiApplication::clipboard()->setText("plain text");
    std::optional<std::string> image = "'/tmp/shot 1.png' ";
    f.bridge->imagePasteText = [&] { return image; };
    QTest::keyClick(view, Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(waitFor([&] { return !f.sentOf("input").empty(); }));
    EXPECT_EQ(typed(), "'/tmp/shot 1.png' ");

    image.reset();
    view->paste();
    ASSERT_TRUE(waitFor([&] { return !f.sentOf("input").empty(); }));
    EXPECT_EQ(typed(), "plain text");
}

TEST(TerminalContainer, BorrowsTheViewAndGivesItBackWhenItGoes) {
    ViewFixture f;
    f.running("p1");
    f.window.show();
    f.container->setTerminal("p1", false);
    auto* view = f.container->view();
    ASSERT_TRUE(view);

    // Another container showing the same pane takes the view; this one
    // takes it back when it lays out again.
    auto* other = new TerminalContainer(f.bridge, &f.window);
    other->setGeometry(0, 0, 300, 200);
    other->show();
    other->setTerminal("p1", false);
    EXPECT_EQ(view->parentWidget(), other);
    EXPECT_FALSE(f.container->view());
    f.container->resize(600, 380);
    EXPECT_EQ(view->parentWidget(), f.container);
    EXPECT_EQ(view->geometry(), f.container->rect());

    // A container that goes away leaves the view to the store, and the
    // terminal's daemon hears that it is no longer shown.
    f.daemon.sent.clear();
    delete f.container;
    f.container = nullptr;
    ASSERT_TRUE(f.store.existingView("p1"));
    EXPECT_EQ(f.store.existingView("p1").get(), static_cast<PaneTerminal*>(view));
    EXPECT_FALSE(view->parentWidget());
    EXPECT_EQ(f.sentOf("release"), std::vector<std::string>{"release p1"});

    // Shown again in a window already on screen, the daemon hears the grid
    // of its new place only.
    f.daemon.sent.clear();
    other->setTerminal("p1", false);
    const Grid moved = view->grid();
    EXPECT_EQ(view->geometry(), other->rect());
    ASSERT_FALSE(f.sentOf("resize").empty());
    for (const std::string& line : f.sentOf("resize"))
        EXPECT_EQ(line,
                  "resize p1 " + std::to_string(moved.cols) + "x" + std::to_string(moved.rows));

    // The block went away: the view is dropped with it.
    f.daemon.answer(Error("no history"));
    QPointer<PaneTerminalView> watched(view);
    f.store.sync({}, {});
    EXPECT_FALSE(watched);
    EXPECT_FALSE(other->view());
}

TEST(PaneTerminalView, TypedKeysGoToTheDaemonOnlyWhileItsTerminalRuns) {
    ViewFixture f;
    auto* view = f.showRunning("p1", true);
    ASSERT_TRUE(view);
    f.daemon.sent.clear();
    QTest::keyClicks(view, "ls");
    QTest::keyClick(view, Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return f.sentOf("input").size() >= 3; }));
    std::string typed;
    for (const Msg& m : f.daemon.sent)
        if (m.type == "input") typed += m.data.value_or("");
    EXPECT_EQ(typed, "ls\r");

    f.store.exited("p1", 1);
    f.daemon.sent.clear();
    QTest::keyClicks(view, "x");
    QCoreApplication::processEvents();
    EXPECT_TRUE(f.sentOf("input").empty());
}

// Counts the bells that reach the view's delegate.
class BellCounter final : public tervix::TerminalViewDelegate {
  public:
    int bells = 0;
    void bell(tervix::TerminalView&) override { ++bells; }
    void sizeChanged(tervix::TerminalView&, int, int) override {}
    void setTerminalTitle(tervix::TerminalView&, const std::string&) override {}
    void hostCurrentDirectoryUpdate(tervix::TerminalView&,
                                    const std::optional<std::string>&) override {}
    void send(tervix::TerminalView&, std::span<const std::uint8_t>) override {}
    void scrolled(tervix::TerminalView&, double) override {}
    void requestOpenLink(tervix::TerminalView&, const std::string&,
                         const std::map<std::string, std::string>&) override {}
    void rangeChanged(tervix::TerminalView&, int, int) override {}
};

// The pane's view has one input path, the terminal view's own: its find
// chords open the find bar, the link under the pointer is the one drawn
// underlined, a burst of bells rings once, and it has one scroller.
// A click into a pane that is not focused, meant to answer its program,
// only focuses it: neither the link under it nor a Ctrl-clicked word opens.
// Once the pane is focused, the same clicks open them; a link that nothing
// opens says why.
TEST(PaneTerminalView, AClickThatFocusesThePaneOpensNoLink) {
    ViewFixture f;
    auto* view = f.showRunning("p1", false);
    ASSERT_TRUE(view);
    f.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f.window));
    f.daemon.answer(Error("no history"));
    view->feed(
        std::string_view("docs https://example.com/docs/7 and notes.txt\r\n"
                         "\x1b]8;;ftp://example.com/f\x1b\\an ftp link\x1b]8;;\x1b\\\r\n"
                         "a page at https://example.com/page\r\n"
                         "https://example.com/nothing\r\n"
                         "see src/missing.c:4 now\r\n"));
    auto& terminal = *view->TerminalView::terminal();
    ASSERT_TRUE(waitFor([&] {
        return terminal.terminalLock().withLock([&] { return terminal.rowText(4); }) ==
               "see src/missing.c:4 now";
    }));
    std::vector<std::string> opened;
    bool handled = true;
    f.store.onOpenLink = [&](const std::string&, const std::string& text) {
        opened.push_back(text);
        return handled;
    };
    int focused = 0;
    f.store.onFocus = [&](const std::string&) { ++focused; };
    const auto cell = *view->cellDimension();
    const auto at = [&](int col, int row) {
        return QPoint(int((col + 0.5) * cell.width), int((row + 0.5) * cell.height));
    };
    // The pointer rests on a link until it is underlined, as a person's would.
    const auto hover = [&](int col, int row) {
        QTest::mouseMove(view, at(col, row));
        return waitFor([&] { return view->linkHighlightRange().has_value(); });
    };

    const struct {
        Qt::KeyboardModifiers modifiers;
        int col;
        bool link;
        std::string opens;
    } clicks[] = {{Qt::NoModifier, 12, true, "https://example.com/docs/7"},
                  {Qt::ControlModifier, 37, false, "notes.txt"}};
    for (const auto& click : clicks) {
        for (const bool paneFocused : {false, true}) {
            opened.clear();
            // Far enough from the click before not to make a double click.
            const int col = click.col + (paneFocused ? 5 : 0);
            // The store focuses the pane on the first click; here the test does.
            f.container->setTerminal("p1", paneFocused);
            if (click.link) {
                ASSERT_TRUE(hover(col, 0)) << click.opens;
            }
            QTest::mouseClick(view, Qt::LeftButton, click.modifiers, at(col, 0));
            EXPECT_EQ(opened, paneFocused ? std::vector<std::string>{click.opens}
                                          : std::vector<std::string>{})
                << click.opens << (paneFocused ? " in the focused pane" : " in a pane not focused");
        }
    }
    EXPECT_EQ(focused, 4);

    // A link that the store leaves to the desktop and that is not opened.
    std::vector<std::string> told;
    f.bridge->onLinkNotOpened = [&](const std::string& why) { told.push_back(why); };
    handled = false;
    ASSERT_TRUE(hover(3, 1));
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, at(3, 1));
    EXPECT_EQ(told, std::vector<std::string>{
                        "Link not opened: links of the scheme \"ftp\" are not opened"});

    // A relative path is read from the pane's directory: one that names no
    // file is refused for that reason, its line number left out.
    std::vector<std::string> asked;
    f.store.workingDirectoryOf = [&](const std::string& terminal) {
        asked.push_back(terminal);
        return std::optional<std::string>("/nonexistent/orvane");
    };
    told.clear();
    ASSERT_TRUE(hover(8, 4));
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, at(8, 4));
    EXPECT_EQ(opened.back(), "src/missing.c:4");
    EXPECT_EQ(asked, std::vector<std::string>{"p1"});
    EXPECT_EQ(told, std::vector<std::string>{
                        "Link not opened: no such file: /nonexistent/orvane/src/missing.c"});

    // The desktop's opener runs and opens one link; for the next it finds
    // no program and fails, which is only known once it has ended.
    tervix::testing_support::FakeDesktopOpener desktop;
    told.clear();
    ASSERT_TRUE(hover(20, 2));
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, at(20, 2));
    ASSERT_TRUE(waitFor([&] { return desktop.read("opened") == "https://example.com/page\n"; }));
    ASSERT_TRUE(hover(8, 3));
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, at(8, 3));
    ASSERT_TRUE(waitFor([&] { return !told.empty(); }));
    EXPECT_EQ(told, std::vector<std::string>{"No application opens https://example.com/nothing"});
}

TEST(PaneTerminalView, HasOneInputPathForFindLinksBellAndScrolling) {
    ViewFixture f;
    auto* view = f.showRunning("p1", true);
    ASSERT_TRUE(view);
    ASSERT_TRUE(waitFor([&] { return view->hasFocus(); }));
    f.daemon.answer(Error("no history"));
    EXPECT_EQ(view->findChildren<tervix::view::TerminalScroller*>().size(), 1u);

    view->feed(
        std::string_view("docs at https://example.com/guide today\r\nfind the needle here\r\n"));
    auto& terminal = *view->TerminalView::terminal();
    ASSERT_TRUE(waitFor([&] {
        return terminal.terminalLock().withLock([&] { return terminal.rowText(1); }) ==
               "find the needle here";
    }));
    const auto cell = *view->cellDimension();
    const auto at = [&](int col, int row) {
        return QPoint(int((col + 0.5) * cell.width), int((row + 0.5) * cell.height));
    };

    // Hovering the URL highlights it, in the state the frame draws from.
    QTest::mouseMove(view, at(12, 0));
    ASSERT_TRUE(waitFor([&] { return view->linkHighlightRange().has_value(); }));
    const auto range = *view->linkHighlightRange();
    ASSERT_EQ(range.size(), 1u);
    EXPECT_EQ(range[0].range, (tervix::ColumnRange{8, 33}));
    QTest::mouseMove(view, at(2, 1));
    ASSERT_TRUE(waitFor([&] { return !view->linkHighlightRange().has_value(); }));

    // Ctrl+Shift+F opens the find bar; what is typed there is found and
    // selected; Ctrl+Shift+G finds it again from the pane.
    QTest::keyClick(view, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    tervix::TerminalFindBarView* bar = view->findBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isVisible());
    QTest::keyClicks(bar->searchField(), "needle");
    const auto selected = [&] {
        return terminal.terminalLock().withLock([&] {
            auto& s = *view->TerminalView::selection();
            return s.active() ? s.getSelectedText() : std::string();
        });
    };
    EXPECT_EQ(selected(), "needle");
    terminal.terminalLock().withLock([&] { view->TerminalView::selection()->selectNone(); });
    QTest::keyClick(view, Qt::Key_G, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(selected(), "needle");
    // Ctrl+Shift+E hands the selection to find.
    tervix::FindPasteboard::setText("other");
    QTest::keyClick(view, Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(tervix::FindPasteboard::text(), "needle");
    EXPECT_TRUE(f.sentOf("input").empty()) << "the find chords reach the program";

    // Ten bells in one output ring the delegate's bell once.
    auto bells = std::make_shared<BellCounter>();
    view->setTerminalDelegate(bells);
    view->feed(std::string_view(std::string(10, '\a')));
    ASSERT_TRUE(waitFor([&] { return bells->bells > 0; }));
    QTest::qWait(50);
    EXPECT_EQ(bells->bells, 1);
}

}  // namespace
}  // namespace app
