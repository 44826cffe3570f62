// The Server and Remote settings pages and the pairing sheet over the store
// on an in-memory daemon link.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include "app/core/server/lid_awake.h"
#include "app/core/server/server_pane_model.h"
#include "app/qt/shell/app_delegate.h"
#include "app/qt/client/daemon_client.h"
#include "app/qt/server/pairing_code_sheet.h"
#include "app/qt/server/server_pane_services.h"
#include "app/qt/server/server_menu_tray.h"
#include "app/qt/settings/settings_connections_pane.h"
#include "app/qt/server/server_pane_view.h"
#include "app/qt/settings/settings_window.h"
#include "app/qt/tests/settings_fixture.h"

namespace app {
namespace {

using namespace settings_test;
using qt_test::waitFor;

// Stands in for the machine's power: plugged in, lid open, each keep-awake call succeeding. Tests
// change the outcome through missing alone.
struct NoPower : PowerSystem {
    // Unset means the power system is available; a set text becomes the error of available(). It
    // is read on each call, so a test can change it while the pane is live.
    std::optional<std::string> missing;
    Result<void> available() override {
        if (missing) return fail(*missing);
        return {};
    }
    bool onPower() override { return true; }
    bool lidClosed() override { return false; }
    Result<void> keepAwake(bool) override { return {}; }
    void sleepNow() override {}
};

// Builds a status reply in which the node state and the certificate vary; the fixed name, login
// and sign-in address are what the tests expect to see on the page.
Msg serverStatus(std::string state, bool cert = false) {
    Msg m;
    m.type = "server.status";
    m.pid = 4242;
    TailscaleDevice t;
    t.state = std::move(state);
    t.name = "studio.tail1.ts.net";
    t.cert = cert;
    t.login = "ada@example.com";
    t.auth_url = "https://login.example/a/1";
    m.tailscale = t;
    return m;
}

// Member order matters: lid takes references to power and f.defaults, so both come first.
// Destruction runs in reverse, so the pane goes before the services and the fixture it was built
// on.
struct ServerPaneTest : ::testing::Test {
    SettingsFixture f;
    NoPower power;
    LidAwake lid{power, f.defaults};
    ServerPaneServices services;
    int restarts = 0;
    std::vector<QUrl> opened;
    std::unique_ptr<ServerPane> pane;

