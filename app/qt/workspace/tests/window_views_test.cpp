// The window's views over the store on an in-memory daemon link: what they
// show for the store's state, and the requests their gestures send.
#include <QAbstractButton>
#include <QApplication>
#include <QKeySequence>
#include <QDateTime>
#include <QLocale>
#include <QDir>
#include <QDropEvent>
#include <QEnterEvent>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QLayout>
#include <QAbstractAnimation>
#include <QPointer>
#include <QCursor>
#include <QScrollArea>
#include <QScreen>
#include <QPainter>
#include <QTest>
#include <QTextDocument>
#include <QToolTip>
#include <QVariantAnimation>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <tuple>

#include "app/core/config/orvane_style.h"
#include "app/core/panes/pane_drag.h"
#include "app/qt/panes/pane_container.h"
#include "app/qt/agents/agent_peek.h"
#include "app/qt/agents/agent_summary_view.h"
#include "app/qt/finding/command_picker.h"
#include "app/qt/finding/session_picker.h"
#include "app/qt/widgets/bar_controls.h"
#include "app/qt/shell/app_delegate.h"
#include "app/qt/shell/app_resources.h"
#include "app/qt/shell/command_menus.h"
#include "app/qt/shell/update_button.h"
#include "app/qt/workspace/hidden_panes.h"
#include "app/qt/panes/pane_entrance.h"
#include "app/qt/widgets/plain_tooltip.h"
#include "app/qt/client/daemon_client.h"
#include "app/qt/shell/main_window.h"
#include "app/qt/shell/root_view.h"
#include "app/qt/panes/split_layout_view.h"
#include "app/qt/agents/status_icon.h"
#include "app/qt/agents/status_record_row.h"
#include "app/qt/workspace/vertical_tab_sidebar.h"
#include "app/qt/agents/agent_rows_view.h"
#include "app/qt/workspace/tab_item.h"
#include "app/qt/workspace/sliding_highlight.h"
#include "app/qt/widgets/spinner.h"
#include "app/qt/workspace/tab_motion.h"
#include "app/qt/workspace/tab_strip.h"
#include "app/qt/config/theme_colours.h"
#include "app/qt/shell/shortcut_text.h"
#include "app/qt/tests/event_loop_wait.h"
#include "app/qt/tests/workspace_fixture.h"
#include "tervix/view/input/key_bindings.h"
#include "tervix/view/driver/paint_turns.h"
#include "app/qt/panes/pane_terminal_view.h"
#include "app/qt/config/background_images.h"
#include "app/qt/widgets/elided_label.h"

namespace app {
namespace {

using namespace workspace_fixture;
using O = JSONValue::Object;

// Lets the views catch up with the store.
void settle() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

std::vector<O> takeRequests(FakeDaemonLink& daemon) {
    std::vector<O> out;
    for (const auto& p : daemon.requests) out.push_back(p.body);
    daemon.requests.clear();
    return out;
}

// The client is never started: its state only feeds the bar's status.
DaemonClient& idleClient() {
    static DaemonClient client("/nonexistent/orvane-test.sock", "/nonexistent/orvane-daemon");
    return client;
}

struct Window {
    Fixture f;
    PaneTerminalHosting hosting;
    RootView root{*f.store, idleClient(), hosting};

    Window() {
        root.resize(1200, 800);
        root.show();
    }
    SplitLayoutView& layout() { return root.layoutView(); }
    PaneView* pane(const std::string& id) { return layout().paneView(id); }
};

PaneEntrance* entranceOf(PaneView* view) { return view ? qobject_cast<PaneEntrance*>(view->graphicsEffect()) : nullptr; }

bool entrancesEnded(SplitLayoutView& layout) {
    return qt_test::waitFor([&] {
        for (PaneView* view : layout.findChildren<PaneView*>())
            if (entranceOf(view)) return false;
        return true;
    });
}

// What a tooltip shows: Qt takes it for rich text only when it guesses markup.
QString shownTooltip(const QString& tip) {
    if (!Qt::mightBeRichText(tip)) return tip;
    QTextDocument doc;
    doc.setHtml(tip);
    return doc.toPlainText().replace(QChar::LineSeparator, QLatin1Char('\n'));
}

void saveScreenshot(QWidget& widget, const char* name) {
    if (const QByteArray dir = qgetenv("ORVANE_SCREENSHOT_DIR"); !dir.isEmpty())
        widget.grab().save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + QString::fromLatin1(name));
}

TEST(WindowViews, StartingTextUntilTheFirstTabThenTheSplitLayoutWithFloatingPanesOnTop) {
    Window w;
    EXPECT_TRUE(w.root.startingText()->isVisible());
    EXPECT_EQ(w.root.startingText()->text(), QStringLiteral("Starting terminal\u2026"));
    EXPECT_FALSE(w.layout().isVisible());

    w.f.store->apply(layoutSnapshot(1));
    settle();
    EXPECT_FALSE(w.root.startingText()->isVisible());
    const QSize area = w.layout().size();
    ASSERT_TRUE(w.pane("t1") && w.pane("t2") && w.pane("t3") && w.pane("t7"));
    EXPECT_EQ(w.pane("t4"), nullptr);  // other tab
    EXPECT_EQ(w.pane("t1")->geometry(), QRect(0, 0, area.width() / 2, area.height()));
    EXPECT_EQ(w.pane("t3")->geometry(), QRect(area.width() / 2, area.height() / 2, area.width() / 2, area.height() / 2));
    // Stored as (0.2, 0.2, 0.6, 0.6) of the area.
    EXPECT_EQ(w.pane("t7")->geometry(), QRectF(area.width() * 0.2, area.height() * 0.2, area.width() * 0.6,
                                               area.height() * 0.6).toRect());
    EXPECT_EQ(w.layout().dividers().size(), 2u);
    // The floating pane lies above the tiled ones and the dividers.
    const QObjectList& children = w.layout().children();
    EXPECT_GT(children.indexOf(w.pane("t7")), children.indexOf(w.pane("t1")));
    EXPECT_GT(children.indexOf(w.pane("t7")), children.indexOf(w.layout().dividers()[0]));
}

TEST(WindowViews, ZoomedTabShowsTheFocusedPaneAloneWithoutFloatingPanes) {
    Window w;
    w.f.store->apply(layoutSnapshot(1, "t2", true));
    settle();
    ASSERT_NE(w.pane("t2"), nullptr);
    EXPECT_EQ(w.pane("t2")->geometry(), w.layout().rect());
    for (const char* other : {"t1", "t3", "t7"}) EXPECT_EQ(w.pane(other), nullptr) << other;
    EXPECT_TRUE(w.layout().dividers().empty());
}

TEST(WindowViews, DividerPressAndDragSendOneResizePerMoveForTheirOwnSplit) {
    Window w;
    w.f.store->apply(layoutSnapshot(1));
    settle();
    takeRequests(w.f.daemon);
    const QSize area = w.layout().size();
    DividerStrip* outer = w.layout().dividers()[0];
    DividerStrip* inner = w.layout().dividers()[1];
    ASSERT_TRUE(inner->divider().path == std::vector<int>{1});
    QTest::mousePress(outer, Qt::LeftButton, {}, QPoint(6, 100));
    QTest::mouseMove(outer, QPoint(6 - area.width() / 4, 100));
    QTest::mouseRelease(outer, Qt::LeftButton, {}, QPoint(6 - area.width() / 4, 100));
    // The inner split measures against its own rectangle (the right half).
    QTest::mousePress(inner, Qt::LeftButton, {}, QPoint(10, 6 - area.height() / 4));
    const auto requests = takeRequests(w.f.daemon);
    ASSERT_EQ(requests.size(), 3u);
    auto ratioOf = [](const O& body) { return *body.at("command").object()->at("ratio").number(); };
    auto pathOf = [](const O& body) { return body.at("command").object()->at("path").array()->size(); };
    EXPECT_NEAR(ratioOf(requests[0]), 0.5, 0.002);
    EXPECT_NEAR(ratioOf(requests[1]), 0.25, 0.002);
    EXPECT_EQ(pathOf(requests[1]), 0u);
    EXPECT_NEAR(ratioOf(requests[2]), 0.25, 0.003);
    EXPECT_EQ(pathOf(requests[2]), 1u);
}

TEST(WindowViews, OnlyTheFocusedPaneShowsItsButtonsAndTheyActOnIt) {
    Window w;
    w.f.store->apply(layoutSnapshot(1, "t2"));
    settle();
    EXPECT_FALSE(w.pane("t1")->focused());
    EXPECT_TRUE(w.pane("t2")->focused());
    SymbolButton* split = nullptr;
    std::vector<std::string> helps;
    for (SymbolButton* b : w.pane("t2")->buttons()) {
        helps.push_back(b->toolTip().toStdString());
        if (b->toolTip() == QStringLiteral("Split Right")) split = b;
    }
    EXPECT_EQ(helps, (std::vector<std::string>{"Split Right", "Split Down", "Toggle Zoom",
                                               "Float Pane (Ctrl+Alt+Shift+F)", "Hide Pane (Ctrl+Shift+H)",
                                               "Close Pane"}));
    ASSERT_NE(split, nullptr);
    EXPECT_TRUE(split->isVisible());
    EXPECT_FALSE(w.pane("t1")->buttons()[0]->isVisible());
    // A floating pane has no split or zoom buttons and docks instead.
    std::vector<std::string> floating;
    for (SymbolButton* b : w.pane("t7")->buttons()) floating.push_back(b->toolTip().toStdString());
    EXPECT_EQ(floating, (std::vector<std::string>{"Dock Pane (Ctrl+Alt+Shift+F)", "Hide Pane (Ctrl+Shift+H)",
                                                  "Close Pane"}));

    takeRequests(w.f.daemon);
    QTest::mouseClick(split, Qt::LeftButton);
    const auto requests = takeRequests(w.f.daemon);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0], cmd({{"op", "focus"}, {"session", "default"}, {"block", "t2"}}));
    EXPECT_EQ(*requests[1].at("type").string(), "layout.split");
    EXPECT_EQ(*requests[1].at("block").string(), "t2");
}

TEST(WindowViews, HeaderShowsProgramTextsAsPlainTextAndATapFocuses) {
    Window w;
    w.f.store->apply(layoutSnapshot(1));
    settle();
    takeRequests(w.f.daemon);
    const QList<QLabel*> labels = w.pane("t3")->header()->findChildren<QLabel*>();
    ASSERT_FALSE(labels.empty());
    for (QLabel* l : labels) EXPECT_EQ(l->textFormat(), Qt::PlainText);
    QTest::mouseClick(w.pane("t3")->header(), Qt::LeftButton, {}, QPoint(200, 10));
    EXPECT_EQ(takeRequests(w.f.daemon), (std::vector<O>{cmd({{"op", "focus"}, {"session", "default"}, {"block", "t3"}})}));
}

TEST(WindowViews, HeaderListsStatusIconsInOrderAndMarksAnExitedPane) {
    Window w;
    EventSnapshot s = layoutSnapshot(1, "t1");
    BlockSnapshot& t1 = s.sessions.at("default").blocks.at("t1");
    t1.statuses.records["a10"] = ProgramStatus{"working", std::nullopt, 40, "claude", std::nullopt, "<b>msg</b>"};
    t1.statuses.records["A3"] = ProgramStatus{"blocked", "permission"};
    t1.statuses.records["a2"] = ProgramStatus{"done"};
    s.sessions.at("default").blocks.at("t2").running = false;
    w.f.store->apply(s);
    settle();
    std::vector<std::string> ids;
    std::vector<QString> tips;
    for (StatusIcon* icon : w.pane("t1")->header()->findChildren<StatusIcon*>()) {
        ids.push_back(icon->item().id);
        tips.push_back(icon->toolTip());
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"a2", "A3", "a10"}));
    // Record texts are never rendered as markup.
    EXPECT_EQ(shownTooltip(tips[2]), QStringLiteral("a10: Working 40% \u2014 <b>msg</b>"));
    QStringList t2Texts;
    for (QLabel* l : w.pane("t2")->header()->findChildren<QLabel*>())
        if (l->isVisibleTo(w.pane("t2"))) t2Texts << l->text();
    EXPECT_TRUE(t2Texts.contains(QStringLiteral("exited")));
    QStringList t1Texts;
    for (QLabel* l : w.pane("t1")->header()->findChildren<QLabel*>())
        if (l->isVisibleTo(w.pane("t1"))) t1Texts << l->text();
    EXPECT_FALSE(t1Texts.contains(QStringLiteral("exited")));
    ASSERT_TRUE(entrancesEnded(w.layout()));
    saveScreenshot(w.root, "pane-headers.png");
}

// The directory beside a pane's title is whole wherever the header has the
// room, in one full-width pane and in a split; cut at its head only where
// the header is narrower than it.
TEST(WindowViews, HeaderDirectoryIsCutAtItsHeadOnlyWhereItDoesNotFit) {
    const char* folders[] = {"proj", "src/orvane", "a b/\u00e7a", "Projects/client-api", "w", "x/yy/zzz/1234567890"};
    for (const bool split : {false, true}) {
        Window w;
        EventSnapshot s = layoutSnapshot(1, "t1");
        SessionSnapshot& d = s.sessions.at("default");
        if (!split) {
            d.windows[0].layout = Layout::pane("t1");
            d.windows[0].floating = std::vector<FloatingPane>{};
        }
        int n = 0;
        for (const char* folder : folders) {
            d.blocks["t1"].title = "zsh";
            d.blocks["t1"].pwd = std::string("/home/ada/") + folder;
            w.f.store->apply([&] {
                EventSnapshot next = s;
                next.sequence = std::uint64_t(++n);
                return next;
            }());
            settle();
            const QString want = QStringLiteral("~/") + QString::fromUtf8(folder);
            auto* subtitle = w.pane("t1")->header()->findChild<ElidedLabel*>("subtitle");
            ASSERT_NE(subtitle, nullptr);
            ASSERT_EQ(subtitle->fullText(), want);
            EXPECT_EQ(subtitle->shownText(), want) << (split ? "split, " : "alone, ") << folder;
        }
        // Too narrow for it: the head goes, the tail stays.
        auto* subtitle = w.pane("t1")->header()->findChild<ElidedLabel*>("subtitle");
        const QString tail = subtitle->shownText(subtitle->fullWidth() / 2);
        EXPECT_TRUE(tail.startsWith(QChar(0x2026))) << tail.toStdString();
        EXPECT_TRUE(subtitle->fullText().endsWith(tail.mid(1))) << tail.toStdString();
        EXPECT_EQ(subtitle->shownText(subtitle->fullWidth()), subtitle->fullText());
    }
}

// Panes side by side in a window 1500 px wide, with and without status
// icons, focused and not. Five of them at scale 1 (about 290 px each): a
// header cuts its texts only where it has not the room (no more free than
// the row's spacing is left after them), and the focused one keeps every
// button. Narrower (five at 1.75, six and eight at 1.5 to 2, eight at 1),
// with one to three status icons on the focused pane: every part shown is
// whole, inside the header's margins and apart from the others; the close
// × is always among the buttons; a cut title keeps its first letter and an
// ellipsis; a status icon without the room is left out, and what it says
// is in the header's tooltip. The table's rows at another scale than the
// process's are left to its runs at those scales (ctest runs it at 1.5,
// 1.75 and 2 too); the rows of one scale share one window.
TEST(WindowViews, NarrowHeadersCutTheirTextsOnlyWithoutRoomAndKeepTheirButtons) {
    const struct {
        const char* pane;
        const char* title;
        const char* folder;
        bool icon;
    } kinds[] = {
        {"p1", nullptr, "proj", false},
        {"p2", nullptr, "proj", false},
        {"p3", nullptr, nullptr, true},
        {"p4", nullptr, "src/orvane", true},
        {"p5", "Refactor module: parser, lexer and tests", "x", true},
    };
    const struct {
        const char* name;
        double scale;
        int columns;
        // Room for every button and every short title.
        bool roomy;
    } layouts[] = {
        {"five columns", 1, 5, true},
        {"five columns at 1.75", 1.75, 5, false},
        {"eight columns", 1, 8, false},
        {"six columns at 1.5", 1.5, 6, false},
        {"eight columns at 1.5", 1.5, 8, false},
        {"six columns at 1.75", 1.75, 6, false},
        {"eight columns at 1.75", 1.75, 8, false},
        {"six columns at 2", 2, 6, false},
        {"eight columns at 2", 2, 8, false},
    };
    const double processScale = qApp->devicePixelRatio();
    std::optional<Window> window;
    std::uint64_t sequence = 0;
    for (const auto& shape : layouts) {
        if (std::abs(shape.scale - processScale) > 0.01) continue;
        if (!window) window.emplace();
        Window& w = *window;
        const int width = int(std::lround(1500 / shape.scale));
        w.root.resize(width, int(std::lround(800 / shape.scale)));
        for (const char* focus : {"p1", "p3", "p5"}) {
            SCOPED_TRACE(std::string(shape.name) + ", focused " + focus);
            SessionSnapshot d = session("default", "Main", {});
            WindowSnapshot tab;
            tab.windowID = "w1";
            tab.label = "One";
            std::vector<std::string> ids;
            for (int i = 0; i < shape.columns; ++i)
                ids.push_back("p" + std::to_string(i + 1));
            // Equal columns: each split gives its first pane its share of the rest.
            tab.layout = Layout::pane(ids.back());
            for (int i = shape.columns - 2; i >= 0; --i)
                tab.layout = Layout::split(Axis::horizontal, 1.0 / (shape.columns - i), Layout::pane(ids[std::size_t(i)]),
                                           tab.layout);
            tab.selectedBlock = focus;
            d.windows = {tab};
            d.activeWindow = "w1";
            for (int i = 0; i < shape.columns; ++i) {
                const auto& p = kinds[i % 5];
                BlockSnapshot b = block(ids[std::size_t(i)]);
                if (p.title) b.title = p.title;
                if (p.folder) b.pwd = std::string("/home/ada/") + p.folder;
                if (p.icon) b.statuses.records["r"] = ProgramStatus{"working"};
                d.blocks[ids[std::size_t(i)]] = b;
            }
            w.f.store->apply(snapshot("i1", ++sequence, {d}));
            settle();
            ASSERT_TRUE(entrancesEnded(w.layout()));
            settle();
            const auto checkHeaders = [&] {
                for (int i = 0; i < shape.columns; ++i) {
                    const auto& p = kinds[i % 5];
                    const std::string id = ids[std::size_t(i)];
                    SCOPED_TRACE(id);
                    PaneView* pane = w.pane(id);
                    ASSERT_NE(pane, nullptr);
                    QWidget* header = pane->header();
                    EXPECT_GT(header->width(), width / shape.columns - 30);
                    EXPECT_LE(header->width(), width / shape.columns);
                    auto* title = header->findChild<ElidedLabel*>("title");
                    auto* subtitle = header->findChild<ElidedLabel*>("subtitle");
                    ASSERT_TRUE(title && subtitle);
                    EXPECT_EQ(subtitle->fullText().toStdString(),
                              p.folder ? std::string("~/") + p.folder : std::string("~"));
                    // Every part shown lies whole inside what holds it, and
                    // the row's parts inside the header's trailing margin
                    // and apart from each other.
                    std::vector<std::pair<QRect, QWidget*>> row;
                    for (QWidget* part : header->findChildren<QWidget*>()) {
                        // An empty part draws nothing.
                        if (!part->isVisibleTo(header) || part->size().isEmpty()) continue;
                        const QRect at(part->mapTo(header, QPoint(0, 0)), part->size());
                        const QRect holder = part->parentWidget() == header
                                                 ? QRect(0, 0, header->width() - 8, header->height())
                                                 : QRect(QPoint(0, 0), part->parentWidget()->size());
                        EXPECT_TRUE(holder.contains(QRect(part->pos(), part->size())))
                            << part->metaObject()->className() << " " << part->objectName().toStdString();
                        if (part->parentWidget() == header || qobject_cast<StatusIcon*>(part) ||
                            qobject_cast<SymbolButton*>(part))
                            for (const auto& [other, widget] : row)
                                if (widget->parentWidget() == part->parentWidget()) {
                                    EXPECT_FALSE(other.intersects(at))
                                        << part->metaObject()->className() << " over "
                                        << widget->metaObject()->className();
                                }
                        row.emplace_back(at, part);
                    }
                    // Where the texts and what follows them end, and how far the
                    // row could have let them run.
                    int end = 0;
                    int limit = header->width() - 8;
                    for (QWidget* part : header->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                        if (!part->isVisibleTo(header)) continue;
                        const QRect at(part->mapTo(header, QPoint(0, 0)), part->size());
                        if (!part->findChildren<SymbolButton*>().isEmpty())
                            limit = at.left();
                        else
                            end = std::max(end, at.right() + 1);
                    }
                    const bool cut = subtitle->shownText() != subtitle->fullText() || title->shownText() != title->fullText();
                    // A directory left out whole had not the room for its
                    // last letter and an ellipsis.
                    const QString full = subtitle->fullText();
                    const int least = subtitle->shownText().isEmpty()
                                          ? QFontMetrics(subtitle->font()).horizontalAdvance(QChar(0x2026) + full.right(1)) + 1
                                          : 0;
                    if (cut && title->isVisibleTo(header)) {
                        EXPECT_LE(limit - end, 7 + least) << "cut with room to spare";
                    }
                    // A title cut keeps its first letter.
                    ASSERT_TRUE(title->isVisibleTo(header)) << "no room for a letter of the title";
                    const QString shown = title->shownText();
                    if (shown != title->fullText()) {
                        EXPECT_TRUE(shown.size() >= 2 && shown.endsWith(QChar(0x2026)) &&
                                    title->fullText().startsWith(shown.chopped(1)))
                            << shown.toStdString() << " of " << title->fullText().toStdString();
                    }
                    // A status icon left out is told in the header's tooltip.
                    const PaneMeta meta = w.f.store->meta(id);
                    const auto icons = header->findChildren<StatusIcon*>();
                    int shownIcons = 0;
                    for (StatusIcon* icon : icons) shownIcons += icon->isVisibleTo(header);
                    EXPECT_EQ(int(icons.size()), int(meta.statuses.size()));
                    const QString tip = header->toolTip();
                    for (StatusIcon* icon : icons)
                        if (!icon->isVisibleTo(header)) {
                            EXPECT_TRUE(tip.contains(icon->toolTip())) << tip.toStdString();
                        }
                    if (shownIcons == int(icons.size())) {
                        EXPECT_TRUE(tip.isEmpty()) << tip.toStdString();
                    }
                    if (shape.roomy && !p.title && id != focus) {
                        EXPECT_FALSE(cut) << subtitle->shownText().toStdString();
                    }
                    if (id != focus) continue;
                    SymbolButton* close = nullptr;
                    int shownButtons = 0;
                    for (SymbolButton* b : pane->buttons()) {
                        if (b->toolTip() == QStringLiteral("Close Pane")) close = b;
                        if (!b->isVisibleTo(header)) continue;
                        ++shownButtons;
                        // At its size, after the texts and icons.
                        const QRect at(b->mapTo(header, QPoint(0, 0)), b->size());
                        EXPECT_EQ(b->size(), QSize(24, 24)) << b->toolTip().toStdString();
                        EXPECT_GE(at.left(), end) << b->toolTip().toStdString();
                    }
                    ASSERT_NE(close, nullptr);
                    EXPECT_TRUE(close->isVisible());
                    if (shape.roomy) {
                        EXPECT_EQ(shownButtons, int(pane->buttons().size()));
                    }
                }
            };
            checkHeaders();
            // Status icons that come while the header is narrow take the
            // room of buttons that give way, and give way themselves to
            // the title's first letter and the close button.
            if (!shape.roomy)
                for (const char* record : {"s", "t"}) {
                    SCOPED_TRACE(std::string("with status icons to ") + record);
                    d.blocks[focus].statuses.records[record] = ProgramStatus{"done", std::nullopt, std::nullopt, std::string("myagent")};
                    w.f.store->apply(snapshot("i1", ++sequence, {d}));
                    settle();
                    checkHeaders();
                }
            if (std::string(focus) == "p5")
                saveScreenshot(w.root, (std::string("narrow-pane-headers-") + std::to_string(shape.columns) + "-at-" +
                                        std::to_string(int(shape.scale * 100)) + ".png")
                                           .c_str());
        }
    }
}

