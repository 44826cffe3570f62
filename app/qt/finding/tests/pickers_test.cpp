// The pickers over the store on an in-memory daemon link, driven by real key
// events: the palette's keys and rows, the session picker's rows and keys,
// the host sheets' checks and errors, and the directory popup's keys.
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStyleHints>
#include <QTest>
#include <QToolTip>

#include <QTextDocument>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/qt/widgets/bar_controls.h"
#include "app/qt/shell/command_menus.h"
#include "app/qt/finding/command_picker.h"
#include "app/qt/client/daemon_client.h"
#include "app/qt/finding/directory_completion_popup.h"
#include "app/qt/finding/editor_sheet.h"
#include "app/qt/shell/root_view.h"
#include "app/qt/finding/session_picker.h"
#include "app/qt/shell/shortcut_text.h"
#include "app/qt/tests/event_loop_wait.h"
#include "app/qt/tests/workspace_fixture.h"

namespace app {
namespace {

using namespace workspace_fixture;
using O = JSONValue::Object;

void settleViews() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

DaemonClient& unstartedClient() {
    static DaemonClient client("/nonexistent/orvane-test.sock", "/nonexistent/orvane-daemon");
    return client;
}

// Saved only when ORVANE_SCREENSHOT_DIR names a folder, for a person to look at.
void saveShot(QWidget& widget, const char* name) {
    if (const QByteArray dir = qgetenv("ORVANE_SCREENSHOT_DIR"); !dir.isEmpty())
        widget.grab().save(QString::fromLocal8Bit(dir) + QLatin1Char('/') +
                           QString::fromLatin1(name));
}

std::string text(const JSONValue& v) {
    return v.string() ? *v.string() : std::string();
}

struct Pickers {
    Fixture f;
    PaneTerminalHosting hosting;
    RootView root{*f.store, unstartedClient(), hosting};