    ServerPaneTest() {
        // With these gone, the pane's own first status request is the sole entry that the tests
        // start from.
        f.daemon.requests.clear();  // the store's start-up requests
        services.link = &f.daemon;
        services.lid = &lid;
        services.computerName = "Lab's MacBook Pro";
        // Counts the call and reports success, so no process is touched.
        services.restartDaemon = [this]() -> Result<void> {
            ++restarts;
            return {};
        };
        // Records the address where a browser would otherwise open, so tests can count the
        // openings.
        services.openUrl = [this](const QUrl& url) { opened.push_back(url); };
        // Must be set before the pane is built, because the pane gets its services through the
        // context and not as an argument.
        f.context->server = &services;
        pane = std::make_unique<ServerPane>(*f.context);
        pane->resize(640, 720);
        pane->show();
    }
    // Type of the newest request. The list must not be empty, and the body must hold a string
    // under "type".
    std::string lastType() const { return *f.daemon.requests.back().body.at("type").string(); }
    // Finds a child by object name and type. A miss gives null, which most callers dereference at
    // once, so a renamed widget crashes the test instead of failing an expectation.
    template <class W>
    W* find(const char* name) const {
        return pane->findChild<W*>(QString::fromLatin1(name));
    }
    QString text(const char* name) const { return find<QLabel>(name)->text(); }
};

TEST_F(ServerPaneTest, PollsStatusAndShowsTheAddressOnceCertified) {
    ASSERT_EQ(f.daemon.requests.size(), 1u);
    EXPECT_EQ(lastType(), "server.status");
    EXPECT_EQ(text("serverStatusLine"), "Checking\u2026");
    // The default is derived from "Lab's MacBook Pro": lower case, apostrophe dropped, spaces
    // turned into hyphens, then "-orvane" added.
    EXPECT_EQ(find<QLineEdit>("preferredHostname")->text(), "labs-macbook-pro-orvane");
    // Written straight to the defaults, not through the switch, so no listen request joins the
    // pending status request that the next line answers.
    f.defaults.setBoolean(UserDefaults::kServerListenOnTailnet, true);
    f.daemon.answer(serverStatus("Running"));
    // A running node is not enough: until the reply has cert set, the page holds back the address
    // and pairing stays disabled.
    EXPECT_EQ(text("serverAddress"), "Waiting for an HTTPS certificate\u2026");
    EXPECT_FALSE(find<QPushButton>("pair")->isEnabled());
    EXPECT_EQ(text("nodeDetail"), "Signed in as ada@example.com");
    // The next poll follows the reply.
    ASSERT_TRUE(waitFor([&] { return !f.daemon.requests.empty(); }, 5000));
    f.daemon.answer(serverStatus("Running", true));
    EXPECT_EQ(text("serverAddress"), "https://studio.tail1.ts.net");
    EXPECT_TRUE(find<QPushButton>("pair")->isEnabled());
    find<QToolButton>("copyAddress")->click();
    EXPECT_EQ(QApplication::clipboard()->text(), "https://studio.tail1.ts.net");
    // A failed poll clears the reply and says why.
    ASSERT_TRUE(waitFor([&] { return !f.daemon.requests.empty(); }, 5000));
    f.daemon.answer(Error("daemon disconnected"));
    EXPECT_EQ(text("serverStatusLine"), "daemon disconnected");
    EXPECT_EQ(text("tags"), "None");
    // Hidden: the poll stops.
    pane->hide();
    // The failed poll has just been answered, so the list is empty here. The wait gives a poll
    // that was still running time to show itself.
    QTest::qWait(2500);
    EXPECT_TRUE(f.daemon.requests.empty());
}

TEST_F(ServerPaneTest, TheLidSwitchWithoutThePowerSystemGoesBackOffAndSaysWhy) {
    power.missing =
        "Staying awake with the lid closed needs UPower on the system bus, and it does not "
        "answer: The name org.freedesktop.UPower was not provided by any .service files";
    QCheckBox* box = find<QCheckBox>("stayAwake");
    box->click();
    EXPECT_FALSE(box->isChecked());
    // Accepts both an option never written and one written back to false.
    EXPECT_EQ(f.defaults.boolean(kStayAwakeWithLidClosed).value_or(false), false);
    EXPECT_EQ(text("serverError").toStdString(), *power.missing);
    EXPECT_TRUE(find<QLabel>("serverError")->isVisible());
    // The next click asks again and succeeds, which must also take down the error left by the
    // first one.
    power.missing.reset();
    box->click();
    EXPECT_TRUE(box->isChecked());
    EXPECT_TRUE(find<QLabel>("serverError")->isHidden());
}

TEST_F(ServerPaneTest, AFailedListenTurnsServingOffAndShowsTheError) {
    // Drops the pending status request, so that the listen request is at index 0 and gets the
    // answer below.
    f.daemon.requests.clear();
    find<QCheckBox>("serveOverTailscale")->click();
    ASSERT_EQ(f.daemon.requests.size(), 1u);
    // The expected body is built after the click, from the defaults as the click left them.
    EXPECT_EQ(f.daemon.requests[0].body,
              serverListenRequest(true, f.defaults, "Lab's MacBook Pro"));
    f.daemon.answer(Error("tailscale failed to start"));
    EXPECT_EQ(f.defaults.boolean(UserDefaults::kServerListenOnTailnet), false);
    EXPECT_FALSE(find<QCheckBox>("serveOverTailscale")->isChecked());
    EXPECT_EQ(text("serverError"), "tailscale failed to start");
    EXPECT_EQ(lastType(), "server.status");  // a refresh follows
    // Removes that refresh, so the limit request stands alone.
    f.daemon.requests.clear();
    // The limit switch while serving is off sends enable false.
    find<QCheckBox>("limitToAccount")->click();
    ASSERT_EQ(f.daemon.requests.size(), 1u);
    EXPECT_EQ(f.daemon.requests[0].body.at("enable"), JSONValue(false));
    // One click yields limit false, so the option starts switched on.
    EXPECT_EQ(f.daemon.requests[0].body.at("limit"), JSONValue(false));
    // An empty reply counts as success and clears the error of the failed listen.
    f.daemon.answer(Msg{});
    EXPECT_TRUE(find<QLabel>("serverError")->isHidden());
}

// Every label of the page in full: none shorter than its text needs, none
// over another, once the error line shows too.
TEST_F(ServerPaneTest, AnErrorLineLeavesEveryLabelWholeInTheWindow) {
    // The fixture's pane goes first, so that requests and answers belong to the page inside the
    // window.
    pane.reset();
    // The window picks its first page from this key, so it has to be stored before construction.
    // With another page the cast below gives null.
    f.defaults.setString("settingsPane", "server");
    SettingsWindow window(*f.context);
    window.show();
    auto* page = dynamic_cast<ServerPane*>(window.page());
    ASSERT_NE(page, nullptr);
    f.daemon.requests.clear();
    page->findChild<QCheckBox*>(QStringLiteral("serveOverTailscale"))->click();
    ASSERT_FALSE(f.daemon.requests.empty());
    // Long enough to need wrapping, which makes the error line grow and push at its neighbours.
    f.daemon.answer(Error("tailscale failed to start: the node could not reach the coordination "
                          "server within the time allowed"));
    // Layout changes are posted as events; without this the geometry read below would be from
    // before the error line appeared.
    QCoreApplication::processEvents();
    ASSERT_FALSE(page->findChild<QLabel*>(QStringLiteral("serverError"))->isHidden());
    // Saves a picture, scrolled to the end, when the variable names a directory; otherwise the
    // block is skipped.
    if (const QByteArray dir = qgetenv("ORVANE_SCREENSHOT_DIR"); !dir.isEmpty()) {
        auto* scroll = page->findChild<QScrollArea*>(QStringLiteral("settingsScroll"));
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        window.grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/server-pane-error.png"));
    }
    std::vector<std::pair<QString, QRect>> shown;
    for (QLabel* label : page->findChildren<QLabel*>()) {
        // Visibility is asked relative to the page. Hidden and empty labels have no text to cut
        // off or cover, so they are left out.
        if (!label->isVisibleTo(page) || label->text().isEmpty()) continue;
        // Only a wrapping label has a height that depends on its width; the others are checked for
        // overlap alone.
        if (label->wordWrap()) {
            EXPECT_GE(label->height(), label->heightForWidth(label->width()))
                << label->text().toStdString();
        }
        // Labels sit in different parents, so positions are mapped to the page before they can be
        // compared.
        shown.push_back({label->text(), QRect(label->mapTo(page, QPoint(0, 0)), label->size())});
    }
    // Compares each pair once. Touching is allowed: a label 20 high at y 0 covers rows 0 to 19 and
    // does not intersect one starting at 20.
    for (std::size_t i = 0; i < shown.size(); ++i)
        for (std::size_t j = i + 1; j < shown.size(); ++j)
            EXPECT_FALSE(shown[i].second.intersects(shown[j].second))
                << shown[i].first.toStdString() << " / " << shown[j].first.toStdString();
}

TEST_F(ServerPaneTest, HostnameFieldStoresTheEmptyStringForTheDefault) {
    QLineEdit* field = find<QLineEdit>("preferredHostname");
    f.daemon.requests.clear();
    field->setText("   ");
    // Setting the text does not commit it; Return does. The blanks are trimmed to an empty string
    // for storage, while the field goes back to showing the derived name.
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(f.defaults.string(kServerTailscaleHostname), "");
    EXPECT_EQ(field->text(), "labs-macbook-pro-orvane");
    EXPECT_TRUE(f.daemon.requests.empty());  // not serving: nothing sent
    // Once serving is on, a committed name is also sent to the daemon, trimmed from " studio " to
    // "studio".
    f.defaults.setBoolean(UserDefaults::kServerListenOnTailnet, true);
    field->setText(" studio ");
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(f.defaults.string(kServerTailscaleHostname), "studio");
    ASSERT_EQ(f.daemon.requests.size(), 1u);
    EXPECT_EQ(f.daemon.requests[0].body.at("hostname"), JSONValue("studio"));
}

TEST_F(ServerPaneTest, SignInOpensOnlyHttpsAndRestartAsksFirst) {
    f.defaults.setBoolean(UserDefaults::kServerListenOnTailnet, true);
    Msg status = serverStatus("NeedsLogin");
    f.daemon.answer(status);
    EXPECT_EQ(text("nodeDetail"),
              "Orvane joins your tailnet as its own device, labs-macbook-pro-orvane.");
    // In the NeedsLogin state this button opens the sign-in address from the reply.
    find<QPushButton>("nodeButton")->click();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QUrl("https://login.example/a/1"));
    // Three wrong schemes, and an https address with no host, which a check of the scheme alone
    // would let through.
    for (const char* bad :
         {"file:///etc/passwd", "http://login.example/a", "javascript:alert(1)", "https://"}) {
        // Puts a request in flight for the answer to meet, so each bad address arrives as a real
        // status reply.
        pane->refreshStatus();
        status.tailscale->auth_url = bad;
        f.daemon.answer(status);
        pane->signIn();
    }
    // Still the one opening from the good address.
    EXPECT_EQ(opened.size(), 1u);