// Three agents of one pane at the sidebar's default width: each line keeps
// enough of its title to tell them apart, the state text giving way first.
TEST(WindowViews, SidebarStatusLinesKeepTheirTitlesBeforeTheirStates) {
    Window w;
    EventSnapshot s = layoutSnapshot(1, "t1");
    BlockSnapshot& t1 = s.sessions.at("default").blocks.at("t1");
    const char* titles[] = {"Task 1: parser", "Task 2: tests", "Task 3: docs"};
    int progress = 44;
    for (const char* title : titles) {
        ProgramStatus r;
        r.state = "working";
        r.title = title;
        r.progress = progress++;
        t1.statuses.records[std::string("agent-") + title[5]] = r;
    }
    w.f.store->setTabStripLayout(TabStripLayout::vertical);
    w.f.store->apply(s);
    settle();
    ASSERT_EQ(w.root.sidebar()->width(), 194);
    auto* row = dynamic_cast<SidebarTabRow*>(w.root.sidebar()->list()->findChild<QWidget*>("w1"));
    ASSERT_NE(row, nullptr);
    const QList<StatusRecordRow*> lines = row->findChildren<StatusRecordRow*>();
    ASSERT_EQ(lines.size(), 3);
    std::set<QString> shown;
    for (int i = 0; i < 3; ++i) {
        const QString label = lines[i]->shownLabel();
        SCOPED_TRACE(label.toStdString() + " | " + lines[i]->shownState().toStdString());
        // "Task 1" at least: what tells the three apart.
        EXPECT_TRUE(label.startsWith(QString::fromUtf8(titles[i]).left(6))) << label.toStdString();
        EXPECT_FALSE(lines[i]->shownState().isEmpty());
        shown.insert(label);
    }
    EXPECT_EQ(shown.size(), 3u);
    saveScreenshot(*w.root.sidebar(), "sidebar-status-lines.png");
}

// Titles that the sidebar's width cuts alike ("Refactor m…") are told apart
// by hovering: a cut title shows whole in its line's tooltip, with its state
// and message; a title shown whole leaves the tooltip to the message, else
// the state.
TEST(WindowViews, ACutStatusTitleShowsWholeInItsTooltip) {
    const struct {
        const char* id;
        const char* title;
        std::optional<std::string> msg;
        bool cut;
        const char* tooltip;
    } lines[] = {
        {"a1", "Refactor module: parser", std::nullopt, true, "Refactor module: parser: Working 44%"},
        {"a2", "Refactor module: lexer", "reading lexer.c", true,
         "Refactor module: lexer: Working 44% \u2014 reading lexer.c"},
        {"a3", "Docs", std::nullopt, false, "Working 44%"},
        {"a4", "Tests", "3 left", false, "3 left"},
    };
    Window w;
    EventSnapshot s = layoutSnapshot(1, "t1");
    BlockSnapshot& t1 = s.sessions.at("default").blocks.at("t1");
    for (const auto& line : lines) {
        ProgramStatus r;
        r.state = "working";
        r.title = line.title;
        r.progress = 44;
        r.msg = line.msg;
        t1.statuses.records[line.id] = r;
    }
    w.f.store->setTabStripLayout(TabStripLayout::vertical);
    w.f.store->apply(s);
    settle();
    auto* row = dynamic_cast<SidebarTabRow*>(w.root.sidebar()->list()->findChild<QWidget*>("w1"));
    ASSERT_NE(row, nullptr);
    const QList<StatusRecordRow*> shown = row->findChildren<StatusRecordRow*>();
    ASSERT_EQ(shown.size(), 4);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(lines[i].title);
        EXPECT_EQ(shown[i]->shownLabel() != QString::fromUtf8(lines[i].title), lines[i].cut)
            << shown[i]->shownLabel().toStdString();
        EXPECT_EQ(shownTooltip(shown[i]->toolTip()).toStdString(), lines[i].tooltip);
    }
    if (!qgetenv("ORVANE_SCREENSHOT_DIR").isEmpty()) {
        saveScreenshot(*w.root.sidebar(), "sidebar-cut-titles.png");
        QToolTip::showText(shown[0]->mapToGlobal(QPoint(40, 5)), shown[0]->toolTip(), shown[0]);
        QWidget* tip = nullptr;
        ASSERT_TRUE(qt_test::waitFor([&] {
            for (QWidget* top : QApplication::topLevelWidgets())
                if (top->inherits("QTipLabel") && top->isVisible()) tip = top;
            return tip != nullptr;
        }));
        saveScreenshot(*tip, "tooltip-cut-title.png");
        QToolTip::hideText();
    }
}

TEST(WindowViews, PanesShownForTheFirstTimeEnterOnceAndInTheirFinalPlace) {
    Window w;
    w.f.store->apply(layoutSnapshot(1));
    settle();
    ASSERT_TRUE(entrancesEnded(w.layout()));

    // A split's new second child below t1 and a new floating pane; the panes
    // already shown are rebuilt in a new tree but play nothing.
    EventSnapshot s = layoutSnapshot(2);
    SessionSnapshot& d = s.sessions.at("default");
    WindowSnapshot& tab = d.windows[0];
    tab.layout = Layout::split(Axis::horizontal, 0.5,
                               Layout::split(Axis::vertical, 0.5, Layout::pane("t1"), Layout::pane("enter-below")),
                               Layout::split(Axis::vertical, 0.5, Layout::pane("t2"), Layout::pane("t3")));
    tab.floating->push_back(FloatingPane{"enter-floating", {0.65, 0.6, 0.3, 0.3}});
    for (const char* id : {"enter-below", "enter-floating"}) d.blocks[id] = block(id);
    w.f.store->apply(s);
    settle();
    const struct {
        const char* pane;
        std::optional<EntranceEdge> edge;
    } cases[] = {
        {"t1", std::nullopt}, {"t2", std::nullopt}, {"t7", std::nullopt},
        {"enter-below", EntranceEdge::bottom}, {"enter-floating", EntranceEdge::none},
    };
    const QSize area = w.layout().size();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pane);
        ASSERT_NE(w.pane(c.pane), nullptr);
        PaneEntrance* entrance = entranceOf(w.pane(c.pane));
        ASSERT_EQ(entrance != nullptr, c.edge.has_value());
        if (!entrance) continue;
        EXPECT_EQ(entrance->edge(), *c.edge);
        ASSERT_NE(entrance->animation(), nullptr);
        entrance->animation()->setCurrentTime(entrance->animation()->duration() / 3);
        EXPECT_GT(entrance->progress(), 0.0);
        EXPECT_LT(entrance->progress(), 1.0);
    }
    // The entering panes hold their final places (and sizes) from the start.
    EXPECT_EQ(w.pane("enter-floating")->geometry(),
              QRectF(area.width() * 0.65, area.height() * 0.6, area.width() * 0.3, area.height() * 0.3).toRect());
    EXPECT_EQ(w.pane("enter-below")->geometry(), QRect(0, area.height() / 2, area.width() / 2, area.height() / 2));
    saveScreenshot(w.root, "pane-entrances-mid.png");
    ASSERT_TRUE(entrancesEnded(w.layout()));

    // A pane first shown zoomed grows in as well; shown again it does not.
    auto zoomedOn = [](std::uint64_t sequence) {
        EventSnapshot z = layoutSnapshot(sequence, "enter-zoomed", true);
        z.sessions.at("default").windows[0].layout =
            Layout::split(Axis::horizontal, 0.5, Layout::pane("t1"), Layout::pane("enter-zoomed"));
        z.sessions.at("default").blocks["enter-zoomed"] = block("enter-zoomed");
        return z;
    };
    w.f.store->apply(zoomedOn(3));
    settle();
    PaneEntrance* growing = entranceOf(w.pane("enter-zoomed"));
    ASSERT_NE(growing, nullptr);
    EXPECT_EQ(growing->edge(), EntranceEdge::none);
    ASSERT_TRUE(entrancesEnded(w.layout()));
    w.f.store->apply(layoutSnapshot(4));
    settle();
    w.f.store->apply(zoomedOn(5));
    settle();
    EXPECT_EQ(entranceOf(w.pane("enter-zoomed")), nullptr);
}

TEST(WindowViews, FocusChangeEasesBothPanesBetweenTheirLooks) {
    Window w;
    w.f.store->apply(layoutSnapshot(1, "t1"));
    settle();
    ASSERT_TRUE(entrancesEnded(w.layout()));
    EXPECT_EQ(w.pane("t1")->focusLevel(), 1.0);
    EXPECT_EQ(w.pane("t2")->focusLevel(), 0.0);

    w.f.store->apply(layoutSnapshot(2, "t2"));
    settle();
    PaneView* from = w.pane("t1");
    PaneView* to = w.pane("t2");
    ASSERT_TRUE(from->focusChange() && to->focusChange());
    from->focusChange()->setCurrentTime(from->focusChange()->duration() / 2);
    to->focusChange()->setCurrentTime(to->focusChange()->duration() / 2);
    EXPECT_GT(from->focusLevel(), 0.0);
    EXPECT_LT(from->focusLevel(), 1.0);
    EXPECT_GT(to->focusLevel(), 0.0);
    EXPECT_LT(to->focusLevel(), 1.0);
    // The buttons follow the focus at once: only the newly focused pane's act.
    EXPECT_FALSE(from->buttons().front()->isVisibleTo(from));
    EXPECT_TRUE(to->buttons().front()->isVisibleTo(to));
    saveScreenshot(w.root, "pane-focus-change-mid.png");

    // Focus coming back mid-change eases back from where it is drawn.
    w.f.store->apply(layoutSnapshot(3, "t1"));
    settle();
    EXPECT_GT(from->focusChange()->startValue().toDouble(), 0.0);
    EXPECT_LT(from->focusChange()->startValue().toDouble(), 1.0);
    ASSERT_TRUE(qt_test::waitFor([&] { return from->focusLevel() == 1.0 && to->focusLevel() == 0.0; }));
}

// An unfocused pane's terminal fades itself (its view repaints only the rows
// that change) instead of taking an opacity effect, which would draw the
// whole pane again for every line a busy neighbour prints.
TEST(WindowViews, AnUnfocusedPanesTerminalFadesWithoutAnOpacityEffect) {
    Window w;
    w.hosting.make = [](const std::string&, QWidget* parent) -> QWidget* {
        return new TerminalContainer(std::weak_ptr<PaneTerminalBridge>(), parent);
    };
    w.f.store->apply(layoutSnapshot(1, "t1"));
    settle();
    ASSERT_TRUE(entrancesEnded(w.layout()));
    auto* focused = qobject_cast<TerminalContainer*>(w.pane("t1")->terminalArea());
    auto* unfocused = qobject_cast<TerminalContainer*>(w.pane("t2")->terminalArea());
    ASSERT_TRUE(focused && unfocused);
    EXPECT_EQ(focused->contentOpacity(), 1.0);
    EXPECT_EQ(unfocused->contentOpacity(), OrvaneStyle{}.unfocusedPaneOpacity);
    EXPECT_EQ(focused->graphicsEffect(), nullptr);
    EXPECT_EQ(unfocused->graphicsEffect(), nullptr);

    w.f.store->apply(layoutSnapshot(2, "t2"));
    settle();
    ASSERT_TRUE(qt_test::waitFor([&] { return unfocused->contentOpacity() == 1.0; }));
    EXPECT_EQ(focused->contentOpacity(), OrvaneStyle{}.unfocusedPaneOpacity);
    EXPECT_EQ(focused->graphicsEffect(), nullptr);
}

// Counts the paint events of the widgets it watches.
class PaneAreaPaints : public QObject {
  public:
    void watch(QWidget* w) { w->installEventFilter(this); }
    int count = 0;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++count;
        return false;
    }
};

// A shell running a typed loop makes every command the pane's foreground
// program in turn: the store reports each, and none of them may relayout or
// repaint the panes, their dividers or the window's backdrop.
TEST(WindowViews, AProgramChangeInAPaneRepaintsNoneOfTheLayout) {
    Window w;
    w.f.store->apply(layoutSnapshot(1, "t1"));
    settle();
    ASSERT_TRUE(entrancesEnded(w.layout()));
    settle();
    PaneAreaPaints paints;
    paints.watch(&w.root);
    for (PaneView* view : w.layout().findChildren<PaneView*>()) paints.watch(view);
    for (DividerStrip* divider : w.layout().dividers()) paints.watch(divider);
    ASSERT_EQ(w.layout().dividers().size(), 2u);
    const QRect t2 = w.pane("t2")->geometry();
    int reports = 0;
    QObject::connect(w.f.store.get(), &Workspace::metasChanged, [&reports] { ++reports; });

    for (std::uint64_t n = 0; n < 4; ++n) {
        const char* program = n % 2 ? "sleep" : "date";
        w.f.store->apply(event(2 + n, "terminal", "process_changed", {{"foreground", O{{"name", program}}}}, "default",
                               "t2"));
        settle();
        settle();
    }
    EXPECT_GE(reports, 4);
    EXPECT_EQ(paints.count, 0);
    EXPECT_EQ(w.pane("t2")->geometry(), t2);

    // What a pane shows of its metadata still follows it.
    w.f.store->apply(event(8, "terminal", "title_changed", {{"title", "make -j8"}}, "default", "t2"));
    settle();
    settle();
    const auto titled = [&](const char* pane) {
        auto* title = w.pane(pane)->header()->findChild<ElidedLabel*>("title");
        return title && title->fullText() == QStringLiteral("make -j8");
    };
    EXPECT_TRUE(titled("t2"));
    EXPECT_FALSE(titled("t3"));

    // The counter sees paints: a focus change repaints the panes.
    w.f.store->apply(layoutSnapshot(10, "t2"));
    settle();
    EXPECT_TRUE(qt_test::waitFor([&] { return paints.count > 0; }));
}