    Pickers() {
        root.resize(1100, 700);
        root.show();
        SessionSnapshot remote = session("r", "beta", {"w2"});
        remote.remote = RemoteHost{"h1", "dev", "devbox.lan", std::nullopt, 22};
        f.store->apply(snapshot("i", 1, {session("default", "alpha", {"w1"}), remote}));
        f.daemon.requests.clear();
        settleViews();
    }
    std::vector<O> take() {
        std::vector<O> out;
        for (const auto& p : f.daemon.requests)
            out.push_back(p.body);
        f.daemon.requests.clear();
        return out;
    }
    void key(QWidget* target, int k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::keyClick(target, Qt::Key(k), mods);
        settleViews();
    }
};

TEST(Pickers, PaletteArrowsStopAtTheEndsTypingFiltersAndEscapeCloses) {
    Pickers w;
    w.f.store->setPaletteOpen(true);
    settleViews();
    CommandPicker* palette = w.root.commandPicker();
    ASSERT_NE(palette, nullptr);
    QLineEdit* field = palette->searchField();
    const auto shown = palette->shown();
    ASSERT_GT(shown.size(), 30u);
    EXPECT_EQ(shown[0].id, "Change Session");
    EXPECT_EQ(shown[1].id, "session:default");
    EXPECT_EQ(shown[1].shortcut, std::optional<std::string>("Current"));
    EXPECT_EQ(shown[2].detail, std::optional<std::string>("devbox.lan"));

    w.key(field, Qt::Key_Up);
    EXPECT_EQ(palette->selection(), 0);
    for (std::size_t i = 0; i < shown.size() + 3; ++i)
        w.key(field, Qt::Key_Down);
    EXPECT_EQ(palette->selection(), int(shown.size()) - 1);

    QTest::keyClicks(field, QStringLiteral("sh"));
    settleViews();
    EXPECT_EQ(palette->selection(), 0);
    bool addHost = false;
    for (const PaletteEntry& e : palette->shown())
        addHost |= e.id == kAddRemoteHostID;
    EXPECT_TRUE(addHost);

    // Nothing matches: Return does nothing and the palette stays.
    field->setText(QStringLiteral("no such command"));
    settleViews();
    EXPECT_TRUE(palette->shown().empty());
    w.key(field, Qt::Key_Return);
    EXPECT_TRUE(w.f.store->paletteOpen());
    EXPECT_TRUE(w.take().empty());

    w.key(field, Qt::Key_Escape);
    EXPECT_FALSE(w.f.store->paletteOpen());
    settleViews();
    EXPECT_EQ(w.root.commandPicker(), nullptr);
}

// Counts the paints of a widget.
struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

TEST(Pickers, OpenOverlaysRestWhileNothingChanges) {
    // A focused field's blinking caret is the one paint that belongs at rest:
    // it is stopped here so that any paint counted is one too many.
    QStyleHints* hints = QGuiApplication::styleHints();
    const int flashTime = hints->cursorFlashTime();
    hints->setCursorFlashTime(0);
    struct RestoreFlash {
        QStyleHints* hints;
        int time;
        ~RestoreFlash() { hints->setCursorFlashTime(time); }
    } restore{hints, flashTime};
    Pickers w;
    w.f.store->setPaletteOpen(true);
    w.f.store->setEditor(EditorKind::renameSession);
    settleViews();
    ASSERT_NE(w.root.commandPicker(), nullptr);
    ASSERT_NE(w.root.editorSheet(), nullptr);
    w.root.grab();  // every layer painted once
    PaintCounter counter;
    w.root.commandPicker()->installEventFilter(&counter);
    w.root.editorSheet()->installEventFilter(&counter);
    for (QLineEdit* f : w.root.editorSheet()->findChildren<QLineEdit*>())
        f->installEventFilter(&counter);
    for (int i = 0; i < 20; ++i) {
        w.root.repaint();
        settleViews();
    }
    const int afterRepaints = counter.paints;
    for (int i = 0; i < 20; ++i)
        settleViews();
    EXPECT_EQ(counter.paints, afterRepaints);
}

TEST(Pickers, PaletteRowsRunTheirCommandsAndChangeSessionOpensThePicker) {
    Pickers w;
    w.f.store->setPaletteOpen(true);
    settleViews();
    QTest::keyClicks(w.root.commandPicker()->searchField(), QStringLiteral("Split Pane Down"));
    settleViews();
    w.key(w.root.commandPicker()->searchField(), Qt::Key_Return);
    EXPECT_FALSE(w.f.store->paletteOpen());
    const auto sent = w.take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(text(sent[0].at("type")), "layout.split");

    // A click on a row runs that row, not the highlighted one.
    w.f.store->setPaletteOpen(true);
    settleViews();
    CommandPicker* palette = w.root.commandPicker();
    ASSERT_NE(palette, nullptr);
    QTest::keyClicks(palette->searchField(), QStringLiteral("session"));
    settleViews();
    int changeSession = -1;
    const auto rows = palette->shown();
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].id == "Change Session") changeSession = int(i);
    ASSERT_GT(changeSession, -1);
    QTest::mouseClick(palette, Qt::LeftButton, {},
                      palette->rowRect(changeSession).center().toPoint());
    EXPECT_FALSE(w.f.store->paletteOpen());
    EXPECT_FALSE(w.f.store->sessionPickerOpen());
    ASSERT_TRUE(qt_test::waitFor([&] { return w.f.store->sessionPickerOpen(); }));

    // A click on the backdrop closes without running anything.
    w.f.store->setSessionPickerOpen(false);
    w.f.store->setPaletteOpen(true);
    settleViews();
    w.take();
    QTest::mouseClick(w.root.commandPicker(), Qt::LeftButton, {}, QPoint(5, 690));
    EXPECT_FALSE(w.f.store->paletteOpen());
    EXPECT_TRUE(w.take().empty());
}