    find<QPushButton>("restartServer")->click();
    ASSERT_TRUE(pane->confirmation());
    EXPECT_EQ(pane->confirmation()->text(), "Restart Orvane Server?");
    // Dismissing the question must leave the server alone; the count rises only after the named
    // button is clicked.
    pane->confirmation()->reject();
    EXPECT_EQ(restarts, 0);
    find<QPushButton>("restartServer")->click();
    // The button is found by its text, since a message box orders its buttons by platform.
    for (QAbstractButton* b : pane->confirmation()->buttons())
        if (b->text() == "Restart Server") b->click();
    EXPECT_EQ(restarts, 1);
    // Down: the header says so and the restart is disabled.
    pane->setDaemonState(true, false);
    EXPECT_EQ(text("serverStatusLine"), "Not running");
    EXPECT_FALSE(find<QPushButton>("restartServer")->isEnabled());
}

TEST_F(ServerPaneTest, TheLidSwitchGoesThroughTheOption) {
    find<QCheckBox>("stayAwake")->click();
    EXPECT_EQ(f.defaults.boolean(kStayAwakeWithLidClosed), true);
    // Checks that the click reached the lid object too, not just the stored option and the box.
    EXPECT_EQ(lid.applied(), true);
    EXPECT_TRUE(find<QCheckBox>("stayAwake")->isChecked());
}

TEST(PairSheet, CodeIsOneModulePerPixelAndReturnCloses) {
    const QImage code = PairSheet::qrCode("orvane://connect?address=studio.tail1.ts.net");
    // A QR code of version n has 17 + 4n modules a side, so version 4 gives 33. A longer address
    // may need a higher version and a larger image.
    EXPECT_EQ(code.size(), QSize(33, 33));
    // Opaque black in the corner is the edge of a finder pattern, so the image has no quiet margin
    // of its own.
    EXPECT_EQ(code.pixel(0, 0), 0xff000000u);
    PairSheet sheet("studio.tail1.ts.net");
    sheet.show();
    EXPECT_EQ(sheet.findChild<QLabel*>("pairAddress")->text(), "studio.tail1.ts.net");
    ASSERT_TRUE(sheet.findChild<QWidget*>("pairCode"));
    QTest::keyClick(&sheet, Qt::Key_Return);
    EXPECT_FALSE(sheet.isVisible());
    // Return must close the sheet as accepted, not as rejected.
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
}

// Fills the five fields these tests use and leaves the rest of the host at its defaults.
RemoteHost host(std::string id, std::string label, std::string name,
                std::optional<std::string> user, int port) {
    RemoteHost h;
    h.id = std::move(id);
    h.label = std::move(label);
    h.hostname = std::move(name);
    h.user = std::move(user);
    h.port = port;
    return h;
}

// Port 22 is left out as the SSH default, and the user with its @ appears only when set: ada on
// 2200 gives "ada@box:2200", on 22 just "ada@box".
TEST(ConnectionsPane, AddressLines) {
    EXPECT_EQ(ConnectionsPane::addressLine(host("1", "a", "box", std::nullopt, 22)), "box");
    EXPECT_EQ(ConnectionsPane::addressLine(host("1", "a", "box", std::nullopt, 2222)), "box:2222");
    EXPECT_EQ(ConnectionsPane::addressLine(host("1", "a", "box", "ada", 22)), "ada@box");
    EXPECT_EQ(ConnectionsPane::addressLine(host("1", "a", "box", "ada", 2200)), "ada@box:2200");
}

// Wraps the hosts as a daemon list reply; an empty vector means no saved hosts.
Msg hostsReply(std::vector<RemoteHost> hosts) {
    Msg m;
    m.type = "hosts.list";
    m.hosts = std::move(hosts);
    return m;
}

TEST(ConnectionsPane, ListsSavedHostsAndDeletesOnlyWhenConfirmed) {
    SettingsFixture f;
    f.daemon.requests.clear();
    int mainWindow = 0;
    // Counts the calls, so the last step can tell that adding a host brings up the main window.
    f.context->showMainWindow = [&] { ++mainWindow; };
    ConnectionsPane pane(*f.context);
    pane.show();
    ASSERT_EQ(f.daemon.requests.size(), 1u);
    EXPECT_EQ(f.daemon.requests[0].body, (JSONValue::Object{{"type", "hosts.list"}}));
    // An empty list shows a placeholder, with the add button still present.
    f.daemon.answer(hostsReply({}));
    ASSERT_TRUE(pane.findChild<QLabel*>("noConnections"));
    EXPECT_TRUE(pane.findChild<QPushButton*>("addConnection"));

    // The markup in the label is deliberate test data: it must appear as typed, both in the row
    // and in the question.
    const RemoteHost lab = host("h1", "Lab <b>box</b>", "lab.example", "ada", 2222);
    // The refresh goes through the store, not the pane, so the rows must follow the store's list.
    f.ws->refreshHosts();
    f.daemon.answer(hostsReply({lab, host("h2", "Pi", "pi.local", std::nullopt, 22)}));
    ASSERT_EQ(pane.findChildren<QWidget*>("connection").size(), 2);
    QStringList labels, addresses;
    for (QLabel* l : pane.findChildren<QLabel*>("connectionLabel"))
        labels << l->text();
    for (QLabel* l : pane.findChildren<QLabel*>("connectionAddress"))
        addresses << l->text();
    EXPECT_EQ(labels, (QStringList{"Lab <b>box</b>", "Pi"}));
    EXPECT_EQ(addresses, (QStringList{"ada@lab.example:2222", "pi.local"}));
    // A label left on automatic format would read the tags as rich text and show bold.
    EXPECT_EQ(pane.findChildren<QLabel*>("connectionLabel")[0]->textFormat(), Qt::PlainText);

    pane.confirmDelete(lab);
    EXPECT_EQ(pane.confirmation()->text(), "Delete Lab <b>box</b>?");
    pane.confirmation()->reject();
    EXPECT_FALSE(pane.deleting());
    // Neither asking nor dismissing sends anything.
    EXPECT_TRUE(f.daemon.requests.empty());
    pane.confirmDelete(lab);
    for (QAbstractButton* b : pane.confirmation()->buttons())
        if (b->text() == "Delete Host") b->click();
    EXPECT_FALSE(pane.deleting());
    ASSERT_EQ(f.daemon.requests.size(), 1u);
    EXPECT_EQ(f.daemon.requests[0].body,
              (JSONValue::Object{{"type", "hosts.remove"}, {"host_id", "h1"}}));
    f.daemon.answer(Msg{});
    // The removal was answered, so this single entry is a new request: the list is fetched again
    // after a delete.
    ASSERT_EQ(f.daemon.requests.size(), 1u);
    EXPECT_EQ(f.daemon.requests[0].body, (JSONValue::Object{{"type", "hosts.list"}}));
    f.daemon.answer(hostsReply({host("h2", "Pi", "pi.local", std::nullopt, 22)}));
    // No event loop runs between the answer and this count, so old rows must be gone at once; one
    // merely queued for deletion would still be counted.
    EXPECT_EQ(pane.findChildren<QWidget*>("connection").size(), 1);

    pane.add();
    EXPECT_EQ(mainWindow, 1);
    EXPECT_EQ(f.ws->editor(), EditorKind::addHost);
}

TEST(ServerTray, TheStatusLineShowsTheServerPageSettingsKeepsThePage) {
    SettingsFixture f;
    DaemonClient client("/nonexistent/daemon.sock", "/nonexistent/orvane-daemon");
    AppDelegate delegate(std::nullopt);
    // Returns a bare new window, which the test itself deletes at the end, while the fixture's
    // context is still alive.
    delegate.setSettingsWindowMaker([&] { return new SettingsWindow(*f.context); });
    ServerTray tray(client, f.defaults, delegate);
    delegate.openSettings();
    auto* window = qobject_cast<SettingsWindow*>(delegate.settingsWindow());
    ASSERT_TRUE(window);
    // Starts from a page other than the server page, so the switch made by the tray can be seen.
    window->select(SettingsPane::themes);
    // The menu never pops up here, so its signal is emitted by hand before the lookup. If no
    // action has the text, nothing happens and the expectation after the call has to catch it.
    auto trigger = [&](const QString& text) {
        emit tray.menu().aboutToShow();
        for (QAction* a : tray.menu().actions())
            if (a->text() == text) a->trigger();
    };
    trigger("Orvane Server: Running");
    EXPECT_EQ(window->pane(), SettingsPane::server);
    // The page opened from the tray is also stored as the chosen one.
    EXPECT_EQ(f.defaults.string(kSettingsPaneKey), "server");
    // Moves off the server page again, so that plain Settings can be seen to keep the current
    // page.
    window->select(SettingsPane::terminal);
    trigger("Settings\u2026");
    EXPECT_EQ(window->pane(), SettingsPane::terminal);
    EXPECT_TRUE(window->isVisible());
    delete window;
}

}  // namespace
}  // namespace app