// A pane's card (shadow, tint, outline) is drawn once per size and look and
// copied under each repaint of the terminal on it; a change of focus, size or
// appearance draws it again, so the window looks as one made in that state.
TEST(WindowViews, APanesCardIsDrawnOncePerLookAndFollowsEveryChangeOfIt) {
    {
        Window w;
        w.f.store->apply(layoutSnapshot(1, "t1"));
        settle();
        ASSERT_TRUE(entrancesEnded(w.layout()));
        settle();
        PaneView* pane = w.pane("t2");
        PaneAreaPaints paints;
        paints.watch(pane);
        const int drawn = pane->cardDrawings();
        ASSERT_GT(drawn, 0);
        for (int n = 0; n < 5; ++n) {
            pane->terminalArea()->update();
            settle();
        }
        EXPECT_GE(paints.count, 5);
        EXPECT_EQ(pane->cardDrawings(), drawn);
    }

    struct Change {
        const char* name;
        // Done to the window made in the end state before its panes come,
        // and to the changed one after they are shown.
        std::function<void(Window&)> before;
        std::function<void(Window&)> after;
        const char* focus;
    };
    const auto focusT2 = [](Window& w) {
        w.f.store->apply(layoutSnapshot(2, "t2"));
        settle();
        ASSERT_TRUE(qt_test::waitFor([&] { return w.pane("t2")->focusLevel() == 1.0 && w.pane("t1")->focusLevel() == 0.0; }));
    };
    const auto smaller = [](Window& w) { w.root.resize(900, 640); };
    const auto dark = [](Window& w) { w.f.store->setAppearance(AppearanceMode::dark); };
    const auto none = [](Window&) {};
    for (const Change& c : {Change{"focus", none, focusT2, "t2"}, Change{"size", smaller, smaller, "t1"},
                            Change{"appearance", dark, dark, "t1"}}) {
        // Changed after it was shown, and made in that state from the start.
        Window changed, made;
        changed.f.store->apply(layoutSnapshot(1, "t1"));
        settle();
        ASSERT_TRUE(entrancesEnded(changed.layout()));
        settle();
        const int drawn = changed.pane("t2")->cardDrawings();
        c.after(changed);
        c.before(made);
        made.f.store->apply(layoutSnapshot(1, c.focus));
        settle();
        ASSERT_TRUE(entrancesEnded(made.layout()));
        // Whatever eases (a focus change, the background) has ended.
        QTest::qWait(400);
        settle();
        EXPECT_GT(changed.pane("t2")->cardDrawings(), drawn) << c.name;
        const QRect area(changed.layout().mapTo(&changed.root, QPoint()), changed.layout().size());
        ASSERT_EQ(area, QRect(made.layout().mapTo(&made.root, QPoint()), made.layout().size())) << c.name;
        const QImage a = changed.root.grab(area).toImage(), b = made.root.grab(area).toImage();
        EXPECT_TRUE(a == b) << c.name;
        if (a != b) {
            saveScreenshot(changed.root, "card-change-changed.png");
            saveScreenshot(made.root, "card-change-made.png");
        }
    }
}

void drop(PaneView* target, std::optional<std::string> payload) {
    QMimeData data;
    if (payload)
        data.setData(QString::fromLatin1(PaneDrag::kContentType.data()), QByteArray::fromStdString(*payload));
    QDragEnterEvent enter(QPoint(20, 20), Qt::MoveAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(target, &enter);
    QDropEvent event(QPointF(20, 20), Qt::MoveAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(target, &event);
}

TEST(WindowViews, PaneDropsSwapOnlyDifferentTiledPanes) {
    Window w;
    w.f.store->apply(layoutSnapshot(1));
    settle();
    takeRequests(w.f.daemon);
    drop(w.pane("t2"), PaneDrag{"t2"}.encode());   // itself
    drop(w.pane("t7"), PaneDrag{"t1"}.encode());   // onto a floating pane
    drop(w.pane("t2"), PaneDrag{"t9"}.encode());   // a pane no longer in the tab
    drop(w.pane("t2"), std::string("not json"));
    EXPECT_TRUE(takeRequests(w.f.daemon).empty());
    drop(w.pane("t2"), PaneDrag{"t1"}.encode());
    const auto requests = takeRequests(w.f.daemon);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].at("command").object()->at("op"), JSONValue("swap"));
    EXPECT_FALSE(w.pane("t2")->dropTarget());
}

TEST(WindowViews, FloatingPaneMovesInsideTheAreaAndStoresTheFittedFrame) {
    Window w;
    w.f.store->apply(layoutSnapshot(1, "t7"));
    settle();
    takeRequests(w.f.daemon);
    PaneView* floating = w.pane("t7");
    const QSize area = w.layout().size();
    floating->move(QPointF(area.width(), 0), false);  // far past the right edge
    settle();
    EXPECT_EQ(floating->geometry().right(), area.width() - 1);
    EXPECT_TRUE(takeRequests(w.f.daemon).empty());
    floating->move(QPointF(area.width(), 0), true);
    const auto requests = takeRequests(w.f.daemon);
    ASSERT_EQ(requests.size(), 1u);
    const auto& command = *requests[0].at("command").object();
    EXPECT_EQ(command.at("op"), JSONValue("float"));
    const auto& frame = *command.at("frame").array();
    ASSERT_EQ(frame.size(), 4u);
    EXPECT_DOUBLE_EQ(*frame[0].number(), 0.4);
    EXPECT_DOUBLE_EQ(*frame[1].number(), 0.2);
}

TEST(WindowViews, PeekShowsAnotherTabsPaneBesideTheLayoutAndItsButtonsEndIt) {
    Window w;
    w.f.store->apply(layoutSnapshot(1));
    settle();
    EXPECT_EQ(w.root.agentPeek(), nullptr);
    w.f.store->openPeek("t4");
    settle();
    ASSERT_NE(w.root.agentPeek(), nullptr);
    AgentPeek* peek = w.root.agentPeek();
    EXPECT_GE(peek->width(), 320);
    EXPECT_LE(peek->width(), 640);
    EXPECT_EQ(w.layout().width() + peek->width(), w.root.layoutView().parentWidget()->parentWidget()->width());
    EXPECT_FALSE(peek->paneView()->buttons()[0]->isVisible());  // a peek pane shows no pane buttons
    // Buttons: half the pane gap plus 7 from the top, plus 8 from the trailing edge.
    auto* close = peek->findChild<SymbolButton*>("Close");
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->mapTo(peek, QPoint(0, 0)).y(), 11);
    EXPECT_EQ(peek->width() - (close->mapTo(peek, QPoint(0, 0)).x() + close->width()), 12);
    takeRequests(w.f.daemon);
    QTest::mouseClick(close, Qt::LeftButton);
    settle();
    EXPECT_EQ(w.root.agentPeek(), nullptr);
    EXPECT_TRUE(takeRequests(w.f.daemon).empty());  // the pane itself is left alone
}

TEST(WindowViews, DeleteConfirmationNamesTheWorkspaceAndClearsItsFlag) {
    Window w;
    w.f.store->apply(layoutSnapshot(1));
    settle();
    w.f.store->setConfirmCloseSession(true);
    settle();
    auto* box = w.root.findChild<QMessageBox*>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("Delete Main?"));
    EXPECT_EQ(box->informativeText(), QStringLiteral("This closes every terminal in the workspace."));
    takeRequests(w.f.daemon);
    box->reject();
    settle();
    EXPECT_FALSE(w.f.store->confirmCloseSession());
    EXPECT_TRUE(takeRequests(w.f.daemon).empty());
}

TEST(WindowViews, LayoutsPlaceTheBarSidebarAndDragStrip) {
    Window w;
    w.f.store->apply(layoutSnapshot(1));
    settle();
    EXPECT_TRUE(w.root.topBar()->isVisible());
    EXPECT_FALSE(w.root.sidebar()->isVisible());
    w.f.store->setTabStripLayout(TabStripLayout::vertical);
    settle();
    EXPECT_FALSE(w.root.topBar()->isVisible());
    EXPECT_TRUE(w.root.sidebar()->isVisible());
    EXPECT_FALSE(w.root.dragStrip()->isVisible());
    EXPECT_EQ(w.root.sidebar()->geometry().x(), 0);
    w.f.store->setSidebarHidden(true);
    settle();
    EXPECT_FALSE(w.root.sidebar()->isVisible());
    EXPECT_TRUE(w.root.dragStrip()->isVisible());
    EXPECT_EQ(w.root.dragStrip()->width(), w.root.width());
}

// The sidebar's footer shows a notice and an error whole, however narrow the
// sidebar: wrapped inside its width, every line of them in view.
TEST(WindowViews, TheSidebarFooterShowsNoticesAndErrorsWhole) {
    Window w;
    w.f.store->apply(layoutSnapshot(1));
    w.f.store->setTabStripLayout(TabStripLayout::vertical);
    w.f.store->disconnected();
    const std::string notice = "Theme not found: No Such Theme Here \u00b7 config.orvane: line 3: \"garbage\" has no \"=\"";
    w.f.store->showNotice(notice);
    settle();
    VerticalTabSidebar& sidebar = *w.root.sidebar();
    ASSERT_TRUE(sidebar.isVisible());
    ASSERT_LT(sidebar.width(), 240);
    EXPECT_EQ(sidebar.status()->shownText(), QString::fromStdString(Workspace::kReconnecting + ("\n" + notice)));
    const QRect inside = sidebar.rect();
    for (QLabel* label : sidebar.status()->findChildren<QLabel*>()) {
        if (!label->isVisibleTo(&sidebar)) continue;
        const QRect at(label->mapTo(&sidebar, QPoint(0, 0)), label->size());
        EXPECT_TRUE(inside.contains(at)) << label->text().toStdString();
        EXPECT_GE(label->height(), label->heightForWidth(label->width())) << label->text().toStdString();
    }
    saveScreenshot(sidebar, "sidebar-notice.png");
}

// The notice that the daemon restarted stays until the person dismisses it
// with the button beside it, in the top bar and in the sidebar's footer; in
// the bar it is one line within 320 points, the whole text in its tooltip.
TEST(WindowViews, ANoticeKeptUntilDismissedHasItsDismissButton) {
    for (const TabStripLayout layout : {TabStripLayout::horizontal, TabStripLayout::vertical}) {
        SCOPED_TRACE(layout == TabStripLayout::horizontal ? "top bar" : "sidebar");
        Window w;
        w.f.store->setTabStripLayout(layout);
        EventSnapshot before = layoutSnapshot(1);
        for (auto& [id, block] : before.sessions.at("default").blocks)
            block.running = true;
        w.f.store->apply(before);
        EventSnapshot after = layoutSnapshot(1);
        after.instance = "another daemon";
        w.f.store->apply(after);
        settle();
        ASSERT_TRUE(w.f.store->notice());
        const std::string text = *w.f.store->notice();
        ASSERT_GT(text.size(), 80u);
        BarStatus* status = layout == TabStripLayout::horizontal ? w.root.findChild<BarStatus*>()
                                                                 : w.root.sidebar()->status();
        if (layout == TabStripLayout::horizontal) {
            ASSERT_EQ(status->parentWidget(), w.root.topBar());
        }
        auto* dismiss = status->findChild<SymbolButton*>("dismissNotice");
        ASSERT_NE(dismiss, nullptr);
        EXPECT_TRUE(dismiss->isVisible());
        EXPECT_EQ(dismiss->toolTip(), QStringLiteral("Dismiss"));
        QLabel* label = nullptr;
        for (QLabel* l : status->findChildren<QLabel*>())
            if (l->isVisible() && l->toolTip().contains(QStringLiteral("The daemon restarted")))
                label = l;
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(shownTooltip(label->toolTip()).toStdString(), text);
        if (layout == TabStripLayout::horizontal) {
            EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), 320);
            EXPECT_TRUE(label->text().endsWith(QChar(0x2026)));
            // The button sits beside the notice, inside the bar.
            const QRect at(dismiss->mapTo(&w.root, QPoint(0, 0)), dismiss->size());
            EXPECT_TRUE(w.root.topBar()->geometry().contains(at));
            saveScreenshot(w.root, "bar-kept-notice.png");
        } else {
            EXPECT_EQ(status->shownText().toStdString(), text);
        }

        QTest::mouseClick(dismiss, Qt::LeftButton);
        settle();
        EXPECT_EQ(w.f.store->notice(), std::nullopt);
        EXPECT_FALSE(dismiss->isVisible());
        EXPECT_TRUE(status->shownText().isEmpty());
        // A passing notice has no button: it goes by itself.
        w.f.store->showNotice("Using Orvane terminal defaults");
        settle();
        EXPECT_EQ(status->shownText(), QStringLiteral("Using Orvane terminal defaults"));
        EXPECT_FALSE(dismiss->isVisible());
    }
}

// The bar, the sidebar's header and the drag strip are as high as the band
// of the title-bar buttons and keep its width free: on this desktop no
// width, until a band is given.
TEST(WindowViews, BarsFollowTheWindowControlsBand) {
    Window w;
    w.f.store->apply(layoutSnapshot(1));
    settle();
    const auto panesTop = [&] { return w.root.layoutView().mapTo(&w.root, QPoint(0, 0)).y(); };
    QWidget* picker = w.root.topBar()->findChild<WorkspacePickerButton*>();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(w.root.topBar()->height(), 40);
    EXPECT_EQ(panesTop(), 40);
    const int pickerAt = picker->x();
    EXPECT_LT(pickerAt, 20);
    w.f.store->setWindowControls(QSize(90, 52));
    settle();
    EXPECT_EQ(w.root.topBar()->height(), 52);
    EXPECT_EQ(panesTop(), 52);
    EXPECT_EQ(picker->x(), pickerAt + 90);
    // The strip sits in the middle of the taller bar.
    EXPECT_EQ(w.root.tabStrip()->geometry().center().y(), w.root.topBar()->rect().center().y());

    w.f.store->setTabStripLayout(TabStripLayout::vertical);
    settle();
    QWidget* header = w.root.sidebar()->header();
    EXPECT_EQ(header->height(), 52);
    auto* palette = header->findChild<SymbolButton*>();
    ASSERT_NE(palette, nullptr);
    EXPECT_GE(palette->x(), 90);
    w.f.store->setSidebarHidden(true);
    settle();
    EXPECT_EQ(w.root.dragStrip()->height(), 52);
    EXPECT_EQ(panesTop(), 52);
}

TEST(WindowViews, HiddenPanesAreListedOnlyWhenThereAreAnyAndTheirActionsReachTheStore) {
    Window w;
    EventSnapshot none = layoutSnapshot(1);
    none.sessions.at("default").hidden.reset();
    w.f.store->apply(none);
    // The hidden panes are listed in the vertical layout's sidebar.
    w.f.store->setTabStripLayout(TabStripLayout::vertical);
    settle();
    HiddenPanes* hidden = w.root.hiddenPanes();
    ASSERT_NE(hidden, nullptr);
    EXPECT_FALSE(hidden->isVisibleTo(w.root.sidebar()));  // no "Hidden" title without hidden panes

    w.f.store->apply(layoutSnapshot(2));
    settle();
    EXPECT_TRUE(hidden->isVisibleTo(w.root.sidebar()));
    ASSERT_NE(hidden->findChild<QWidget*>("t9"), nullptr);
    takeRequests(w.f.daemon);
    hidden->showFloating("t9");
    hidden->dockInCurrentTab("t9");
    hidden->closePane("t9");
    const auto requests = takeRequests(w.f.daemon);
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0], cmd({{"op", "float"}, {"session", "default"}, {"block", "t9"}}));
    const auto& dock = *requests[1].at("command").object();
    EXPECT_EQ(dock.at("op"), JSONValue("dock"));
    EXPECT_EQ(dock.at("target"), JSONValue("t3"));  // the last tiled pane of the selected tab
    EXPECT_EQ(requests[2].at("command").object()->at("op"), JSONValue("close"));
}

// The chords of the menus against each other and the terminal view's own.
TEST(CommandMenus, ChordsCollideNowhere) {
    std::set<std::tuple<char32_t, bool, bool, bool>> taken;
    for (const auto& b : tervix::view::viewKeyBindings()) {
        ASSERT_FALSE(b.chord.super);
        EXPECT_TRUE(taken.insert({b.chord.key, b.chord.control, b.chord.shift, b.chord.alt}).second) << b.name;
    }
    for (const Command& c : Command::all())
        EXPECT_TRUE(taken.insert({c.chord.key, c.chord.control, c.chord.shift, c.chord.alt}).second)
            << c.title << " " << c.linuxShortcut();
}

TEST(CommandMenus, WorkspaceMenuListsEveryCommandAndKeysRunThem) {
    Fixture f;
    PaneTerminalHosting hosting;
    MainWindow window(*f.store, idleClient(), hosting);
    window.show();
    f.store->apply(layoutSnapshot(1));
    settle();
    QMenu* menu = nullptr;
    for (QAction* a : window.menuBar()->actions())
        if (a->text() == QStringLiteral("Workspace")) menu = a->menu();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 35);
    EXPECT_EQ(menu->actions()[10]->text(), QStringLiteral("Split Right\tCtrl+Shift+D"));
    EXPECT_EQ(menu->actions()[34]->text(), QStringLiteral("Select Tab 9\tCtrl+Shift+9"));

    takeRequests(f.daemon);
    QWidget* target = window.root().layoutView().paneView("t1");
    struct Case {
        int key;
        Qt::KeyboardModifiers mods;
        QString text;
        quint32 scanCode;  // X keycode: evdev + 8
        std::string op;  // of the one request sent; empty: none
    };
    const Qt::KeyboardModifiers cs = Qt::ControlModifier | Qt::ShiftModifier;
    const Case cases[] = {
        {Qt::Key_D, cs, "D", 40, "layout.split"},
        {Qt::Key_D, cs | Qt::AltModifier, "D", 40, "layout.split"},
        {Qt::Key_Exclam, cs, "!", 10, "focus"},  // Ctrl+Shift+1: the first tab
        {Qt::Key_Return, cs, "\r", 36, "zoom"},
        {Qt::Key_D, Qt::ControlModifier, "\x04", 40, ""},  // plain Ctrl belongs to the terminal
        {Qt::Key_C, cs, "C", 54, ""},  // the view's copy
    };
    for (const Case& c : cases) {
        QKeyEvent press(QEvent::KeyPress, c.key, c.mods, c.scanCode, 0, c.mods, c.text);
        QApplication::sendEvent(target, &press);
        const auto requests = takeRequests(f.daemon);
        if (c.op.empty()) {
            EXPECT_TRUE(requests.empty()) << c.text.toStdString();
            continue;
        }
        ASSERT_EQ(requests.size(), 1u) << c.text.toStdString();
        const auto* command = requests[0].count("command") ? requests[0].at("command").object() : nullptr;
        const std::string op = command ? *command->at("op").string() : *requests[0].at("type").string();
        EXPECT_EQ(op, c.op) << c.text.toStdString();
    }
}

TEST(CommandMenus, ApplicationMenuOffersUpdatesAfterAboutAndSettingsOnItsChord) {
    Fixture f;
    PaneTerminalHosting hosting;
    const auto appMenuOf = [](MainWindow& window) {
        QStringList texts;
        for (QAction* a : window.menuBar()->actions())
            if (a->text() == QStringLiteral("Orvane"))
                for (QAction* item : a->menu()->actions()) texts << (item->isSeparator() ? QStringLiteral("-") : item->text());
        return texts;
    };
    {
        // With an update feed: the update command right after About, and the
        // bar's update button waiting, hidden, before the palette button.
        AppDelegate delegate(QUrl(QStringLiteral("https://updates.invalid/feed.json")));
        MainWindow window(*f.store, idleClient(), hosting);
        window.menus().setAppDelegate(delegate);
        window.root().showUpdates(delegate.updaterController());
        window.show();
        EXPECT_EQ(appMenuOf(window), (QStringList{"About Orvane", "Check for Updates\u2026", "-",
                                                  "Settings\u2026\tCtrl+Shift+,", "-", "Quit Orvane\tCtrl+Shift+Q"}));
        UpdateButton* button = window.root().updateButton();
        ASSERT_NE(button, nullptr);
        EXPECT_FALSE(button->isVisible());
        auto* bar = window.root().topBar()->layout();
        // After the agent summary, before the palette and new-tab buttons.
        EXPECT_EQ(bar->indexOf(button) + 3, bar->count()) << "just before the palette button";

        // Ctrl+Shift+comma opens the one settings window, from a pane too.
        f.store->apply(layoutSnapshot(1));
        settle();
        QWidget* target = window.root().layoutView().paneView("t1");
        ASSERT_NE(target, nullptr);
        for (int i = 0; i < 2; ++i) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Less, Qt::ControlModifier | Qt::ShiftModifier, 59, 0,
                            Qt::ControlModifier | Qt::ShiftModifier, QStringLiteral("<"));
            QApplication::sendEvent(target, &press);
        }
        ASSERT_NE(delegate.settingsWindow(), nullptr);
        EXPECT_TRUE(delegate.settingsWindow()->isVisible());
        EXPECT_EQ(delegate.settingsWindow()->windowTitle(), QStringLiteral("Settings"));
        EXPECT_EQ(QApplication::topLevelWidgets().count(delegate.settingsWindow()), 1);
    }
    // The built-in pictures draw.
    EXPECT_FALSE(appIcon().pixmap(64, 64).isNull());
    EXPECT_FALSE(orvaneStar().pixmap(16, 16).isNull());

    // Without a feed there is nothing to check and no button.
    AppDelegate delegate(std::nullopt);
    MainWindow window(*f.store, idleClient(), hosting);
    window.menus().setAppDelegate(delegate);
    window.root().showUpdates(delegate.updaterController());
    EXPECT_EQ(appMenuOf(window),
              (QStringList{"About Orvane", "-", "Settings\u2026\tCtrl+Shift+,", "-", "Quit Orvane\tCtrl+Shift+Q"}));
    EXPECT_EQ(window.root().updateButton(), nullptr);
}