TEST(Pickers, SessionPickerCreatesFromAnUnmatchedQueryAndDeletesHostsOnlyFromHostRows) {
    Pickers w;
    w.f.store->setSessionPickerOpen(true);
    settleViews();
    SessionPicker* picker = w.root.sessionPicker();
    ASSERT_NE(picker, nullptr);
    // Showing it refreshes the snapshot and the saved hosts.
    Msg hosts;
    hosts.type = "hosts.list";
    hosts.hosts = std::vector<RemoteHost>{RemoteHost{"h1", "dev", "devbox.lan", std::nullopt, 22},
                                          RemoteHost{"h2", "Pi", "192.168.64.7", "ops", 2222}};
    for (std::size_t i = 0; i < w.f.daemon.requests.size(); ++i)
        if (text(w.f.daemon.requests[i].body.at("type")) == "hosts.list") {
            auto pending = std::move(w.f.daemon.requests[i]);
            w.f.daemon.requests.erase(w.f.daemon.requests.begin() + std::ptrdiff_t(i));
            pending.handler(hosts);
            break;
        }
    w.f.daemon.requests.clear();
    settleViews();
    // Two workspaces, the host without one, New Session, Add Remote Host.
    ASSERT_EQ(picker->rows().count(), 5u);
    saveShot(w.root, "pickers-session-picker.png");
    QLineEdit* field = picker->searchField();

    // Ctrl+Shift+Backspace on a workspace row does nothing; on a host row
    // it asks before deleting.
    w.key(field, Qt::Key_Backspace, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(picker->findChildren<QMessageBox*>().empty());
    w.key(field, Qt::Key_Down);
    w.key(field, Qt::Key_Down);
    EXPECT_EQ(picker->selection(), 2);
    w.key(field, Qt::Key_Backspace, Qt::ControlModifier | Qt::ShiftModifier);
    const auto boxes = picker->findChildren<QMessageBox*>();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0]->text(), QStringLiteral("Delete Pi?"));
    boxes[0]->reject();
    settleViews();
    EXPECT_TRUE(w.take().empty());

    for (int i = 0; i < 10; ++i)
        w.key(field, Qt::Key_Down);
    EXPECT_EQ(picker->selection(), 4);

    // An unmatched query leaves New Session highlighted; Return creates a
    // workspace with the query as typed.
    QTest::keyClicks(field, QStringLiteral(" new one"));
    settleViews();
    EXPECT_EQ(picker->selection(), 0);
    EXPECT_EQ(picker->rows().newSessionRow(), 0u);
    w.key(field, Qt::Key_Return);
    EXPECT_FALSE(w.f.store->sessionPickerOpen());
    const auto sent = w.take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(text(sent[0].at("command").object()->at("label")), " new one");
}

// The tooltips a person finds by resting the pointer anywhere in `area`,
// asked for as Qt asks (a tooltip event where the pointer rests), in the
// order first met.
std::vector<std::string> tooltipsAcross(QWidget* widget, const QRectF& area) {
    std::vector<std::string> found;
    for (double y = area.top() + 2; y < area.bottom(); y += 4)
        for (double x = area.left() + 2; x < area.right(); x += 4) {
            // A tooltip goes down after a delay, keeping its text: a marker
            // text tells a tip shown for this point from one left over.
            const QPoint at{int(x), int(y)};
            QToolTip::showText(widget->mapToGlobal(at), QStringLiteral("\u2205"), widget);
            QHelpEvent help(QEvent::ToolTip, at, widget->mapToGlobal(at));
            QApplication::sendEvent(widget, &help);
            std::string tip = QToolTip::isVisible() ? QToolTip::text().toStdString() : "";
            if (tip == "\u2205") tip.clear();
            if (!tip.empty() && std::find(found.begin(), found.end(), tip) == found.end())
                found.push_back(tip);
        }
    QToolTip::hideText();
    return found;
}
using Tips = std::vector<std::string>;