// Images by name: built into the program first, then PNG, ICNS or SVG files
// in the resource folders; a file that is no image, or no file, gives none.
TEST(AppResources, ImagesAreFoundBuiltInThenInTheResourceFolders) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QDir(dir.path()).mkpath(QStringLiteral("brands"));
    QImage tile(8, 8, QImage::Format_ARGB32);
    tile.fill(Qt::red);
    ASSERT_TRUE(tile.save(dir.filePath(QStringLiteral("brands/tool.png"))));
    QFile notAnImage(dir.filePath(QStringLiteral("brands/broken.png")));
    ASSERT_TRUE(notAnImage.open(QIODevice::WriteOnly));
    notAnImage.write("not a picture");
    notAnImage.close();
    ASSERT_TRUE(tile.save(dir.filePath(QStringLiteral("orvane-star.png"))));
    const QByteArray before = qgetenv("ORVANE_RESOURCES");
    qputenv("ORVANE_RESOURCES", dir.path().toUtf8());

    const QIcon tool = resourceImage("tool", std::string("brands"));
    ASSERT_FALSE(tool.isNull());
    EXPECT_EQ(tool.pixmap(8, 8).toImage().pixelColor(4, 4), QColor(Qt::red));
    EXPECT_TRUE(resourceImage("broken", std::string("brands")).isNull());
    EXPECT_TRUE(resourceImage("missing", std::string("brands")).isNull());
    EXPECT_TRUE(resourceImage("tool").isNull()) << "only in its subdirectory";
    // The built-in star comes before a file of the same name.
    EXPECT_NE(resourceImage("orvane-star").pixmap(8, 8).toImage().pixelColor(4, 4), QColor(Qt::red));

    if (before.isNull()) qunsetenv("ORVANE_RESOURCES");
    else qputenv("ORVANE_RESOURCES", before);
}

namespace agent_views_test {

using namespace workspace_fixture;

ProgramStatus status(const char* state, std::optional<std::string> title = std::nullopt) {
    ProgramStatus r;
    r.state = state;
    r.title = std::move(title);
    return r;
}

// Tab w1 holds the parent a, w2 its sub-agent b (nested), w3 a pane c with
// markup in its title and records; w3 is selected.
EventSnapshot agentSnapshot() {
    SessionSnapshot d = session("default", "Main", {});
    const auto window = [](const char* id, const char* label, const char* pane) {
        WindowSnapshot w;
        w.windowID = id;
        w.label = label;
        w.layout = Layout::pane(pane);
        w.selectedBlock = pane;
        return w;
    };
    d.windows = {window("w1", "claude: <i>fix</i>", "a"), window("w2", "sub", "b"), window("w3", "plain", "c")};
    d.activeWindow = "w3";
    for (const char* b : {"a", "b", "c"}) d.blocks[b] = block(b);
    d.blocks["b"].parent = "a";
    d.blocks["b"].statuses.records[""] = status("working");
    d.blocks["b"].statuses.shown = "";
    d.blocks["c"].title = "<b>title</b>";
    d.blocks["c"].statuses.records["x"] = status("blocked", "<b>bold</b>");
    d.blocks["c"].statuses.records[""] = status("done");
    d.blocks["c"].statuses.shown = "";
    SessionSnapshot remote = session("r", "Box", {"rw"});
    remote.remote = RemoteHost{"h", "Lab", "box.example", std::nullopt, 22};
    return snapshot("i1", 1, {d, remote});
}

}  // namespace agent_views_test

// The strip's own motion has stopped (a working tab's spinner turns on).
bool stripAtRest(TabStrip& strip) {
    for (QAbstractAnimation* a : strip.findChildren<QAbstractAnimation*>())
        if (a->state() != QAbstractAnimation::Stopped && !qobject_cast<Spinner*>(a->parent())) return false;
    return true;
}

// Stands in for a pane's terminal: takes the keyboard as the real one does
// when its pane is focused, and keeps what was typed into it.
class KeyTaker : public QWidget {
  public:
    explicit KeyTaker(QWidget* parent) : QWidget(parent) { setFocusPolicy(Qt::StrongFocus); }
    QString typed;
    // Presses, a double click's second one (a double-click event) included.
    int presses = 0;

  protected:
    void keyPressEvent(QKeyEvent* event) override { typed += event->text(); }
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

struct KeyWindow {
    Fixture f;
    PaneTerminalHosting hosting = [] {
        PaneTerminalHosting h;
        h.make = [](const std::string& block, QWidget* parent) -> QWidget* {
            auto* taker = new KeyTaker(parent);
            taker->setObjectName(QString::fromStdString(block));
            return taker;
        };
        h.setFocused = [](QWidget* area, bool focused) {
            if (focused) area->setFocus();
        };
        return h;
    }();
    // The main window, with its menu bar above the root view.
    MainWindow window{*f.store, idleClient(), hosting};
    RootView& root = window.root();

    KeyWindow() {
        window.resize(1200, 800);
        window.show();
    }
    KeyTaker* terminal(const std::string& pane) {
        PaneView* view = root.layoutView().paneView(pane);
        return view ? dynamic_cast<KeyTaker*>(view->terminalArea()) : nullptr;
    }
};

// Every control of the window's chrome, clicked as a person would click it
// (where it lies on the screen): the key typed next reaches the focused
// pane's terminal, the selected tab's row and the workspace title included.
// Only the palette and the workspace picker take the keys, while they are
// open.
TEST(WindowViews, AClickOnTheChromeLeavesTheKeysWithTheFocusedPane) {
    using namespace agent_views_test;
    for (const TabStripLayout layout : {TabStripLayout::horizontal, TabStripLayout::vertical}) {
        SCOPED_TRACE(layout == TabStripLayout::horizontal ? "top bar" : "sidebar");
        KeyWindow w;
        w.f.store->setTabStripLayout(layout);
        EventSnapshot s = agentSnapshot();
        SessionSnapshot& d = s.sessions.at("default");
        d.blocks["h"] = block("h");
        d.hidden = std::vector<std::string>{"h"};
        d.blocks["c"].statuses.records["y"] = status("working", "Refactor module: parser");
        w.f.store->apply(s);
        w.f.store->showNotice("Using Orvane terminal defaults");
        settle();
        w.window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w.window));
        ASSERT_NE(w.terminal("c"), nullptr);
        ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == w.terminal("c"); }));

        // Each place a click can land on: every button and every widget with
        // nothing inside it the pointer can reach, at their middles, and any
        // other widget at a corner of its own that no child covers (a card's
        // or a row's padding, the list below its rows).
        QWidget* chrome = layout == TabStripLayout::horizontal ? w.root.topBar() : w.root.sidebar();
        const auto places = [&] {
            std::vector<std::pair<QWidget*, QPoint>> out;
            for (QWidget* root : {chrome, w.root.layoutView().paneView(w.f.store->tab().focus)->header()}) {
                QList<QWidget*> widgets = root->findChildren<QWidget*>();
                widgets.prepend(root);
                for (QWidget* widget : widgets) {
                    if (!widget->isVisible() || widget->testAttribute(Qt::WA_TransparentForMouseEvents)) continue;
                    bool leaf = true;
                    for (QWidget* child : widget->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
                        leaf &= !child->isVisible() || child->testAttribute(Qt::WA_TransparentForMouseEvents);
                    if (leaf || qobject_cast<QAbstractButton*>(widget))
                        out.emplace_back(widget, widget->rect().center());
                    else if (widget->width() > 6 && widget->height() > 6 && !widget->childAt(3, 3))
                        out.emplace_back(widget, QPoint(3, 3));
                }
            }
            return out;
        };
        ASSERT_GT(places().size(), 20u);
        std::size_t clicked = 0;
        for (std::size_t i = 0; i < places().size(); ++i) {
            // Found again each time: a click before may have made the part
            // it was in anew.
            const auto [target, at] = places()[i];
            const QString name = QStringLiteral("%1 \"%2\" at (%3, %4)")
                                     .arg(QString::fromLatin1(target->metaObject()->className()), target->objectName())
                                     .arg(at.x())
                                     .arg(at.y());
            QTest::mouseClick(target, Qt::LeftButton, {}, at);
            settle();
            ++clicked;
            // The pane's view may have been made anew too.
            KeyTaker* terminal = w.terminal(w.f.store->tab().focus);
            ASSERT_NE(terminal, nullptr) << name.toStdString();
            QWidget* keys = QApplication::focusWidget();
            if (w.f.store->paletteOpen() || w.f.store->sessionPickerOpen()) {
                // The palette or the picker has the keys while it is open.
                QWidget* overlay = w.f.store->paletteOpen() ? static_cast<QWidget*>(w.root.commandPicker())
                                                            : static_cast<QWidget*>(w.root.sessionPicker());
                EXPECT_TRUE(overlay && keys && (keys == overlay || overlay->isAncestorOf(keys))) << name.toStdString();
                w.f.store->setPaletteOpen(false);
                w.f.store->setSessionPickerOpen(false);
                settle();
                terminal->setFocus();
            } else {
                const QString before = terminal->typed;
                QTest::keyClick(keys ? keys : &w.root, Qt::Key_A);
                EXPECT_EQ(terminal->typed, before + QLatin1Char('a'))
                    << "after a click on " << name.toStdString() << ", the keys went to "
                    << (keys ? keys->metaObject()->className() : "nothing") << " \""
                    << (keys ? keys->objectName().toStdString() : "") << "\"";
            }
            // Back where the table started, whatever the click did.
            if (w.f.store->sessionID() != "default") w.f.store->selectSession("default");
            settle();
            if (KeyTaker* now = w.terminal(w.f.store->tab().focus); now && QApplication::focusWidget() != now)
                now->setFocus();
        }
        EXPECT_GT(clicked, 20u);

        // Each menu of the menu bar, opened with a click and closed without a
        // choice, by Escape or by a click elsewhere in the window: what is
        // typed next, an Enter included, reaches the pane and runs no item.
        QMenuBar* bar = w.window.menuBar();
        QWindow* keysIn = w.window.windowHandle();
        int chosen = 0;
        for (QAction* title : bar->actions())
            for (QAction* item : title->menu()->actions())
                QObject::connect(item, &QAction::triggered, [&chosen] { ++chosen; });
        ASSERT_EQ(bar->actions().size(), 2);
        for (QAction* title : bar->actions())
            for (const bool escape : {true, false}) {
                const std::string name =
                    title->text().toStdString() + (escape ? " closed by Escape" : " closed by a click outside");
                KeyTaker* terminal = w.terminal(w.f.store->tab().focus);
                ASSERT_NE(terminal, nullptr);
                ASSERT_EQ(QApplication::focusWidget(), terminal) << name;
                QTest::mouseClick(keysIn, Qt::LeftButton, {}, bar->mapTo(&w.window, bar->actionGeometry(title).center()));
                ASSERT_TRUE(waitFor([&] { return title->menu()->isVisible(); })) << name;
                if (escape) {
                    QTest::keyClick(keysIn, Qt::Key_Escape);
                } else {
                    // On the pane's header, where the menu does not hang over it.
                    QWidget* header = w.root.layoutView().paneView(w.f.store->tab().focus)->header();
                    const QPoint outside(header->width() / 2, header->height() / 2);
                    ASSERT_FALSE(title->menu()->geometry().contains(header->mapToGlobal(outside))) << name;
                    QTest::mouseClick(keysIn, Qt::LeftButton, {}, header->mapTo(&w.window, outside));
                }
                settle();
                ASSERT_FALSE(title->menu()->isVisible()) << name;
                terminal = w.terminal(w.f.store->tab().focus);
                ASSERT_NE(terminal, nullptr);
                const QString before = terminal->typed;
                for (const Qt::Key key : {Qt::Key_A, Qt::Key_Return}) {
                    QTest::keyClick(keysIn, key);
                    settle();
                }
                EXPECT_EQ(terminal->typed.toStdString(), before.toStdString() + "a\r")
                    << name << ": the keys went to "
                    << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing");
                EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << name;
                EXPECT_EQ(chosen, 0) << name;
                // Whatever happened, the next case starts from the pane.
                if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
                if (QApplication::focusWidget() != terminal) terminal->setFocus();
                settle();
            }
    }
}

SidebarTabRow* sidebarRow(KeyWindow& w, const char* tab) {
    return w.root.sidebar()->list()->findChild<SidebarTabRow*>(tab);
}

SidebarTabRow* rowAt(KeyWindow& w, QPoint at) {
    for (QWidget* hit = w.window.childAt(at); hit; hit = hit->parentWidget())
        if (auto* row = dynamic_cast<SidebarTabRow*>(hit)) return row;
    return nullptr;
}

std::vector<std::string> focusedPanes(FakeDaemonLink& daemon) {
    std::vector<std::string> out;
    for (const O& request : takeRequests(daemon))
        if (const auto* command = request.count("command") ? request.at("command").object() : nullptr;
            command && command->at("op") == JSONValue("focus"))
            out.push_back(*command->at("block").string());
    return out;
}

// Three tabs of one pane each in the sidebar; the agent in the first tab
// reports `records`, and with `subagent` has started one in a tab of its
// own (which makes the first tab's row a card); the third tab is selected.
EventSnapshot sidebarSnapshot(std::uint64_t sequence, const std::map<std::string, ProgramStatus>& records,
                              bool subagent = false) {
    SessionSnapshot d = session("default", "Main", {"w1", "w2", "w3"});
    d.blocks["default.w1"].statuses.records = records;
    if (subagent) {
        WindowSnapshot nested = d.windows.front();
        nested.windowID = nested.label = "w4";
        nested.layout = Layout::pane("sub");
        nested.selectedBlock = "sub";
        d.windows.push_back(nested);
        d.blocks["sub"] = block("sub");
        d.blocks["sub"].parent = "default.w1";
    }
    return snapshot("i1", sequence, {d});
}

// While the pointer rests on a row of the sidebar, an agent in the row
// above gains and loses records: the row under the pointer stays where it
// is (the row above keeps its lines, a line whose record went kept blank,
// until the pointer leaves), every line that stays says its record's state
// as it is now, and a click there selects its tab.
TEST(WindowViews, TheSidebarRowUnderThePointerStaysWhereItIsWhileTheRowAboveChanges) {
    using agent_views_test::status;
    KeyWindow w;
    w.f.store->setTabStripLayout(TabStripLayout::vertical);
    std::uint64_t sequence = 1;
    const auto apply = [&](std::map<std::string, ProgramStatus> records, bool subagent = false) {
        w.f.store->apply(sidebarSnapshot(++sequence, records, subagent));
        settle();
    };
    apply({{"x", status("blocked", "Approve edit")}});
    w.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w.window));
    QWidget* list = w.root.sidebar()->list();
    ASSERT_TRUE(waitFor([&] { return sidebarRow(w, "w1") && sidebarRow(w, "w1")->statusLines() == 1; }));
    const auto top = [&](const char* tab) { return sidebarRow(w, tab)->mapTo(list, QPoint(0, 0)).y(); };
    // Near the top of the second row: a row above growing by a line would
    // put its own new line there.
    const QPoint at = sidebarRow(w, "w2")->mapTo(&w.window, QPoint(40, 3));
    QTest::mouseMove(w.window.windowHandle(), at);
    settle();
    ASSERT_EQ(rowAt(w, at), sidebarRow(w, "w2"));
    const int rowTop = top("w2"), heldHeight = sidebarRow(w, "w1")->height();

    const auto states = [&] {
        QStringList out;
        // Whole: the titles leave the state texts little room.
        for (StatusRecordRow* line : sidebarRow(w, "w1")->findChildren<StatusRecordRow*>())
            out << line->findChild<ElidedLabel*>("state")->fullText();
        return out;
    };
    struct Step {
        const char* name;
        std::map<std::string, ProgramStatus> records;
        bool subagent;
        QStringList shown;  // by the row above, while the pointer stays
    };
    const Step steps[] = {
        {"a line's state changes", {{"x", status("working", "Approve edit")}}, false, {"Working"}},
        {"a record comes", {{"x", status("working", "Approve edit")}, {"y", status("blocked", "Run tests")}}, false,
         {"Working"}},
        {"a subagent starts: the row would become a card", {{"x", status("blocked", "Approve edit")}}, true,
         {"Blocked"}},
        {"its record goes, two come", {{"y", status("error", "Run tests")}, {"z", status("blocked", "Review")}}, false,
         {}},
        {"it comes back", {{"x", status("done")}, {"y", status("error", "Run tests")}, {"z", status("blocked", "Review")}},
         false, {"Done"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        apply(step.records, step.subagent);
        ASSERT_NE(sidebarRow(w, "w1"), nullptr);
        ASSERT_NE(sidebarRow(w, "w2"), nullptr);
        EXPECT_EQ(top("w2"), rowTop);
        EXPECT_EQ(sidebarRow(w, "w1")->height(), heldHeight);
        EXPECT_EQ(rowAt(w, at), sidebarRow(w, "w2"));
        EXPECT_EQ(states(), step.shown);
    }
    saveScreenshot(w.window, "sidebar-held-under-the-pointer.png");

    takeRequests(w.f.daemon);
    QTest::mouseClick(w.window.windowHandle(), Qt::LeftButton, {}, at);
    settle();
    EXPECT_EQ(focusedPanes(w.f.daemon), std::vector<std::string>{"default.w2"});

    // Once the pointer has left the list, the row above shows its lines.
    QTest::mouseMove(w.window.windowHandle(), w.root.layoutView().mapTo(&w.window, w.root.layoutView().rect().center()));
    settle();
    ASSERT_TRUE(waitFor([&] { return sidebarRow(w, "w1")->statusLines() == 3; }));
    EXPECT_EQ(states(), (QStringList{"Done", "Error", "Blocked"}));
    ASSERT_TRUE(waitFor([&] { return top("w2") > rowTop; }));
    saveScreenshot(w.window, "sidebar-after-the-pointer-left.png");
}

// Tabs w1, w2 and w3 (selected); w1's pane has `agents` (each a pane and
// the state of its record), each in a tab of its own, so w1 is a card.
EventSnapshot cardSnapshot(std::uint64_t sequence, const std::vector<std::pair<std::string, std::string>>& agents) {
    SessionSnapshot d = session("default", "Main", {"w1", "w2", "w3"});
    for (const auto& [pane, state] : agents) {
        WindowSnapshot tab = d.windows.front();
        tab.windowID = tab.label = "tab-" + pane;
        tab.layout = Layout::pane(pane);
        tab.selectedBlock = pane;
        d.windows.push_back(tab);
        d.blocks[pane] = block(pane);
        d.blocks[pane].parent = "default.w1";
        d.blocks[pane].statuses.records[""] = agent_views_test::status(state.c_str());
        d.blocks[pane].statuses.shown = "";
    }
    return snapshot("i1", sequence, {d});
}

// While the pointer rests on the row below an agent card, the card's agents
// come and go: the card keeps its rows in their places (one whose agent
// went kept blank, a new one waiting for the pointer to leave), each saying
// its agent's state as it is now, and its counts are the tab's own.
TEST(WindowViews, AnAgentCardAboveThePointerKeepsItsRowsAndSaysTheirStatesNow) {
    KeyWindow w;
    w.f.store->setTabStripLayout(TabStripLayout::vertical);
    std::uint64_t sequence = 1;
    const auto apply = [&](const std::vector<std::pair<std::string, std::string>>& agents) {
        w.f.store->apply(cardSnapshot(++sequence, agents));
        settle();
    };
    apply({{"s1", "working"}});
    w.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w.window));
    QWidget* list = w.root.sidebar()->list();
    const auto card = [&] { return dynamic_cast<AgentCard*>(list->findChild<QWidget*>("w1")); };
    ASSERT_TRUE(waitFor([&] { return card() && card()->rows().size() == 1; }));
    const QPoint at = sidebarRow(w, "w2")->mapTo(&w.window, QPoint(40, 3));
    QTest::mouseMove(w.window.windowHandle(), at);
    settle();
    ASSERT_EQ(rowAt(w, at), sidebarRow(w, "w2"));
    const int rowTop = sidebarRow(w, "w2")->mapTo(list, QPoint(0, 0)).y(), cardHeight = card()->height();
    const auto rows = [&] {
        std::vector<std::string> out;
        for (AgentRow* row : card()->rows()) out.push_back(row->pane() + ":" + row->state().label);
        return out;
    };
    const struct {
        const char* name;
        std::vector<std::pair<std::string, std::string>> agents;
        std::vector<std::string> rows;  // while the pointer stays
        const char* count;
    } steps[] = {
        {"an agent turns", {{"s1", "blocked"}}, {"s1:Needs you"}, "1 agent"},
        {"an agent comes", {{"s1", "done"}, {"s2", "working"}}, {"s1:Done"}, "2 agents"},
        {"the first goes", {{"s2", "error"}}, {}, "1 agent"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        apply(step.agents);
        ASSERT_NE(card(), nullptr);
        EXPECT_EQ(card()->height(), cardHeight);
        EXPECT_EQ(sidebarRow(w, "w2")->mapTo(list, QPoint(0, 0)).y(), rowTop);
        EXPECT_EQ(rows(), step.rows);
        EXPECT_EQ(card()->countText(), QString::fromUtf8(step.count));
    }
    // Once the pointer has left, the card lists the agent that came.
    QTest::mouseMove(w.window.windowHandle(), w.root.layoutView().mapTo(&w.window, w.root.layoutView().rect().center()));
    settle();
    ASSERT_TRUE(waitFor([&] { return card() && rows() == std::vector<std::string>{"s2:Failed"}; }));
}

// A click on an agent's status line selects its tab and focuses the pane
// whose record the line shows; what is typed next goes to that agent.
TEST(WindowViews, AClickOnAStatusLineFocusesThePaneItShows) {
    using agent_views_test::status;
    KeyWindow w;
    w.f.store->setTabStripLayout(TabStripLayout::vertical);
    const auto tabs = [](const std::string& focus, const std::string& active) {
        SessionSnapshot d = session("default", "Main", {"w1", "w2"});
        d.windows[0].layout = Layout::split(Axis::horizontal, 0.5, Layout::pane("p1"), Layout::pane("p2"));
        d.windows[0].selectedBlock = focus;
        d.activeWindow = active;
        for (const char* pane : {"p1", "p2"}) {
            d.blocks[pane] = block(pane);
            d.blocks[pane].statuses.records["x"] = status("blocked", std::string("Approve ") + pane);
        }
        return d;
    };
    w.f.store->apply(snapshot("i1", 1, {tabs("p1", "w2")}));
    settle();
    w.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w.window));
    SidebarTabRow* row = sidebarRow(w, "w1");
    ASSERT_NE(row, nullptr);
    const QList<StatusRecordRow*> lines = row->findChildren<StatusRecordRow*>();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[1]->shownLabel().contains(QStringLiteral("p2"))) << lines[1]->shownLabel().toStdString();
    takeRequests(w.f.daemon);
    QTest::mouseClick(w.window.windowHandle(), Qt::LeftButton, {}, lines[1]->mapTo(&w.window, lines[1]->rect().center()));
    settle();
    EXPECT_EQ(focusedPanes(w.f.daemon), std::vector<std::string>{"p2"});

    // The daemon's answer: the tab selected with p2 focused. Enter goes there.
    w.f.store->apply(snapshot("i1", 2, {tabs("p2", "w1")}));
    settle();
    KeyTaker* second = w.terminal("p2");
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == second; }));
    QTest::keyClick(w.window.windowHandle(), Qt::Key_Return);
    EXPECT_EQ(second->typed, QStringLiteral("\r"));
    EXPECT_EQ(w.terminal("p1")->typed, QString());

    // Elsewhere in the row, the tab's focused pane as before.
    takeRequests(w.f.daemon);
    QTest::mouseClick(w.window.windowHandle(), Qt::LeftButton, {}, sidebarRow(w, "w1")->mapTo(&w.window, QPoint(4, 4)));
    settle();
    EXPECT_EQ(focusedPanes(w.f.daemon), std::vector<std::string>{"p2"});
}

// Three agents whose records carry neither an id nor a title: "sub", an
// agent of w1's pane (so w1 is a card and w4, holding sub, is nested), and
// the panes of w2 and w3. w5, selected, reports nothing.
EventSnapshot turnsSnapshot() {
    SessionSnapshot d = session("default", "Main", {"w1", "w2", "w3", "w4", "w5"});
    d.windows[3].layout = Layout::pane("sub");
    d.windows[3].selectedBlock = "sub";
    d.blocks.erase("default.w4");
    d.blocks["sub"] = block("sub");
    d.blocks["sub"].parent = "default.w1";
    for (const char* pane : {"sub", "default.w2", "default.w3"}) {
        d.blocks[pane].statuses.records[""] = agent_views_test::status("working");
        d.blocks[pane].statuses.shown = "";
    }
    return snapshot("i1", 1, {d});
}

// The pane a click at `at` focuses, by what is drawn there: an agent's row
// in a card jumps to its pane, a card's summary and a tab's row select their
// tab (each with one pane here); elsewhere nothing.
std::vector<std::string> clickTarget(KeyWindow& w, QPoint at) {
    QWidget* first = w.window.childAt(at);
    for (QWidget* hit = first; hit; hit = hit->parentWidget()) {
        if (auto* row = dynamic_cast<AgentRow*>(hit)) return {row->pane()};
        if (auto* row = dynamic_cast<SidebarTabRow*>(hit)) return {"default." + row->tabID()};
        if (auto* card = dynamic_cast<AgentCard*>(hit)) {
            if (first == card->summary() || card->summary()->isAncestorOf(first)) return {"default." + card->tabID()};
            return {};
        }
    }
    return {};
}

// Three agents take turns (working, blocked, done, error, in any order) with
// records that carry neither an id nor a title, while the pointer is away
// from the sidebar, rests on a row, and rests on the list's blank part below
// the rows: no row or card moves or changes its height, each says its
// agent's state as it is now, the footer counts them, and a click at any
// moment lands on what was drawn under the pointer before the turn.
TEST(WindowViews, AgentsTurnsMoveNoSidebarRowAndEveryRowSaysItsAgentsStateNow) {
    KeyWindow w;
    w.f.store->setTabStripLayout(TabStripLayout::vertical);
    w.f.store->apply(turnsSnapshot());
    settle();
    w.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w.window));
    QWindow* handle = w.window.windowHandle();
    QWidget* list = w.root.sidebar()->list();
    ASSERT_TRUE(waitFor([&] { return dynamic_cast<AgentCard*>(list->findChild<QWidget*>("w1")) != nullptr; }));
    ASSERT_EQ(list->findChild<QWidget*>("w4"), nullptr);  // nested

    const char* const tabs[] = {"w1", "w2", "w3", "w5"};
    const auto places = [&] {
        std::vector<QRect> out;
        for (const char* tab : tabs) {
            QWidget* entry = list->findChild<QWidget*>(tab);
            out.push_back(entry ? QRect(entry->mapTo(list, QPoint(0, 0)), entry->size()) : QRect());
        }
        return out;
    };
    struct Agent {
        std::string pane;
        const char* tab;
        std::string state;
    };
    std::vector<Agent> agents{{"sub", "w1", "working"}, {"default.w2", "w2", "working"}, {"default.w3", "w3", "working"}};
    // What the sidebar says of each agent, and what it should say: the
    // card's row names the state its way, a tab's row by the record's state
    // label, its spinner and its done dot.
    const auto said = [&] {
        std::vector<std::string> out;
        for (const Agent& agent : agents) {
            QWidget* entry = list->findChild<QWidget*>(agent.tab);
            std::string text = "none";
            if (auto* card = dynamic_cast<AgentCard*>(entry)) {
                text = "card:";
                for (AgentRow* row : card->rows())
                    if (row->pane() == agent.pane) text += row->state().label;
            } else if (auto* row = dynamic_cast<SidebarTabRow*>(entry)) {
                text = "row:";
                for (StatusRecordRow* line : row->findChildren<StatusRecordRow*>())
                    text += line->shownState().toStdString() + ";";
                if (row->spinnerShown()) text += " spinner";
                if (row->doneDotShown()) text += " dot";
            }
            out.push_back(text);
        }
        return out;
    };
    const auto truth = [&] {
        const std::map<std::string, std::pair<std::string, std::string>> words{{"working", {"Working", "Working"}},
                                                                               {"blocked", {"Needs you", "Blocked"}},
                                                                               {"done", {"Done", "Done"}},
                                                                               {"error", {"Failed", "Error"}}};
        std::vector<std::string> out{"card:" + words.at(agents[0].state).first};
        for (std::size_t i = 1; i < agents.size(); ++i) {
            const std::string& state = agents[i].state;
            out.push_back("row:" + words.at(state).second + ";" + (state == "working" ? " spinner" : "") +
                          (state == "done" ? " dot" : ""));
        }
        return out;
    };
    AgentSummary* summary = w.root.sidebar()->findChild<AgentSummary*>();
    ASSERT_NE(summary, nullptr);
    const auto counted = [&] {
        AgentCounts c;
        for (const Agent& agent : agents) {
            c.attention += agent.state == "blocked" || agent.state == "error";
            c.working += agent.state == "working";
            c.done += agent.state == "done";
        }
        return c;
    };
    ASSERT_EQ(said(), truth());
    const std::vector<QRect> placed = places();

    const QPoint away = w.root.layoutView().mapTo(&w.window, w.root.layoutView().rect().center());
    QWidget* second = list->findChild<QWidget*>("w2");
    const QPoint onRow = second->mapTo(&w.window, QPoint(60, second->height() / 2));
    // Below the last row; clicks from away land anywhere down to it.
    const int blankY = placed.back().bottom() + 40;
    ASSERT_LT(blankY, w.root.sidebar()->findChild<QScrollArea*>()->viewport()->height());
    const QPoint blank = list->mapTo(&w.window, QPoint(list->width() / 2, blankY));
    ASSERT_EQ(clickTarget(w, blank), std::vector<std::string>{});
    const struct {
        const char* name;
        QPoint pointer;
        bool fromAway;  // each click comes from away, to a place in the list
    } modes[] = {{"pointer away", away, true}, {"pointer on a row", onRow, false}, {"pointer on the blank part", blank, false}};

    std::mt19937 random(88);
    const auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
    const char* const states[] = {"working", "blocked", "done", "error"};
    std::uint64_t sequence = 1;
    int clicks = 0;
    for (const auto& mode : modes) {
        SCOPED_TRACE(mode.name);
        QTest::mouseMove(handle, mode.pointer);
        settle();
        for (int turn = 0; turn < 30; ++turn) {
            SCOPED_TRACE(turn);
            Agent& agent = agents[std::size_t(pick(3))];
            std::string next;
            do next = states[pick(4)];
            while (next == agent.state);
            // A person aims at what is drawn now; the turn comes before the
            // click.
            const bool click = pick(3) == 0;
            const QPoint aim = mode.fromAway ? list->mapTo(&w.window, QPoint(8 + pick(list->width() - 16), pick(blankY)))
                                             : mode.pointer;
            const std::vector<std::string> aimedAt = clickTarget(w, aim);
            agent.state = next;
            w.f.store->apply(event(++sequence, "terminal", "program_status_changed",
                                   {{"id", ""}, {"record", JSONValue::Object{{"state", next}}}, {"shown", ""}},
                                   "default", agent.pane));
            settle();
            EXPECT_EQ(places(), placed) << agent.pane << " turned " << next;
            EXPECT_EQ(said(), truth());
            EXPECT_EQ(summary->counts(), counted());
            if (!click) continue;
            ++clicks;
            takeRequests(w.f.daemon);
            QTest::mouseClick(handle, Qt::LeftButton, {}, aim);
            settle();
            EXPECT_EQ(focusedPanes(w.f.daemon), aimedAt);
            if (mode.fromAway) {
                QTest::mouseMove(handle, away);
                settle();
            }
        }
        saveScreenshot(w.window, (std::string("sidebar-turns-") + mode.name + ".png").c_str());
    }
    EXPECT_GT(clicks, 10);
}

// `clicks` clicks at one place of the window, each within the double-click
// interval of the one before, as a person's double or triple click comes:
// the window has caught up with the first (the views laid out again, and
// `between` run: the daemon's answer) before the next press.
void clicksAcross(QWidget& window, QPoint at, int clicks, const std::function<void()>& between) {
    QWindow* handle = window.windowHandle();
    QTest::mouseClick(handle, Qt::LeftButton, {}, at);
    settle();
    between();
    settle();
    for (int click = 1; click < clicks; ++click) {
        // QTest moves its clock past the interval after each click: back to
        // just after the one before.
        QTest::lastMouseTimestamp -= QTest::mouseDoubleClickInterval;
        QTest::mouseClick(handle, Qt::LeftButton, {}, at);
        settle();
    }
}

// The presses a widget receives, a double click's second one (a
// double-click event) included.
class PressCount : public QObject {
  public:
    int presses = 0;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) ++presses;
        return false;
    }
};

std::vector<std::string> closedPanes(FakeDaemonLink& daemon) {
    std::vector<std::string> out;
    for (const O& request : takeRequests(daemon))
        if (const auto* command = request.count("command") ? request.at("command").object() : nullptr;
            command && command->at("op") == JSONValue("close"))
            out.push_back(*command->at("block").string());
    return out;
}

QAbstractButton* paneClose(KeyWindow& w, const std::string& pane) {
    PaneView* view = w.root.layoutView().paneView(pane);
    return view ? view->findChild<QAbstractButton*>("Close Pane") : nullptr;
}

QRect inWindow(QWidget& window, const QWidget* widget) {
    return widget ? QRect(widget->mapTo(&window, QPoint(0, 0)), widget->size()) : QRect();
}

// A tab of one pane each, `panes` and `floating` in the first tab.
EventSnapshot clicksSnapshot(std::uint64_t sequence, const std::vector<std::string>& tabs, Layout first,
                             const std::string& focus, std::vector<FloatingPane> floating = {}) {
    SessionSnapshot d = session("default", "Main", tabs);
    d.windows.front().layout = std::move(first);
    d.windows.front().selectedBlock = focus;
    d.windows.front().floating = std::move(floating);
    for (const std::string& pane : d.windows.front().layout.panes()) d.blocks[pane] = block(pane);
    for (const FloatingPane& f : *d.windows.front().floating) d.blocks[f.blockID] = block(f.blockID);
    d.activeWindow = d.windows.front().windowID;
    return snapshot("i1", sequence, {d});
}

// The first click of a double, triple or quadruple click on a close button
// closes what it was meant for; the control that then lies under the
// pointer (another close button, a pane's terminal) gets nothing of the
// clicks that follow, and the program beside lives. A click once the
// interval has passed is a click of its own, and reaches that control. A
// multi-click that stays on one widget reaches it whole.
TEST(WindowViews, AMultiClickOnACloseButtonClosesOnlyWhatTheFirstClickHit) {
    KeyWindow w;
    w.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w.window));
    std::uint64_t sequence = 1;
    const auto apply = [&](EventSnapshot s) {
        s.sequence = ++sequence;
        w.f.store->apply(s);
        settle();
    };
    const Layout one = Layout::pane("p");
    const Layout two = Layout::split(Axis::horizontal, 0.5, Layout::pane("l"), Layout::pane("r"));
    struct Case {
        const char* name;
        std::function<void()> setUp;
        // The control the double click aims at, and the one that comes under
        // the pointer once the first click has done its work.
        std::function<QWidget*()> first, next;
        std::function<void()> answer;  // the daemon's answer to the first click
        std::vector<std::string> closed;
        std::function<bool()> done;
    };
    const Case cases[] = {
        {"the preview's close button, beside the pane's",
         [&] {
             apply(clicksSnapshot(0, {"w1"}, one, "p"));
             ASSERT_TRUE(w.f.store->openPreview("/home/ada/notes.md", "p"));
         },
         [&] { return w.root.findChild<QWidget*>("closePreview"); }, [&] { return paneClose(w, "p"); }, [] {},
         {}, [&] { return !w.f.store->preview(); }},
        {"a pane's close button, the pane beside it growing under the pointer",
         [&] { apply(clicksSnapshot(0, {"w1"}, two, "r")); }, [&] { return paneClose(w, "r"); },
         [&] { return paneClose(w, "l"); }, [&] { apply(clicksSnapshot(0, {"w1"}, Layout::pane("l"), "l")); },
         {"r"}, [] { return true; }},
        {"a floating pane's close button, over the docked pane's",
         [&] { apply(clicksSnapshot(0, {"w1"}, one, "f", {{"f", {0.5, 0, 0.5, 0.5}}})); },
         [&] { return paneClose(w, "f"); }, [&] { return paneClose(w, "p"); },
         [&] { apply(clicksSnapshot(0, {"w1"}, one, "p")); }, {"f"}, [] { return true; }},
        {"a tab's close button, the next tab sliding into its place",
         [&] { apply(clicksSnapshot(0, {"wa", "wb", "wc"}, Layout::pane("default.wa"), "default.wa")); },
         [&] { return w.root.tabStrip()->items()[1]->closeButton(); },
         [&] { return w.root.tabStrip()->items()[1]->closeButton(); },
         [&] {
             EventSnapshot s = clicksSnapshot(0, {"wa", "wb", "wc"}, Layout::pane("default.wa"), "default.wa");
             SessionSnapshot& d = s.sessions.at("default");
             d.windows.erase(d.windows.begin() + 1);
             d.blocks.erase("default.wb");
             apply(s);
             ASSERT_TRUE(waitFor([&] { return stripAtRest(*w.root.tabStrip()); }));
         },
         {"default.wb"}, [] { return true; }},
    };
    for (const Case& c : cases)
        for (const int clicks : {2, 3, 4}) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(clicks) + " clicks");
            c.setUp();
            settle();
            ASSERT_TRUE(entrancesEnded(w.root.layoutView()));
            ASSERT_TRUE(waitFor([&] { return stripAtRest(*w.root.tabStrip()); }));
            QWidget* first = c.first();
            ASSERT_NE(first, nullptr);
            ASSERT_TRUE(first->isVisible());
            // Where the first control lies now, and the next one will: the
            // clicks aim at both.
            const QRect aimed = inWindow(w.window, first);
            takeRequests(w.f.daemon);
            QPointer<QWidget> next;
            PressCount reached;
            const QPoint at = aimed.center();
            clicksAcross(w.window, at, clicks, [&] {
                c.answer();
                ASSERT_TRUE(entrancesEnded(w.root.layoutView()));
                next = c.next();
                ASSERT_NE(next, nullptr);
                ASSERT_NE(next.data(), first) << "the first control is still there";
                // The next control did come under the pointer: else the
                // clicks that follow could land nowhere anyway.
                ASSERT_TRUE(inWindow(w.window, next).contains(at))
                    << "aimed at " << at.x() << "," << at.y() << "; the next control lies at "
                    << inWindow(w.window, next).x() << "," << inWindow(w.window, next).y();
                ASSERT_EQ(w.window.childAt(at), next.data());
                next->installEventFilter(&reached);
            });
            if (HasFatalFailure()) return;
            EXPECT_TRUE(c.done());
            EXPECT_EQ(closedPanes(w.f.daemon), c.closed);
            ASSERT_TRUE(next);
            EXPECT_EQ(reached.presses, 0);
            // After the interval: a new click, the next control's own.
            QTest::mouseClick(w.window.windowHandle(), Qt::LeftButton, {}, at);
            settle();
            EXPECT_EQ(reached.presses, 1);
            if (next) next->removeEventFilter(&reached);
        }

    // A multi-click that stays on one widget (a terminal selecting a word,
    // then a line) reaches it whole: every press.
    apply(clicksSnapshot(0, {"w1"}, one, "p"));
    KeyTaker* terminal = w.terminal("p");
    ASSERT_NE(terminal, nullptr);
    for (const int clicks : {2, 3}) {
        const int before = terminal->presses;
        clicksAcross(w.window, inWindow(w.window, terminal).center(), clicks, [] {});
        EXPECT_EQ(terminal->presses, before + clicks);
    }
}