TEST(Pickers, PaintedButtonsAndFoundMachinesShowTheirHelpTexts) {
    Pickers w;
    w.f.store->setSessionPickerOpen(true);
    settleViews();
    SessionPicker* picker = w.root.sessionPicker();
    ASSERT_NE(picker, nullptr);
    Msg hosts;
    hosts.type = "hosts.list";
    hosts.hosts = std::vector<RemoteHost>{RemoteHost{"h1", "dev", "devbox.lan", std::nullopt, 22},
                                          RemoteHost{"h2", "Pi", "192.168.64.7", "ops", 2222}};
    for (std::size_t i = 0; i < w.f.daemon.requests.size(); ++i)
        if (text(w.f.daemon.requests[i].body.at("type")) == "hosts.list") {
            auto pending = std::move(w.f.daemon.requests[i]);
            w.f.daemon.requests.erase(w.f.daemon.requests.begin() + std::ptrdiff_t(i));
            pending.handler(hosts);
            break;
        }
    settleViews();
    // alpha, beta (on dev), the host Pi, New Session, Add Remote Host.
    ASSERT_EQ(picker->rows().count(), 5u);
    const int fresh = int(picker->rows().newSessionRow());

    // Nothing under the pointer: every row shows its shortcut, New Session too.
    QTest::mouseMove(picker, picker->panelRect().topLeft().toPoint() + QPoint(20, 10));
    settleViews();
    EXPECT_TRUE(picker->shortcutShown(0));
    EXPECT_EQ(picker->shortcutShown(fresh), shortcutText(CommandAction::newSession));
    EXPECT_EQ(tooltipsAcross(picker, picker->rowRect(2)),
              Tips{"Direct connection to Pi over Tailscale"});

    // A workspace row under the pointer trades its shortcut for its buttons;
    // New Session keeps its own.
    QTest::mouseMove(picker, picker->rowRect(1).center().toPoint());
    settleViews();
    EXPECT_FALSE(picker->shortcutShown(1));
    EXPECT_TRUE(picker->shortcutShown(0));
    EXPECT_EQ(picker->shortcutShown(fresh), shortcutText(CommandAction::newSession));
    EXPECT_EQ(tooltipsAcross(picker, picker->rowRect(1)),
              (Tips{"Edit dev connection", "Delete beta workspace"}));
    QTest::mouseMove(picker, picker->rowRect(2).center().toPoint());
    settleViews();
    EXPECT_EQ(tooltipsAcross(picker, picker->rowRect(2)),
              (Tips{"Edit Pi connection", "Delete Pi host (Ctrl+Shift+Backspace)",
                           "Direct connection to Pi over Tailscale"}));
    w.f.store->setSessionPickerOpen(false);
    settleViews();

    // The add-host sheet: the clear button of the address and the found machines.
    w.f.store->setEditor(EditorKind::addHost);
    settleViews();
    auto* sheet = qobject_cast<EditorSheet*>(w.root.editorSheet());
    ASSERT_NE(sheet, nullptr);
    Msg tailnet, vms;
    tailnet.type = "hosts.tailnet";
    tailnet.hosts =
        std::vector<RemoteHost>{RemoteHost{"t1", "laptop", "laptop.tail.ts.net", std::nullopt, 22}};
    vms.type = "hosts.vms";
    vms.hosts = std::vector<RemoteHost>{};
    w.f.daemon.answer(tailnet);
    w.f.daemon.answer(vms);
    QTest::keyClicks(sheet->addressField(), QStringLiteral("lap"));
    settleViews();
    ASSERT_EQ(sheet->matchingHosts().size(), 1u);
    EXPECT_EQ(tooltipsAcross(sheet, sheet->cardRect()),
              (Tips{"Clear address", "Save laptop.tail.ts.net and connect with SSH"}));
    w.f.store->setEditor(std::nullopt);
    settleViews();

    // The rename sheet: its close button and the clear button of its field.
    w.f.store->setEditor(EditorKind::renameSession);
    settleViews();
    sheet = qobject_cast<EditorSheet*>(w.root.editorSheet());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(tooltipsAcross(sheet, sheet->cardRect()), (Tips{"Close", "Clear"}));
    w.f.store->setEditor(std::nullopt);
    settleViews();

    // The palette: the clear button of a search with text.
    w.f.store->setPaletteOpen(true);
    settleViews();
    CommandPicker* palette = w.root.commandPicker();
    ASSERT_NE(palette, nullptr);
    EXPECT_TRUE(tooltipsAcross(palette, palette->panelRect()).empty());
    QTest::keyClicks(palette->searchField(), QStringLiteral("split"));
    settleViews();
    EXPECT_EQ(tooltipsAcross(palette, palette->panelRect()), Tips{"Clear search"});
}