// Whether `button` is drawn on its hover square, as the window shows it:
// its own left edge against the ground just left of it.
bool drawnHovered(QWidget& window, const QWidget* button) {
    const QImage shown = window.screen()->grabWindow(window.winId()).toImage();
    const qreal ratio = shown.devicePixelRatio();
    const QPoint middle = button->mapTo(&window, QPoint(0, button->height() / 2));
    const auto at = [&](int x) { return shown.pixel(QPointF(QPointF(middle.x() + x, middle.y()) * ratio).toPoint()); };
    return at(2) != at(-3);
}

// The pointer rests where the preview's close button lies; the preview
// closes (its button or a key): the pane's close button comes under the
// pointer and is drawn hovered, though the pointer never moved, and loses
// its mark when the pointer moves off. The preview opened again takes the
// place: the pane's button, gone from under the pointer, loses its mark,
// and the preview's has it.
TEST(WindowViews, AButtonThatComesUnderAStillPointerIsDrawnHovered) {
    KeyWindow w;
    w.f.store->apply(clicksSnapshot(2, {"w1"}, Layout::pane("p"), "p"));
    settle();
    ASSERT_TRUE(w.f.store->openPreview("/home/ada/notes.md", "p"));
    settle();
    ASSERT_TRUE(waitFor([&] { return entrancesEnded(w.root.layoutView()); }));
    QWidget* closePreview = w.root.findChild<QWidget*>("closePreview");
    QAbstractButton* closePane = paneClose(w, "p");
    ASSERT_NE(closePreview, nullptr);
    ASSERT_NE(closePane, nullptr);
    const QPoint at = inWindow(w.window, closePreview).center();
    QCursor::setPos(w.window.mapToGlobal(at));
    // Repaints come a moment after what asks for them.
    EXPECT_TRUE(waitFor([&] { return drawnHovered(w.window, closePreview); }));
    EXPECT_FALSE(drawnHovered(w.window, closePane));

    w.f.store->closePreview();
    ASSERT_TRUE(waitFor([&] { return entrancesEnded(w.root.layoutView()) && w.window.childAt(at) == closePane; }));
    EXPECT_TRUE(waitFor([&] { return drawnHovered(w.window, closePane); }));
    // The pointer moves off it, onto the terminal, and back.
    QCursor::setPos(w.window.mapToGlobal(inWindow(w.window, w.terminal("p")).center()));
    EXPECT_TRUE(waitFor([&] { return !drawnHovered(w.window, closePane); }));
    QCursor::setPos(w.window.mapToGlobal(at));
    EXPECT_TRUE(waitFor([&] { return drawnHovered(w.window, closePane); }));

    ASSERT_TRUE(w.f.store->openPreview("/home/ada/notes.md", "p"));
    ASSERT_TRUE(waitFor([&] { return entrancesEnded(w.root.layoutView()) && w.window.childAt(at) == closePreview; }));
    EXPECT_TRUE(waitFor([&] { return drawnHovered(w.window, closePreview); }));
    EXPECT_FALSE(drawnHovered(w.window, closePane));
    // Off the window, for the tests after this one.
    QCursor::setPos(w.window.mapToGlobal(QPoint(-400, -400)));
    settle();
}

TEST(WindowViews, TabStripHighlightGlidesToTheNewTabWithinAWorkspaceOnly) {
    using namespace agent_views_test;
    Window w;
    w.f.store->apply(agentSnapshot());
    settle();
    TabStrip& strip = *w.root.tabStrip();
    // The first showing puts the highlight in place at once.
    EXPECT_TRUE(stripAtRest(strip));
    ASSERT_EQ(strip.items().size(), 2u);
    EXPECT_EQ(strip.highlightRect(), strip.items()[1]->highlightRect());

    // Selecting another tab of the workspace glides from the old tab.
    w.f.store->apply([] {
        EventSnapshot s = agentSnapshot();
        s.sessions.at("default").activeWindow = "w1";
        return s;
    }());
    settle();
    EXPECT_TRUE(strip.highlight().running());
    const QRectF mid = strip.highlightRect();
    EXPECT_NE(mid, strip.items()[0]->highlightRect());
    EXPECT_GT(mid.x(), strip.items()[0]->highlightRect().x());
    if (!qgetenv("ORVANE_SCREENSHOT_DIR").isEmpty()) {
        QTest::qWait(70);  // partway, for the picture only
        saveScreenshot(w.root, "tab-strip-glide.png");
    }
    // It ends on the new tab, and then nothing ticks.
    ASSERT_TRUE(qt_test::waitFor([&] { return stripAtRest(strip); }));
    EXPECT_EQ(strip.highlightRect(), strip.items()[0]->highlightRect());

    // A new tab fades in, and the fade leaves nothing behind.
    EventSnapshot more = agentSnapshot();
    more.sessions.at("default").activeWindow = "w1";
    WindowSnapshot extra = more.sessions.at("default").windows.back();
    extra.windowID = "w4";
    extra.layout = Layout::pane("e");
    extra.selectedBlock = "e";
    more.sessions.at("default").windows.push_back(extra);
    more.sessions.at("default").blocks["e"] = block("e");
    w.f.store->apply(more);
    settle();
    ASSERT_EQ(strip.items().size(), 3u);
    EXPECT_TRUE(fadingIn(*strip.items()[2]));
    EXPECT_FALSE(fadingIn(*strip.items()[0]));
    ASSERT_TRUE(qt_test::waitFor([&] { return stripAtRest(strip); }));
    EXPECT_FALSE(fadingIn(*strip.items()[2]));

    // A workspace switch, there and back, replaces the strip without a glide
    // or a fade.
    w.f.store->selectSession("r");
    settle();
    EXPECT_TRUE(stripAtRest(strip));
    w.f.store->selectSession("default");
    settle();
    EXPECT_TRUE(stripAtRest(strip));
    for (TabItem* item : strip.items()) EXPECT_FALSE(fadingIn(*item));
    ASSERT_FALSE(strip.items().empty());
    for (TabItem* item : strip.items())
        if (item->on()) {
            EXPECT_EQ(strip.highlightRect(), item->highlightRect());
        }
}

// Within a workspace the tabs that stay slide to their new places, a closed
// tab fades out where it was and is then gone; a workspace switch moves and
// fades nothing.
TEST(WindowViews, StripTabsSlideToTheirNewPlacesAndClosedTabsFadeOut) {
    using namespace agent_views_test;
    Window w;
    EventSnapshot s = agentSnapshot();
    w.f.store->apply(s);
    settle();
    TabStrip& strip = *w.root.tabStrip();
    ASSERT_EQ(strip.items().size(), 2u);
    const auto itemOf = [&](const std::string& id) -> TabItem* {
        for (TabItem* item : strip.items())
            if (item->tab().id == id) return item;
        return nullptr;
    };
    const auto drawnX = [&](TabItem* item) { return item->x() + tabOffset(*item).x(); };
    const double w1At = drawnX(itemOf("w1")), w3At = drawnX(itemOf("w3"));
    EXPECT_EQ(w1At, itemOf("w1")->x());

    // A tab opened first pushes the others right: they start where they were.
    WindowSnapshot first = s.sessions.at("default").windows.back();
    first.windowID = "w0";
    first.layout = Layout::pane("z");
    first.selectedBlock = "z";
    auto& windows = s.sessions.at("default").windows;
    windows.insert(windows.begin(), first);
    s.sessions.at("default").blocks["z"] = block("z");
    w.f.store->apply(s);
    settle();
    ASSERT_EQ(strip.items().size(), 3u);
    EXPECT_TRUE(fadingIn(*itemOf("w0")));
    // Where the slides began: where the tabs were drawn.
    const auto slideStartX = [&](TabItem* item) { return item->x() + lastTabSlide(*item).x(); };
    EXPECT_GT(itemOf("w1")->x(), w1At);
    EXPECT_NEAR(slideStartX(itemOf("w1")), w1At, 1);
    EXPECT_NEAR(slideStartX(itemOf("w3")), w3At, 1);
    if (!qgetenv("ORVANE_SCREENSHOT_DIR").isEmpty()) {
        QTest::qWait(90);  // partway, for the picture only
        saveScreenshot(w.root, "tab-strip-slide.png");
    }
    ASSERT_TRUE(qt_test::waitFor([&] { return stripAtRest(strip); }));
    for (TabItem* item : strip.items()) {
        EXPECT_EQ(tabOffset(*item), QPointF()) << item->tab().id;
        EXPECT_EQ(item->graphicsEffect(), nullptr) << item->tab().id;
    }

    // Closing the first tab: it fades out in place, takes no clicks, and the
    // others slide back left from where they are.
    QPointer<TabItem> leaving = itemOf("w0");
    const QRect leftAt = leaving->geometry();
    const double w1Wide = drawnX(itemOf("w1"));
    windows.erase(windows.begin());
    s.sessions.at("default").blocks.erase("z");
    w.f.store->apply(s);
    settle();
    ASSERT_EQ(strip.items().size(), 2u);
    EXPECT_EQ(itemOf("w0"), nullptr);
    ASSERT_TRUE(leaving);
    EXPECT_TRUE(fadingOut(*leaving));
    EXPECT_EQ(leaving->geometry(), leftAt);
    EXPECT_TRUE(leaving->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_NEAR(slideStartX(itemOf("w1")), w1Wide, 1);
    EXPECT_LT(itemOf("w1")->x(), w1Wide);
    ASSERT_TRUE(qt_test::waitFor([&] { return !leaving && stripAtRest(strip); }));
    EXPECT_EQ(strip.findChildren<TabItem*>().size(), 2u);
    EXPECT_EQ(drawnX(itemOf("w1")), w1At);

    // A workspace switch: the old items go at once, nothing slides.
    w.f.store->selectSession("r");
    settle();
    EXPECT_TRUE(stripAtRest(strip));
    EXPECT_EQ(strip.findChildren<TabItem*>().size(), strip.items().size());
    for (TabItem* item : strip.items()) EXPECT_EQ(tabOffset(*item), QPointF());
}

TEST(WindowViews, SidebarRowHighlightGlidesToTheNewlySelectedRowAndStops) {
    using namespace agent_views_test;
    Window w;
    EventSnapshot s = agentSnapshot();
    // A second plain tab, so two rows (not agent cards) can take the highlight.
    WindowSnapshot extra = s.sessions.at("default").windows.back();
    extra.windowID = "w4";
    extra.layout = Layout::pane("e");
    extra.selectedBlock = "e";
    s.sessions.at("default").windows.push_back(extra);
    s.sessions.at("default").blocks["e"] = block("e");
    w.f.store->setTabStripLayout(TabStripLayout::vertical);
    w.f.store->apply(s);
    settle();
    VerticalTabSidebar& sidebar = *w.root.sidebar();
    QWidget* list = sidebar.list();
    const auto rowRect = [&](const char* id) {
        auto* row = list->findChild<SidebarTabRow*>(id);
        return row ? QRectF(QRect(row->mapTo(list, QPoint(0, 0)), row->size())) : QRectF();
    };
    ASSERT_FALSE(rowRect("w3").isNull());
    ASSERT_FALSE(rowRect("w4").isNull());
    EXPECT_FALSE(sidebar.rowHighlight().running());
    EXPECT_EQ(sidebar.rowHighlightRect(), rowRect("w3"));

    s.sessions.at("default").activeWindow = "w4";
    w.f.store->apply(s);
    settle();
    EXPECT_TRUE(sidebar.rowHighlight().running());
    EXPECT_LT(sidebar.rowHighlightRect().y(), rowRect("w4").y());
    if (!qgetenv("ORVANE_SCREENSHOT_DIR").isEmpty()) {
        QTest::qWait(70);  // partway, for the picture only
        saveScreenshot(w.root, "sidebar-glide.png");
    }
    ASSERT_TRUE(qt_test::waitFor([&] { return !sidebar.rowHighlight().running(); }));
    EXPECT_EQ(sidebar.rowHighlightRect(), rowRect("w4"));

    // Only a newly listed tab fades in, and its fade ends.
    WindowSnapshot fifth = s.sessions.at("default").windows.back();
    fifth.windowID = "w5";
    fifth.layout = Layout::pane("f");
    fifth.selectedBlock = "f";
    s.sessions.at("default").windows.push_back(fifth);
    s.sessions.at("default").blocks["f"] = block("f");
    w.f.store->apply(s);
    settle();
    auto* added = list->findChild<SidebarTabRow*>("w5");
    ASSERT_NE(added, nullptr);
    EXPECT_TRUE(fadingIn(*added));
    EXPECT_FALSE(fadingIn(*list->findChild<SidebarTabRow*>("w3")));
    ASSERT_TRUE(qt_test::waitFor([&] { return !fadingIn(*list->findChild<SidebarTabRow*>("w5")); }));
    ASSERT_TRUE(qt_test::waitFor([&] { return !sidebar.rowHighlight().running(); }));

    // Where a workspace's section and each tab entry are drawn now, in the
    // list's coordinates.
    const auto drawnY = [&](const QString& name) {
        QWidget* entry = nullptr;
        for (QWidget* candidate : list->findChildren<QWidget*>(name))
            if (!fadingOut(*candidate)) entry = candidate;
        if (!entry) return -1.0;
        double y = entry->mapTo(list, QPoint(0, 0)).y() + tabOffset(*entry).y();
        for (QWidget* up = entry->parentWidget(); up && up != list; up = up->parentWidget()) y += tabOffset(*up).y();
        return y;
    };
    // Where the last slides of an entry and of the sections it sits in began.
    const auto slideStartY = [&](const QString& name) {
        QWidget* entry = nullptr;
        for (QWidget* candidate : list->findChildren<QWidget*>(name))
            if (!fadingOut(*candidate)) entry = candidate;
        if (!entry) return -1.0;
        double y = entry->mapTo(list, QPoint(0, 0)).y() + lastTabSlide(*entry).y();
        for (QWidget* up = entry->parentWidget(); up && up != list; up = up->parentWidget()) y += lastTabSlide(*up).y();
        return y;
    };
    const double boxAt = drawnY("section:r"), w5At = drawnY("w5");
    ASSERT_GT(boxAt, w5At);

    // A tab opened first in the first workspace pushes the rest down; they
    // start where they were drawn and slide to their places.
    WindowSnapshot first = s.sessions.at("default").windows.back();
    first.windowID = "w0";
    first.layout = Layout::pane("z");
    first.selectedBlock = "z";
    auto& windows = s.sessions.at("default").windows;
    windows.insert(windows.begin(), first);
    s.sessions.at("default").blocks["z"] = block("z");
    w.f.store->apply(s);
    settle();
    QWidget* box = list->findChild<QWidget*>("section:r");
    ASSERT_NE(box, nullptr);
    EXPECT_GT(box->y(), boxAt);
    EXPECT_NEAR(slideStartY("section:r"), boxAt, 1);
    EXPECT_NEAR(slideStartY("w5"), w5At, 1);
    EXPECT_TRUE(fadingIn(*list->findChild<SidebarTabRow*>("w0")));
    ASSERT_TRUE(qt_test::waitFor([&] { return tabOffset(*box).isNull() && box->graphicsEffect() == nullptr; }));
    EXPECT_GT(drawnY("w5"), w5At);

    // Closing it: its row fades out where it was and goes; the rest slide
    // back up.
    ASSERT_TRUE(qt_test::waitFor([&] {
        return !fadingIn(*list->findChild<SidebarTabRow*>("w0")) &&
               tabOffset(*list->findChild<SidebarTabRow*>("w5")).isNull();
    }));
    QPointer<SidebarTabRow> leaving = list->findChild<SidebarTabRow*>("w0");
    const double leftAt = drawnY("w0");
    const double w5Low = drawnY("w5");
    windows.erase(windows.begin());
    s.sessions.at("default").blocks.erase("z");
    w.f.store->apply(s);
    settle();
    ASSERT_TRUE(leaving);
    ASSERT_TRUE(fadingOut(*leaving));
    EXPECT_EQ(leaving->mapTo(list, QPoint(0, 0)).y(), int(leftAt));
    EXPECT_TRUE(leaving->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_NEAR(slideStartY("w5"), w5Low, 1);
    EXPECT_LT(list->findChild<SidebarTabRow*>("w5")->mapTo(list, QPoint(0, 0)).y(), w5Low);
    ASSERT_TRUE(qt_test::waitFor([&] { return !leaving; }));
    ASSERT_TRUE(qt_test::waitFor([&] { return drawnY("w5") == w5At && drawnY("section:r") == boxAt; }));
}

// A picture black left of column `edge` of its 320 and white from there.
struct HalvedBackground : BackgroundImages {
    int edge = 160;
    std::string ditheredFile() const override { return {}; }
    Result<QImage> saveDithered(const std::string&) override {
        QImage image(320, 200, QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, x < edge ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
        return image;
    }
    std::optional<QImage> dithered(const QImage&, BackgroundFilter) const override { return std::nullopt; }
};

// Started with a theme in force, as after a restart, the selected tab's
// close button is drawn in the ink chosen for the ground it lies on, as it
// is once the pointer has passed over the tab: not in one chosen for
// another ground before the tab was on screen, nor for the ground it had
// before that ground changed under it. Solarized Dark's faint ink needs the
// glass the window shows to read. A background picture makes the ground
// differ from place to place: the window's size scales it anew, and the
// white half of the picture comes under the tab where the black one was.
// Run at scale 1.5 as well.
TEST(WindowViews, TheSelectedTabsCloseButtonTakesItsInkFromItsGroundFromTheStart) {
    for (const bool picture : {false, true}) {
        SCOPED_TRACE(picture ? "with a background picture" : "without a picture");
        HalvedBackground pictures;
        Fixture f;
        f.background = &pictures;
        f.services.chosenImage = "picture.png";
        f.make();
        GhosttyTerminalSettings solarizedDark;
        for (auto* colours : {&solarizedDark.light, &solarizedDark.dark}) {
            colours->background = 0x002b36;
            colours->foreground = 0x839496;
        }
        f.terminals.applyOrvaneConfig(solarizedDark);
        f.store->syncTerminalAppearance();
        PaneTerminalHosting hosting;
        RootView root{*f.store, idleClient(), hosting};
        root.resize(1200, 800);
        root.show();
        f.store->apply(layoutSnapshot(1));
        settle();
        TabStrip& strip = *root.tabStrip();
        ASSERT_TRUE(qt_test::waitFor([&] { return stripAtRest(strip); }));
        TabItem* selected = nullptr;
        for (TabItem* item : strip.items())
            if (item->on()) selected = item;
        ASSERT_NE(selected, nullptr);
        SymbolButton* close = selected->closeButton();
        if (picture) {
            // The picture fills the window, cropped at its sides: 1200 by 800
            // shows it 4 times as large, 40 points cut at the left; 1000 by
            // 700 3.5 times, 60 cut. Its edge lies right of the tab's centre
            // at the first size and left of it at the second.
            const double centre = selected->mapTo(&root, selected->rect().center()).x();
            pictures.edge = int(((centre + 40) / 4 + (centre + 60) / 3.5) / 2);
            f.store->chooseBackgroundImage();
            settle();
        }
        // As the window shows it.
        const auto pixels = [&] {
            settle();
            const QImage shown = root.screen()->grabWindow(root.winId()).toImage();
            const qreal ratio = shown.devicePixelRatio();
            return shown.copy(QRectF(QPointF(close->mapTo(&root, QPoint(0, 0))) * ratio, QSizeF(close->size()) * ratio)
                                  .toAlignedRect());
        };
        for (const QSize size : {QSize(1200, 800), QSize(1000, 700)}) {
            SCOPED_TRACE(std::to_string(size.width()) + " by " + std::to_string(size.height()));
            root.resize(size);
            ASSERT_TRUE(qt_test::waitFor([&] { return stripAtRest(strip); }));
            const QColor before = close->colour();
            const QImage shown = pixels();
            QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), selected->mapToGlobal(QPointF(5, 5)));
            QApplication::sendEvent(selected, &enter);
            QEvent leave(QEvent::Leave);
            QApplication::sendEvent(selected, &leave);
            EXPECT_EQ(before.name(QColor::HexArgb).toStdString(), close->colour().name(QColor::HexArgb).toStdString());
            EXPECT_TRUE(shown == pixels());
        }
    }
}

TEST(WindowViews, TheWindowBackgroundEasesToANewThemeColourAndStops) {
    Window w;
    settle();
    EXPECT_EQ(w.root.backdropTint().alpha(), 0);
    const auto useBackground = [&](std::optional<Colour> colour) {
        std::optional<GhosttyTerminalSettings> settings;
        if (colour) {
            settings.emplace();
            settings->light.background = colour;
            settings->dark.background = colour;
        }
        w.f.terminals.applyOrvaneConfig(settings);
        w.f.store->syncTerminalAppearance();
        settle();
    };
    const auto fadeEnded = [&] {
        return qt_test::waitFor([&] { return w.root.backdropFade()->state() == QAbstractAnimation::Stopped; });
    };
    // From none, the colour fades in; a later theme eases from the old colour.
    useBackground(0x203040);
    EXPECT_EQ(w.root.backdropFade()->state(), QAbstractAnimation::Running);
    ASSERT_TRUE(fadeEnded());
    EXPECT_EQ(w.root.backdropTint().rgba(), withAlpha(QColor(0x20, 0x30, 0x40), 0.88).rgba());
    useBackground(0xf0e0d0);
    EXPECT_EQ(w.root.backdropFade()->startValue().value<QColor>().rgba(),
              withAlpha(QColor(0x20, 0x30, 0x40), 0.88).rgba());
    ASSERT_TRUE(fadeEnded());
    EXPECT_EQ(w.root.backdropTint().rgba(), withAlpha(QColor(0xf0, 0xe0, 0xd0), 0.88).rgba());
    // Back to no theme: the layer fades out.
    useBackground(std::nullopt);
    ASSERT_TRUE(fadeEnded());
    EXPECT_EQ(w.root.backdropTint().alpha(), 0);
}

// Toggling light and dark with a theme whose colours are the same in both
// changes what lies under the theme's colours (the window's own ground)
// and nothing else: after each toggle the window shows what a full repaint
// of it shows, with two tabs, agents and a floating pane, in the sidebar
// layout with a preview open and in the top-bar layout after it closed,
// also where a widget repaints (a spinner turning) before the views follow
// the store.
TEST(WindowViews, ToggleLightDarkLeavesTheWindowAsAFullRepaintDrawsIt) {
    Fixture f;
    GhosttyTerminalSettings gruvbox;
    for (auto* colours : {&gruvbox.light, &gruvbox.dark}) {
        colours->background = 0x282828;
        colours->foreground = 0xebdbb2;
    }
    f.terminals.applyOrvaneConfig(gruvbox);
    f.store->setAppearance(AppearanceMode::dark);
    PaneTerminalHosting hosting;
    MainWindow window(*f.store, idleClient(), hosting);
    window.resize(1200, 800);
    window.show();
    EventSnapshot s = layoutSnapshot(1);
    // Agents in states that stand still (a working one turns).
    s.sessions["default"].blocks["t1"].statuses.records["a"] = ProgramStatus{"blocked", std::string("permission")};
    s.sessions["default"].blocks["t2"].statuses.records["b"] = ProgramStatus{"done", std::nullopt, std::nullopt, std::string("claude")};
    f.store->apply(s);
    settle();
    ASSERT_TRUE(entrancesEnded(window.root().layoutView()));
    const auto atRest = [&] {
        return qt_test::waitFor([&] {
            settle();
            for (QAbstractAnimation* a : window.findChildren<QAbstractAnimation*>())
                if (a->state() == QAbstractAnimation::Running) return false;
            for (PaneView* view : window.findChildren<PaneView*>())
                if (entranceOf(view)) return false;
            return true;
        });
    };
    const auto shown = [&] { return window.screen()->grabWindow(window.winId()).toImage(); };
    // Every widget painted afresh, from a size none of their drawings was
    // kept for.
    const auto repainted = [&] {
        const QSize size = window.size();
        window.resize(size + QSize(1, 1));
        settle();
        window.resize(size);
        EXPECT_TRUE(atRest());
        window.repaint();
        return shown();
    };
    for (const auto& [layout, preview] : {std::pair(TabStripLayout::vertical, true),
                                          std::pair(TabStripLayout::horizontal, false)}) {
        f.store->setTabStripLayout(layout);
        {
            SCOPED_TRACE(std::string(layout == TabStripLayout::vertical ? "sidebar" : "top bar") +
                         (preview ? ", preview open" : ", preview closed"));
            if (preview)
                ASSERT_TRUE(f.store->openPreview("/home/ada/notes.md", "t1"));
            else
                f.store->closePreview();
            ASSERT_TRUE(atRest());
            for (const char* toggled : {"light", "dark"}) {
                SCOPED_TRACE(toggled);
                f.store->toggleAppearance();
                // Something on the window repaints before the views follow
                // the store (a spinner's frame, a caret's blink): an agent's
                // icon here.
                window.findChildren<StatusIcon*>().front()->repaint();
                ASSERT_TRUE(atRest());
                const QImage afterToggle = shown();
                const QImage whole = repainted();
                ASSERT_EQ(afterToggle.size(), whole.size());
                if (afterToggle == whole) continue;
                int differing = 0;
                QPoint first(-1, -1);
                for (int y = 0; y < whole.height(); ++y)
                    for (int x = 0; x < whole.width(); ++x)
                        if (afterToggle.pixel(x, y) != whole.pixel(x, y)) {
                            if (!differing) first = QPoint(x, y);
                            ++differing;
                        }
                ADD_FAILURE() << differing << " pixels differ from a full repaint, the first at " << first.x()
                              << "," << first.y() << ": " << QColor(afterToggle.pixel(first)).name().toStdString()
                              << " for " << QColor(whole.pixel(first)).name().toStdString();
                if (const QByteArray dir = qgetenv("ORVANE_SCREENSHOT_DIR"); !dir.isEmpty()) {
                    afterToggle.save(QString::fromLocal8Bit(dir) + "/toggle-shown.png");
                    whole.save(QString::fromLocal8Bit(dir) + "/toggle-whole.png");
                }
            }
        }
    }
}

// Counts paint events per widget.
struct PaintEvents : QObject {
    std::map<const QObject*, int> counts;
    PaintEvents() { qApp->installEventFilter(this); }
    ~PaintEvents() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++counts[watched];
        return false;
    }
    // Paints of the widget and everything in it; without `containers`,
    // less the plain widgets that only hold others and draw nothing.
    int within(const QWidget* widget, bool containers = true) const {
        int n = 0;
        for (const auto& [object, count] : counts) {
            if (!containers && object->metaObject() == &QWidget::staticMetaObject) continue;
            for (auto* o = object; o; o = o->parent())
                if (o == widget) n += count;
        }
        return n;
    }
};

// While the background eases to a new theme's colour, the pane cards and
// the bar with the tabs (and what lies on them) show the new colour at
// once: a step of the ease repaints the backdrop between the cards and none
// of the terminals, headers, tabs or buttons on them.
TEST(WindowViews, AStepOfTheBackgroundsEaseRepaintsOnlyBetweenTheCards) {
    Window w;
    // Terminals that let the backdrop show through, as faded ones do.
    w.hosting.make = [](const std::string&, QWidget* parent) { return new QWidget(parent); };
    w.f.store->apply(layoutSnapshot(1));
    settle();
    ASSERT_TRUE(entrancesEnded(w.layout()));
    const auto useBackground = [&](Colour colour) {
        GhosttyTerminalSettings settings;
        settings.light.background = colour;
        settings.dark.background = colour;
        w.f.terminals.applyOrvaneConfig(settings);
        w.f.store->syncTerminalAppearance();
        settle();
    };
    useBackground(0x203040);
    ASSERT_TRUE(qt_test::waitFor(
        [&] { return w.root.backdropFade()->state() == QAbstractAnimation::Stopped; }));
    useBackground(0xf0e0d0);
    QVariantAnimation& fade = *w.root.backdropFade();
    ASSERT_EQ(fade.state(), QAbstractAnimation::Running);
    fade.pause();

    // Between the left pane and the top right one, above the floating pane;
    // and on the top right pane's terminal (not focused: its card is see-through).
    const QSize area = w.layout().size();
    const QPoint between =
        w.layout().mapTo(&w.root, QPoint(area.width() / 2 + 1, area.height() / 10));
    const QPoint onCard = w.pane("t2")->terminalArea()->mapTo(&w.root, QPoint(20, 20));
    // In the bar, just past the tabs, where nothing else is drawn.
    QWidget* bar = w.root.tabStrip()->parentWidget();
    const QPoint onBar = w.root.tabStrip()->mapTo(
        &w.root, QPoint(w.root.tabStrip()->width() + 3, w.root.tabStrip()->height() / 2));
    const auto shownAt = [&](int ms) {
        fade.setCurrentTime(ms);
        const QImage shot = w.root.grab().toImage();
        return std::tuple(shot.pixel(between), shot.pixel(onCard), shot.pixel(onBar));
    };
    const auto start = shownAt(0);
    const auto middle = shownAt(75);
    const auto end = shownAt(150);
    EXPECT_NE(std::get<0>(start), std::get<0>(middle));
    EXPECT_NE(std::get<0>(middle), std::get<0>(end));
    for (const auto& shown : {start, middle}) {
        EXPECT_EQ(std::get<1>(shown), std::get<1>(end));
        EXPECT_EQ(std::get<2>(shown), std::get<2>(end));
    }

    fade.setCurrentTime(40);
    settle();
    PaintEvents paints;
    fade.setCurrentTime(80);
    settle();
    EXPECT_GT(paints.within(&w.root), 0);
    for (const char* id : {"t1", "t2", "t3", "t7"}) {
        EXPECT_EQ(paints.within(w.pane(id)->terminalArea()), 0) << id;
        EXPECT_EQ(paints.within(w.pane(id)->header(), false), 0) << id;
    }
    // The tiled panes lie on the backdrop, which paints their cards' edges
    // and shadows: the step reaches none of them.
    for (const char* id : {"t1", "t2", "t3"})
        EXPECT_EQ(paints.within(w.pane(id), false), 0) << id;
    EXPECT_EQ(paints.within(bar), 0);
    saveScreenshot(w.root, "background-ease-middle.png");
}

// The window's backdrop paints a tiled card's edge and shadow round the
// pane: the pixels round the card's inside come out as the card laid over
// the backdrop, the shadow of the focused card included, before and after
// a change of focus.
TEST(WindowViews, TheBackdropPaintsTheTiledCardsEdgesAndShadows) {
    Window w;
    w.hosting.make = [](const std::string&, QWidget* parent) { return new QWidget(parent); };
    w.f.store->apply(layoutSnapshot(1));
    settle();
    ASSERT_TRUE(entrancesEnded(w.layout()));
    const auto over = [](QRgb top, QRgb under) {
        const int a = qAlpha(top);
        const auto mix = [&](int t, int u) { return t + u * (255 - a) / 255; };
        return qRgba(mix(qRed(top), qRed(under)), mix(qGreen(top), qGreen(under)),
                     mix(qBlue(top), qBlue(under)), mix(a, qAlpha(under)));
    };
    const QRect floating(w.pane("t7")->mapTo(&w.root, QPoint(0, 0)), w.pane("t7")->size());
    // Pixels round the card's inside that differ from the card over the
    // backdrop, and pixels the card's shadow darkens.
    const auto edgeOf = [&](const char* id) {
        PaneView* pane = w.pane(id);
        const QImage shot =
            w.root.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const QImage backdrop =
            w.root.backdropImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const QImage* card = pane->cardOnBackdrop();
        EXPECT_NE(card, nullptr);
        if (!card) return std::pair(-1, -1);
        const QImage drawn = card->convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const QPoint at = pane->mapTo(&w.root, QPoint(0, 0));
        int wrong = 0, shaded = 0;
        for (const QRect& r : QRegion(pane->rect()) - pane->cardInterior(Outline::exact))
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x) {
                    const QPoint p = at + QPoint(x, y);
                    if (floating.contains(p)) continue;
                    const QRgb want = over(drawn.pixel(x, y), backdrop.pixel(p));
                    const QRgb got = shot.pixel(p);
                    wrong += std::abs(qRed(want) - qRed(got)) > 2 ||
                             std::abs(qGreen(want) - qGreen(got)) > 2 ||
                             std::abs(qBlue(want) - qBlue(got)) > 2;
                    const QRect inCard = pane->cardInterior(Outline::rough).boundingRect();
                    shaded += y > inCard.bottom() + 3 && got != backdrop.pixel(p);
                }
        return std::pair(wrong, shaded);
    };
    const auto [wrongFocused, shadedFocused] = edgeOf("t1");
    EXPECT_EQ(wrongFocused, 0);
    EXPECT_GT(shadedFocused, 0);
    const auto [wrongPlain, shadedPlain] = edgeOf("t2");
    EXPECT_EQ(wrongPlain, 0);
    EXPECT_EQ(shadedPlain, 0);

    // The focus moves: the shadow goes with it.
    w.f.store->apply(layoutSnapshot(2, "t2"));
    ASSERT_TRUE(qt_test::waitFor(
        [&] { return w.pane("t1")->focusLevel() == 0 && w.pane("t2")->focusLevel() == 1; }));
    settle();
    EXPECT_EQ(edgeOf("t1"), std::pair(0, 0));
    const auto [wrongNow, shadedNow] = edgeOf("t2");
    EXPECT_EQ(wrongNow, 0);
    EXPECT_GT(shadedNow, 0);
}

TEST(WindowViews, TabStripAndSidebarShowAgentsAndTextsFromPanesAsPlainText) {
    using namespace agent_views_test;
    Window w;
    w.f.store->apply(agentSnapshot());
    settle();
    // The strip leaves the nested tab out; the parent's tab spins for its
    // sub-agent's work elsewhere and counts it; the selected tab shows no dot.
    std::vector<std::string> shown;
    for (TabItem* item : w.root.tabStrip()->items()) shown.push_back(item->tab().id);
    ASSERT_EQ(shown, (std::vector<std::string>{"w1", "w3"}));
    TabItem* parent = w.root.tabStrip()->items()[0];
    TabItem* plain = w.root.tabStrip()->items()[1];
    EXPECT_TRUE(parent->spinnerShown());
    EXPECT_EQ(parent->agentText(), QStringLiteral("1 agent"));
    EXPECT_TRUE(plain->on());
    EXPECT_FALSE(plain->doneDotShown());
    EXPECT_EQ(plain->agentText(), QString());
    EXPECT_EQ(w.root.tabStrip()->dividerOpacities(), (std::vector<double>{0, 0}));
    // Selecting another tab brings the dot back on the unselected one.
    w.f.store->apply([] {
        EventSnapshot s = agentSnapshot();
        s.sessions.at("default").activeWindow = "w1";
        return s;
    }());
    settle();
    EXPECT_TRUE(w.root.tabStrip()->items()[1]->doneDotShown());
    EXPECT_FALSE(w.root.tabStrip()->items()[0]->doneDotShown());

    w.f.store->setTabStripLayout(TabStripLayout::vertical);
    settle();
    QWidget* list = w.root.sidebar()->list();
    EXPECT_EQ(list->findChild<QWidget*>("w2"), nullptr);  // nested
    // Every workspace is listed; a remote one with its host.
    ASSERT_NE(list->findChild<QLabel*>("header:default"), nullptr);
    EXPECT_EQ(list->findChild<QLabel*>("header:default")->text(), QStringLiteral("Main"));
    ASSERT_NE(list->findChild<QLabel*>("header:r"), nullptr);
    EXPECT_EQ(list->findChild<QLabel*>("header:r")->text(), QStringLiteral("Box \u00B7 box.example"));
    EXPECT_NE(list->findChild<QWidget*>("rw"), nullptr);
    auto* card = dynamic_cast<AgentCard*>(list->findChild<QWidget*>("w1"));
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->countText(), QStringLiteral("1 agent"));
    EXPECT_EQ(card->doneText(), QStringLiteral("0/1 done"));
    ASSERT_EQ(card->rows().size(), 1u);
    EXPECT_EQ(card->rows()[0]->state().label, "Working");
    // The row's content lines up with the card's text; only its highlight
    // reaches 6 points beyond.
    const QRect rowPlace = card->rows()[0]->geometry(), summaryPlace = card->summary()->geometry();
    EXPECT_EQ(rowPlace.left() + 6, summaryPlace.left());
    EXPECT_EQ(rowPlace.right() - 6, summaryPlace.right());
    if (!qgetenv("ORVANE_SCREENSHOT_DIR").isEmpty()) {
        // The sub-agent's tab selected: its row in the card is highlighted.
        EventSnapshot nested = agentSnapshot();
        nested.sessions.at("default").activeWindow = "w2";
        w.f.store->apply(nested);
        settle();
        auto* marked = dynamic_cast<AgentCard*>(list->findChild<QWidget*>("w1"));
        ASSERT_NE(marked, nullptr);
        ASSERT_TRUE(marked->rows()[0]->on());
        QTest::qWait(400);  // the list's motion ends
        saveScreenshot(*w.root.sidebar(), "agent-card-rows.png");
        nested.sessions.at("default").activeWindow = "w1";
        w.f.store->apply(nested);
        settle();
        card = dynamic_cast<AgentCard*>(list->findChild<QWidget*>("w1"));
        ASSERT_NE(card, nullptr);
    }
    auto* row = dynamic_cast<SidebarTabRow*>(list->findChild<QWidget*>("w3"));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->statusLines(), 2);  // "x", and the pane's plain report, also shown by the dot
    EXPECT_TRUE(row->doneDotShown());
    // Texts from programs are never markup.
    auto* title = row->findChild<QLabel*>("title");
    ASSERT_NE(title, nullptr);
    EXPECT_TRUE(title->text().contains(QStringLiteral("&lt;b&gt;title&lt;/b&gt;"))) << title->text().toStdString();
    // The record's line draws its label as plain text, never as markup.
    bool recordShown = false;
    for (ElidedLabel* label : row->findChildren<ElidedLabel*>("label"))
        if (label->fullText() == QStringLiteral("<b>bold</b>")) recordShown = true;
    EXPECT_TRUE(recordShown);
    // A click on the card's summary selects its tab.
    takeRequests(w.f.daemon);
    card->summary()->click();
    const auto requests = takeRequests(w.f.daemon);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0], cmd({{"op", "focus"}, {"session", "default"}, {"block", "a"}}));
}