// The top bar's workspace button on a remote workspace: the host's program
// tile inside the button's icon slot, nothing cut off at the bar's edge; the
// button drawn before, on a local workspace, is not what it shows then.
TEST(Pickers, ARemoteWorkspaceShowsItsHostTileWholeInTheTopBar) {
    Pickers w;
    settleViews();
    auto* button = w.root.findChild<WorkspacePickerButton*>();
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isVisible());
    const QColor tile = QColor::fromRgb(*Program(Program::Kind::ssh).badge().color);
    const auto tilePixels = [&] {
        const QImage image = button->grab().toImage();
        const double scale = image.devicePixelRatio();
        int inSlot = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (std::abs(c.red() - tile.red()) < 8 && std::abs(c.green() - tile.green()) < 8 &&
                    std::abs(c.blue() - tile.blue()) < 8) {
                    ++inSlot;
                    EXPECT_GE(x, 0);
                    EXPECT_LT(x / scale, 14.5);  // within the 14-wide slot
                }
            }
        return inSlot;
    };
    EXPECT_EQ(tilePixels(), 0);
    w.f.store->selectSession("r");
    settleViews();
    saveShot(w.root, "top-bar-remote-workspace.png");
    EXPECT_GT(tilePixels(), 60);
}

// A command error in the top bar is one line within 260 points, cut at its
// end (it took two lines before, and a long one could not be read); a text
// of several lines (the configuration file's unusable lines) is joined on
// it by "; ". The tooltip holds the whole text, a line to each of its lines.
// An editor's refusal names the file first, so the path stays in view.
TEST(Pickers, TheTopBarShowsAnErrorOnOneLineWithTheWholeTextInItsTooltip) {
    const std::string editor =
        "~/.config/orvane/config.orvane was not opened: no text editor is set for plain text "
        "(xdg-mime query "
        "default text/plain) and no program opens the file";
    const std::string lines =
        "config.orvane: 5 unusable lines\nline 1: Theme not found: Nord Wrong\nline 2: cursor-style "
        "\"beam\" is not block, "
        "bar or underline\n"
        "line 3: unfocused-pane-opacity \"1.5\" is not between 0 and 1\nline 4: sidebar-position "
        "\"rigth\" is not "
        "left or right\nline 5: \"fontsize\" is not a setting";
    const struct {
        std::string error;
        std::string shownFirst;  // what the line shows whole from its start
        bool cut;
    } cases[] = {
        {"Tab not found", "Tab not found", false},
        {editor, "~/.config/orvane/config.orvane was not", true},
        {lines, "config.orvane: 5 unusable lines; line 1:", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        Pickers w;
        w.f.store->renameTab("x");
        w.f.daemon.answer(fail(c.error));
        settleViews();
        ASSERT_EQ(w.f.store->commandError(), c.error);
        QLabel* shown = nullptr;
        for (QLabel* label : w.root.findChild<BarStatus*>()->findChildren<QLabel*>())
            if (label->isVisible() && !label->toolTip().isEmpty()) shown = label;
        ASSERT_NE(shown, nullptr);
        const QString line = shown->text();
        EXPECT_FALSE(line.contains(QLatin1Char('\n'))) << line.toStdString();
        EXPECT_LE(shown->maximumWidth(), 260);
        EXPECT_LE(shown->fontMetrics().horizontalAdvance(line), shown->maximumWidth())
            << line.toStdString();
        EXPECT_TRUE(line.startsWith(QString::fromStdString(c.shownFirst))) << line.toStdString();
        EXPECT_EQ(line.endsWith(QChar(0x2026)), c.cut) << line.toStdString();
        QTextDocument tip;
        tip.setHtml(shown->toolTip());
        EXPECT_EQ(tip.toPlainText().replace(QChar::LineSeparator, QLatin1Char('\n')).toStdString(),
                  c.error);
        if (&c == &cases[2]) saveShot(w.root, "top-bar-long-error.png");
    }
}

TEST(Pickers, SelectTabWhilePickerIsOpenSelectsAWorkspace) {
    Pickers w;
    w.f.store->setSessionPickerOpen(true);
    settleViews();
    const Command* second = nullptr;
    for (const Command& c : Command::all())
        if (c.action == CommandAction::selectTab && c.tab == 2) second = &c;
    ASSERT_NE(second, nullptr);
    runCommand(*second, *w.f.store);
    EXPECT_EQ(w.f.store->sessionID(), "r");
    EXPECT_FALSE(w.f.store->sessionPickerOpen());
    // A position past the end does nothing.
    w.f.store->setSessionPickerOpen(true);
    runCommand(*Command::forChord(LinuxChord{U'9', true, true, false}), *w.f.store);
    EXPECT_EQ(w.f.store->sessionID(), "r");
    EXPECT_TRUE(w.f.store->sessionPickerOpen());
}

TEST(Pickers, AddHostChecksTheAddressAndPicksFoundMachinesWithTheArrows) {
    Pickers w;
    w.f.store->setEditor(EditorKind::addHost);
    settleViews();
    auto* sheet = qobject_cast<EditorSheet*>(w.root.editorSheet());
    ASSERT_NE(sheet, nullptr);
    // The found machines: one VM, one on the tailnet.
    ASSERT_EQ(w.f.daemon.requests.size(), 2u);
    Msg tailnet, vms;
    tailnet.type = "hosts.tailnet";
    tailnet.hosts =
        std::vector<RemoteHost>{RemoteHost{"t1", "laptop", "laptop.tail.ts.net", std::nullopt, 22}};
    vms.type = "hosts.vms";
    vms.hosts = std::vector<RemoteHost>{RemoteHost{"v1", "kali", "192.168.64.3", "root", 2200}};
    w.f.daemon.answer(tailnet);
    w.f.daemon.answer(vms);
    settleViews();
    QLineEdit* field = sheet->addressField();
    EXPECT_EQ(sheet->hintText(),
              QStringLiteral("Type the address of an SSH host, or pick a machine"));
    ASSERT_EQ(sheet->matchingHosts().size(), 2u);
    EXPECT_EQ(sheet->matchingHosts()[0].id, "v1");

    w.key(field, Qt::Key_Return);
    EXPECT_EQ(sheet->hostError(), std::optional<std::string>("Type an SSH host address."));
    QTest::keyClicks(field, QStringLiteral("https://devbox"));
    settleViews();
    EXPECT_EQ(sheet->hostError(), std::nullopt);
    EXPECT_EQ(sheet->hintText(), QStringLiteral("Press Return to save and connect with SSH"));
    w.key(field, Qt::Key_Return);
    EXPECT_EQ(sheet->hostError(),
              std::optional<std::string>(
                  "Use ssh://user@host or a host name; HTTPS is not an SSH address."));
    EXPECT_TRUE(w.take().empty());

    // The arrows: Down through the matches and no further; Up from the
    // first row removes the highlight.
    field->clear();
    QTest::keyClicks(field,
                     QStringLiteral("  A "));  // both labels hold it; the spaces do not count
    settleViews();
    ASSERT_EQ(sheet->matchingHosts().size(), 2u);
    for (int i = 0; i < 4; ++i)
        w.key(field, Qt::Key_Down);
    EXPECT_EQ(sheet->hostSelection(), std::optional<int>(1));
    w.key(field, Qt::Key_Up);
    w.key(field, Qt::Key_Up);
    EXPECT_EQ(sheet->hostSelection(), std::nullopt);
    w.key(field, Qt::Key_Down);
    EXPECT_EQ(sheet->hintText(),
              QStringLiteral("Press Return to save and connect to this machine"));
    saveShot(w.root, "pickers-add-host.png");
    w.key(field, Qt::Key_Return);
    // The machine is saved with its port and without its user; the sheet closes.
    EXPECT_EQ(w.f.store->editor(), std::nullopt);
    const auto sent = w.take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(text(sent[0].at("type")), "hosts.add");
    const O& host = *sent[0].at("host").object();
    EXPECT_EQ(text(host.at("hostname")), "192.168.64.3");
    EXPECT_TRUE(host.at("user").isNull());
    EXPECT_EQ(*host.at("port").number(), 2200);

    // A typed address is parsed and saved under its short name.
    w.f.store->setEditor(EditorKind::addHost);
    settleViews();
    sheet = qobject_cast<EditorSheet*>(w.root.editorSheet());
    w.take();
    QTest::keyClicks(sheet->addressField(), QStringLiteral(" ops@devbox.lan:2222 "));
    w.key(sheet->addressField(), Qt::Key_Return);
    const auto added = w.take();
    ASSERT_EQ(added.size(), 1u) << text(added[0].at("type"));
    const O& typed = *added[0].at("host").object();
    EXPECT_EQ(text(typed.at("label")), "devbox");
    EXPECT_EQ(text(typed.at("hostname")), "devbox.lan");
    EXPECT_EQ(text(typed.at("user")), "ops");
    EXPECT_EQ(*typed.at("port").number(), 2222);
}

TEST(Pickers, EditHostShowsParseAndDaemonErrorsAndSavesAgain) {
    Pickers w;
    w.f.store->beginEditingHost(RemoteHost{"h1", "dev", "devbox.lan", std::nullopt, 22});
    settleViews();
    auto* sheet = qobject_cast<EditorSheet*>(w.root.editorSheet());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->labelField()->text(), QStringLiteral("dev"));
    EXPECT_EQ(sheet->hostnameField()->text(), QStringLiteral("devbox.lan"));
    EXPECT_EQ(sheet->usernameField()->text(), QString());
    EXPECT_EQ(sheet->portField()->text(), QStringLiteral("22"));

    sheet->portField()->clear();
    w.key(sheet->portField(), Qt::Key_Return);
    EXPECT_EQ(sheet->hostError(),
              std::optional<std::string>("SSH port must be between 1 and 65535."));

    sheet->portField()->setText(QStringLiteral("2200"));
    sheet->usernameField()->setText(QStringLiteral(" builder "));
    w.take();
    w.key(sheet->usernameField(), Qt::Key_Return);
    EXPECT_EQ(sheet->saveButton()->text(), QStringLiteral("Saving\u2026"));
    EXPECT_FALSE(sheet->saveButton()->isEnabled());
    ASSERT_EQ(w.f.daemon.requests.size(), 1u);
    const O& host = *w.f.daemon.requests.front().body.at("host").object();
    EXPECT_EQ(text(host.at("user")), "builder");
    EXPECT_EQ(*host.at("port").number(), 2200);
    // A second Return while saving sends nothing.
    w.key(sheet->usernameField(), Qt::Key_Return);
    EXPECT_EQ(w.f.daemon.requests.size(), 1u);
    w.f.daemon.answer(Result<Msg>(Error{"unknown variant `hosts.update`, expected one of …"}));
    settleViews();
    EXPECT_EQ(sheet->hostError(),
              std::optional<std::string>("The running Orvane daemon is older than this app. "
                                         "Restart the daemon to edit connections."));
    EXPECT_TRUE(sheet->saveButton()->isEnabled());
    EXPECT_EQ(w.f.store->editor(), std::optional<EditorKind>(EditorKind::editHost));
    saveShot(w.root, "pickers-edit-host.png");

    // An empty host name disables Save; Return then names the field.
    sheet->hostnameField()->clear();
    settleViews();
    EXPECT_FALSE(sheet->saveButton()->isEnabled());
    w.key(sheet->hostnameField(), Qt::Key_Return);
    EXPECT_EQ(sheet->hostError(), std::optional<std::string>("Enter a valid SSH host name."));
}