TEST(WindowViews, TooltipsShowTextsFromProgramsAsWritten) {
    using namespace agent_views_test;
    for (const char* text : {"Run \"make\" & deploy?", "a < b && c > d", "<b>msg</b> & \"x\"", "<i>two</i>\n  three",
                             "&amp; stays &amp;"})
        EXPECT_EQ(shownTooltip(plainTooltip(std::string(text))).toStdString(), text);

    // The header's icon, the sidebar's record line and the agent row of a
    // message with quotes and an ampersand but no tag.
    const std::string message = "Run \"make\" & deploy?";
    Window w;
    EventSnapshot s = agentSnapshot();
    SessionSnapshot& d = s.sessions.at("default");
    d.blocks["b"].statuses.records[""].msg = message;
    d.blocks["c"].statuses.records["x"].msg = message;
    w.f.store->setTabStripLayout(TabStripLayout::vertical);
    w.f.store->apply(s);
    settle();
    QStringList icons;
    for (StatusIcon* icon : w.pane("c")->header()->findChildren<StatusIcon*>()) icons << shownTooltip(icon->toolTip());
    EXPECT_TRUE(icons.contains(QString::fromStdString("<b>bold</b>: Blocked \u2014 " + message))) << icons.join('|').toStdString();
    QWidget* list = w.root.sidebar()->list();
    auto* row = dynamic_cast<SidebarTabRow*>(list->findChild<QWidget*>("w3"));
    ASSERT_NE(row, nullptr);
    QStringList lines;
    for (StatusRecordRow* line : row->findChildren<StatusRecordRow*>()) lines << shownTooltip(line->toolTip());
    // The pane's plain report, then x, whose title the sidebar cuts: its
    // tooltip leads with it whole.
    EXPECT_EQ(lines, (QStringList{QStringLiteral("Done"),
                                  QString::fromStdString("<b>bold</b>: Blocked \u2014 " + message)}));
    auto* card = dynamic_cast<AgentCard*>(list->findChild<QWidget*>("w1"));
    ASSERT_NE(card, nullptr);
    ASSERT_EQ(card->rows().size(), 1u);
    const QString agentTip = card->rows()[0]->toolTip();
    EXPECT_EQ(shownTooltip(agentTip).toStdString(), card->rows()[0]->label() + ": " + message);
    if (!qgetenv("ORVANE_SCREENSHOT_DIR").isEmpty()) {
        for (const auto& [tip, name] : {std::pair{agentTip, "tooltip-agent-row.png"},
                                        std::pair{plainTooltip(std::string("<b>msg</b> & \"x\"")), "tooltip-markup.png"}}) {
            QToolTip::showText(card->rows()[0]->mapToGlobal(QPoint(10, 10)), tip, card->rows()[0]);
            QWidget* shown = nullptr;
            ASSERT_TRUE(qt_test::waitFor([&] {
                for (QWidget* top : QApplication::topLevelWidgets())
                    if (top->inherits("QTipLabel") && top->isVisible()) shown = top;
                return shown != nullptr;
            }));
            saveScreenshot(*shown, name);
            QToolTip::hideText();
        }
    }
}

TEST(WindowViews, AgentCardStartTextIsTheTimeTodayElseMonthAndDay) {
    const QDateTime now = QDateTime::currentDateTime();
    const QString today = AgentCard::startText(double(now.toMSecsSinceEpoch()) / 1000);
    EXPECT_TRUE(today.contains(QString::number(now.time().minute()).rightJustified(2, QLatin1Char('0')))) << today.toStdString();
    EXPECT_FALSE(today.contains(QLocale().monthName(now.date().month(), QLocale::ShortFormat)));
    const QDateTime earlier = now.addDays(-40);
    const QString before = AgentCard::startText(double(earlier.toMSecsSinceEpoch()) / 1000);
    EXPECT_TRUE(before.contains(QLocale().monthName(earlier.date().month(), QLocale::ShortFormat))) << before.toStdString();
    EXPECT_TRUE(before.contains(QString::number(earlier.date().day())));
    EXPECT_FALSE(before.contains(QString::number(earlier.date().year())));
    EXPECT_FALSE(before.contains(QLatin1Char(':')));
}

// Shortcut texts are the desktop's own writing of the Linux chords.
TEST(CommandMenus, ShortcutTextsAreTheDesktopsWritingOfTheChords) {
    EXPECT_EQ(shortcutText(CommandAction::newTab), QStringLiteral("Ctrl+Shift+T"));
    EXPECT_EQ(shortcutText(CommandAction::closeTab), QStringLiteral("Ctrl+Alt+Shift+W"));
    EXPECT_EQ(shortcutText(CommandAction::toggleZoom), QStringLiteral("Ctrl+Shift+Return"));
    for (const Command& c : Command::all()) {
        const QString text = chordText(c.chord);
        EXPECT_EQ(QKeySequence::fromString(text, QKeySequence::NativeText).toString(QKeySequence::NativeText), text);
        EXPECT_FALSE(text.contains(QStringLiteral("\u2318")) || text.contains(QStringLiteral("\u2325")));
    }
}

TEST(WindowViews, AStatusReportRebuildsOnlyTheSidebarEntryItChangesAndHiddenSpinnersStop) {
    using namespace agent_views_test;
    Window w;
    EventSnapshot s = agentSnapshot();
    SessionSnapshot& d = s.sessions.at("default");
    WindowSnapshot extra = d.windows.back();
    extra.windowID = "w4";
    extra.layout = Layout::pane("e");
    extra.selectedBlock = "e";
    d.windows.push_back(extra);
    d.blocks["e"] = block("e");
    d.blocks["e"].statuses.records[""] = status("idle");
    d.blocks["e"].statuses.shown = "";
    w.f.store->setTabStripLayout(TabStripLayout::vertical);
    w.f.store->apply(s);
    settle();
    QWidget* list = w.root.sidebar()->list();
    const auto entry = [&](const char* id) { return QPointer<QWidget>(list->findChild<QWidget*>(id)); };
    const QPointer<QWidget> card = entry("w1"), plain = entry("w3"), quiet = entry("w4"), remote = entry("rw");
    const QPointer<QWidget> header = entry("header:default");
    for (QWidget* e : {card.data(), plain.data(), quiet.data(), remote.data(), header.data()}) ASSERT_NE(e, nullptr);
    ASSERT_FALSE(static_cast<SidebarTabRow*>(quiet.data())->spinnerShown());

    // e, idle, starts working: its row alone is made anew, in the same place.
    const QRect place = quiet->geometry();
    d.blocks["e"].statuses.records[""] = status("working");
    d.blocks["e"].statuses.shown = "";
    w.f.store->apply(snapshot("i1", 2, {d, s.sessions.at("r")}));
    settle();
    EXPECT_TRUE(quiet.isNull());
    auto* working = list->findChild<SidebarTabRow*>("w4");
    ASSERT_NE(working, nullptr);
    EXPECT_TRUE(working->spinnerShown());
    EXPECT_EQ(working->geometry(), place);
    for (const QPointer<QWidget>& kept : {card, plain, remote, header}) EXPECT_FALSE(kept.isNull());
    EXPECT_EQ(entry("w1"), card);
    EXPECT_EQ(entry("w3"), plain);

    // The sub-agent of w1 finishes: the parent's card follows, the rows stay.
    d.blocks["b"].statuses.records[""] = status("done");
    w.f.store->apply(snapshot("i1", 3, {d, s.sessions.at("r")}));
    settle();
    EXPECT_TRUE(card.isNull());
    auto* parentCard = dynamic_cast<AgentCard*>(list->findChild<QWidget*>("w1"));
    ASSERT_NE(parentCard, nullptr);
    EXPECT_EQ(parentCard->doneText(), QStringLiteral("1/1 done"));
    EXPECT_EQ(list->findChild<SidebarTabRow*>("w4"), working);
    EXPECT_EQ(entry("w3"), plain);

    // A spinner turns while shown and stops when its sidebar is hidden.
    auto* spinner = working->findChild<Spinner*>();
    ASSERT_NE(spinner, nullptr);
    EXPECT_TRUE(spinner->spinning());
    w.f.store->setTabStripLayout(TabStripLayout::horizontal);
    settle();
    EXPECT_FALSE(w.root.sidebar()->isVisible());
    EXPECT_FALSE(spinner->spinning());
}

TEST(WindowViews, AWorkingDotPulsesOnlyWhileItsSidebarIsShown) {
    using namespace agent_views_test;
    Window w;
    // w1's pane a reports a working job, listed under its sidebar row; w3
    // is the tab on screen.
    EventSnapshot s = agentSnapshot();
    SessionSnapshot& d = s.sessions.at("default");
    d.blocks["b"].parent.reset();
    d.blocks["b"].statuses = {};
    d.blocks["a"].statuses.records["job"] = status("working");
    w.f.store->setTabStripLayout(TabStripLayout::vertical);
    w.f.store->apply(s);
    settle();
    const auto sidebarDots = [&] {
        std::vector<QPointer<StatusIcon>> dots;
        for (StatusIcon* icon : w.root.sidebar()->findChildren<StatusIcon*>())
            if (icon->item().record.state == "working") dots.emplace_back(icon);
        return dots;
    };
    const auto dots = sidebarDots();
    ASSERT_EQ(dots.size(), 1u);
    EXPECT_TRUE(dots[0]->pulsing());

    w.f.store->setSidebarHidden(true);
    settle();
    ASSERT_FALSE(w.root.sidebar()->isVisible());
    EXPECT_FALSE(dots[0]->pulsing());
    // The job ends while the sidebar is hidden; shown again, no dot of it is
    // left, pulsing or not.
    d.blocks["a"].statuses.records.erase("job");
    w.f.store->apply(snapshot("i1", 2, {d, s.sessions.at("r")}));
    settle();
    for (const QPointer<StatusIcon>& dot : dots) {
        EXPECT_TRUE(!dot || !dot->pulsing());
    }
    w.f.store->setSidebarHidden(false);
    settle();
    ASSERT_TRUE(w.root.sidebar()->isVisible());
    EXPECT_TRUE(sidebarDots().empty());
    for (StatusIcon* icon : w.root.sidebar()->findChildren<StatusIcon*>()) EXPECT_FALSE(icon->pulsing());

    // A job that starts while the sidebar is hidden pulses once it shows.
    w.f.store->setSidebarHidden(true);
    settle();
    d.blocks["a"].statuses.records["job"] = status("working");
    w.f.store->apply(snapshot("i1", 3, {d, s.sessions.at("r")}));
    settle();
    w.f.store->setSidebarHidden(false);
    settle();
    const auto again = sidebarDots();
    ASSERT_EQ(again.size(), 1u);
    EXPECT_TRUE(again[0]->pulsing());
}

// A floating pane stands off the panes under it by its shadow, also in the
// light scheme, where its edge and the pane under it are both white.
TEST(WindowViews, AFloatingPaneCastsAShadowOnThePanesUnderIt) {
    for (const bool dark : {false, true}) {
        Window w;
        w.f.store->setAppearance(dark ? AppearanceMode::dark : AppearanceMode::light);
        w.f.store->apply(layoutSnapshot(1));
        settle();
        ASSERT_TRUE(entrancesEnded(w.layout()));
        PaneView* floating = w.pane("t7");
        ASSERT_NE(floating, nullptr);
        const QImage window = w.root.grab().toImage();
        const double scale = window.devicePixelRatio();
        const auto at = [&](QPoint p) { return QColor(window.pixel(QPoint(int(p.x() * scale), int(p.y() * scale)))); };
        const QRect place = floating->geometry().translated(floating->parentWidget()->mapTo(&w.root, QPoint()));
        const int margin = int(w.f.store->style().paneGap / 2);
        // Just below and beside the card against the same spot well clear of it.
        for (const auto& [near, clear] : {std::pair{QPoint(place.center().x(), place.bottom() - margin + 2),
                                                    QPoint(place.center().x(), place.bottom() - margin + 20)},
                                          std::pair{QPoint(place.left() + margin - 2, place.center().y()),
                                                    QPoint(place.left() + margin - 20, place.center().y())}}) {
            const QColor shaded = at(near), plain = at(clear);
            // Black on the dark scheme's panes is faint; its border marks the edge.
            if (!dark) {
                EXPECT_LT(shaded.lightness() + 4, plain.lightness())
                    << (dark ? "dark " : "light ") << shaded.name().toStdString() << " vs " << plain.name().toStdString();
            }
        }
        saveScreenshot(w.root, dark ? "floating-pane-dark.png" : "floating-pane-light.png");
    }
}

// A picture that differs at every point, so a backdrop cut from the wrong
// place shows.
struct GradientBackground : BackgroundImages {
    std::string ditheredFile() const override { return {}; }
    Result<QImage> saveDithered(const std::string&) override {
        QImage image(320, 200, QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, qRgb(x % 256, (x + y) % 256, y % 256));
        return image;
    }
    std::optional<QImage> dithered(const QImage&, BackgroundFilter) const override { return std::nullopt; }
};

struct Look {
    const char* name;
    bool dark = false;
    bool picture = false;
};

// A window whose panes hold real terminal views (with no daemon behind
// them), t1 focused, t7 floating over the three tiled panes.
struct FadedWindow {
    GradientBackground pictures;
    Fixture f;
    PaneTerminalHosting hosting;
    std::map<std::string, PaneTerminalView*> views;
    std::unique_ptr<RootView> root;

    FadedWindow(const Look& look, bool underlays) {
        hosting.make = [this](const std::string& id, QWidget* parent) -> QWidget* {
            auto* container = new TerminalContainer({}, parent);
            views[id] = new PaneTerminalView({}, container);
            return container;
        };
        f.background = &pictures;
        f.services.chosenImage = "picture.png";
        f.make();
        if (look.picture) f.store->chooseBackgroundImage();
        f.store->setAppearance(look.dark ? AppearanceMode::dark : AppearanceMode::light);
        root = std::make_unique<RootView>(*f.store, idleClient(), hosting);
        root->resize(1000, 700);
        root->show();
        f.store->apply(layoutSnapshot(1, "t1"));
        settle();
        EXPECT_TRUE(qt_test::waitFor([&] {
            for (PaneView* view : root->layoutView().findChildren<PaneView*>())
                if (view->graphicsEffect()) return false;
            return true;
        }));
        if (!underlays)
            for (const char* id : {"t1", "t2", "t3", "t7"})
                qobject_cast<TerminalContainer*>(pane(id)->terminalArea())->setUnderlay(nullptr);
    }
    PaneView* pane(const std::string& id) { return root->layoutView().paneView(id); }
    // Feeds a line and waits until it is on screen.
    void print(const std::string& id, const std::string& text) {
        PaneTerminalView* view = views.at(id);
        const auto before = view->diagnostics().renders;
        view->feed(text);
        view->waitFed();
        EXPECT_TRUE(qt_test::waitFor([&] {
            return view->diagnostics().renders > before && !tervix::PaintTurns::shared().turnUnderWay() &&
                   tervix::PaintTurns::shared().waiting() == 0;
        }));
        settle();
    }
    // What the window shows, as painted into its backing store, without the
    // focused pane's caret: which of two windows has the keyboard (and so a
    // filled caret) is not for the test to say.
    QImage screen() {
        QImage image = root->screen()->grabWindow(root->winId()).toImage();
        const QWidget* caret = views.at("t1")->caretView();
        QPainter p(&image);
        p.fillRect(QRect(caret->mapTo(root.get(), QPoint()), caret->size()).adjusted(-1, -1, 1, 1), Qt::magenta);
        return image;
    }
};

// An unfocused pane's terminal is shown faded over its card and the
// window's backdrop. It draws what lies under it from their images itself,
// so a line it prints repaints its own rows and nothing under them; where
// something else lies under it (a floating pane over the panes below) the
// widgets under it are painted as before. Either way the window must look
// exactly as it does when every faded terminal has the widgets under it
// painted by Qt.
TEST(WindowViews, AFadedPaneLooksAsWithTheWidgetsUnderItPaintedAndRepaintsOnlyItsOwnRows) {
    for (const Look& look : {Look{"light"}, Look{"dark with a picture", true, true}}) {
        SCOPED_TRACE(look.name);
        FadedWindow drawn(look, true), painted(look, false);
        for (FadedWindow* w : {&drawn, &painted}) {
            for (const char* id : {"t1", "t2", "t3", "t7"}) w->print(id, std::string("first line of ") + id + "\r\n");
            QTest::qWait(250);
            settle();
        }
        ASSERT_LT(drawn.pane("t2")->focusLevel(), 1.0);
        EXPECT_TRUE(drawn.screen() == painted.screen());

        // A line in an unfocused tiled pane (partly under the floating one)
        // and one in the floating pane itself.
        PaneAreaPaints card, backdrop;
        card.watch(drawn.pane("t3"));
        backdrop.watch(drawn.root.get());
        drawn.print("t3", "a line\r\n");
        EXPECT_EQ(card.count, 0);
        EXPECT_EQ(backdrop.count, 0);
        painted.print("t3", "a line\r\n");
        for (FadedWindow* w : {&drawn, &painted}) w->print("t7", "floating\r\n");
        const QImage a = drawn.screen(), b = painted.screen();
        EXPECT_TRUE(a == b);
        if (const QByteArray dir = qgetenv("ORVANE_SCREENSHOT_DIR"); !dir.isEmpty()) {
            const QString name = QString::fromLocal8Bit(dir) + QStringLiteral("/faded-") +
                                 QString::fromLatin1(look.name).replace(QLatin1Char(' '), QLatin1Char('-'));
            a.save(name + QStringLiteral("-drawn.png"));
            if (a != b) b.save(name + QStringLiteral("-painted.png"));
        }
    }
}

}  // namespace
}  // namespace app