TEST(Pickers, RenameTrimsSpacesAndRefusesAnEmptyName) {
    Pickers w;
    w.f.store->setEditor(EditorKind::renameSession);
    settleViews();
    auto* sheet = qobject_cast<EditorSheet*>(w.root.editorSheet());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->labelField()->text(), QStringLiteral("alpha"));
    sheet->labelField()->setText(QStringLiteral("   "));
    settleViews();
    EXPECT_FALSE(sheet->saveButton()->isEnabled());
    w.key(sheet->labelField(), Qt::Key_Return);
    EXPECT_EQ(w.f.store->editor(), std::optional<EditorKind>(EditorKind::renameSession));
    EXPECT_TRUE(w.take().empty());
    sheet->labelField()->setText(QStringLiteral("  Dev  "));
    w.key(sheet->labelField(), Qt::Key_Return);
    EXPECT_EQ(w.f.store->editor(), std::nullopt);
    const auto sent = w.take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(text(sent[0].at("command").object()->at("label")), "Dev");
    // Escape closes without saving.
    w.f.store->setEditor(EditorKind::newSession);
    settleViews();
    w.key(qobject_cast<EditorSheet*>(w.root.editorSheet())->labelField(), Qt::Key_Escape);
    EXPECT_EQ(w.f.store->editor(), std::nullopt);
    EXPECT_TRUE(w.take().empty());
}

// A rename field opens holding the old name selected: what is typed
// replaces it, and the name sent is the typed one alone.
TEST(Pickers, RenameFieldsSelectTheOldNameSoTypingReplacesIt) {
    const struct {
        EditorKind kind;
        const char* old;
        bool tab;  // the command names the tab
    } cases[] = {
        {EditorKind::renameTab, "w1", true},
        {EditorKind::renameSession, "alpha", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.old);
        Pickers w;
        w.f.store->setEditor(c.kind);
        settleViews();
        auto* sheet = qobject_cast<EditorSheet*>(w.root.editorSheet());
        ASSERT_NE(sheet, nullptr);
        QLineEdit* field = sheet->labelField();
        EXPECT_EQ(field->text(), QString::fromUtf8(c.old));
        EXPECT_EQ(field->selectedText(), QString::fromUtf8(c.old));
        QTest::keyClicks(field, QStringLiteral("Build"));
        EXPECT_EQ(field->text(), QStringLiteral("Build"));
        w.key(field, Qt::Key_Return);
        const auto sent = w.take();
        ASSERT_EQ(sent.size(), 1u);
        const O& command = *sent[0].at("command").object();
        EXPECT_EQ(text(command.at("op")), "label");
        EXPECT_EQ(command.count("window"), c.tab ? 1u : 0u);
        EXPECT_EQ(text(command.at("label")), "Build");
    }
}

TEST(Pickers, DirectoryPopupKeysCompleteFoldersAndPassOnWhatTheyDoNotUse) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("orvane-popup-" + std::to_string(::getpid()));
    fs::create_directories(dir / "alpha");
    fs::create_directories(dir / "beta");
    std::ofstream(dir / "notes.txt") << "x";
    Pickers w;
    w.f.store->setEditor(EditorKind::goDirectory);
    settleViews();
    auto* popup = qobject_cast<DirectoryPopup*>(w.root.editorSheet());
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->field()->text(), QStringLiteral("~/"));
    popup->field()->setText(QString::fromStdString(dir.string() + "/"));
    ASSERT_TRUE(qt_test::waitFor([&] { return popup->candidates().size() == 3; }));
    EXPECT_EQ(popup->candidates()[0].name, "alpha");
    EXPECT_EQ(popup->candidates()[2].name, "notes.txt");
    QLineEdit* field = popup->field();

    // Up without a highlight is passed on (the field keeps it as a key of its own).
    QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
    EXPECT_FALSE(popup->eventFilter(field, &up));
    for (int i = 0; i < 5; ++i)
        w.key(field, Qt::Key_Down);
    EXPECT_EQ(popup->selection(), std::optional<int>(2));
    // Tab on a file completes nothing and keeps the focus.
    w.key(field, Qt::Key_Tab);
    EXPECT_EQ(field->text().toStdString(), dir.string() + "/");
    EXPECT_EQ(QApplication::focusWidget() == field || !QApplication::focusWidget(), true);
    w.key(field, Qt::Key_Up);
    w.key(field, Qt::Key_Up);
    w.key(field, Qt::Key_Up);
    EXPECT_EQ(popup->selection(), std::nullopt);
    // Tab without a highlight completes the first row.
    w.key(field, Qt::Key_Tab);
    EXPECT_EQ(field->text().toStdString(), (dir / "alpha").string() + "/");
    EXPECT_EQ(popup->selection(), std::nullopt);
    ASSERT_TRUE(qt_test::waitFor([&] { return popup->candidates().empty(); }));
    // Down with no rows is passed on.
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    EXPECT_FALSE(popup->eventFilter(field, &down));

    // Return opens the typed folder: without a shell in the pane, a new tab there.
    w.take();
    w.key(field, Qt::Key_Return);
    EXPECT_EQ(w.f.store->editor(), std::nullopt);
    const auto sent = w.take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(text(sent[0].at("type")), "layout.tab");
    EXPECT_EQ(text(sent[0].at("cwd")), (dir / "alpha").string() + "/");
    fs::remove_all(dir);
}

}  // namespace
}  // namespace app
