// The server's presence on the desktop, in a real X server with private
// session and system buses whose logind, UPower and StatusNotifierWatcher
// are python3-dbusmock (with_private_buses.sh starts them): the tray item
// and its D-Bus menu against the real daemon, the lid-switch inhibitor, and
// screenshots of the pages and the pairing code, read back with zbarimg.
#include <QApplication>
#include <QCheckBox>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QDir>
#include <QMenu>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QTest>

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include "app/core/client/daemon_restart.h"
#include "app/core/server/lid_awake.h"
#include "app/core/server/server_pane_model.h"
#include "app/qt/shell/app_delegate.h"
#include "app/qt/client/daemon_client.h"
#include "app/qt/server/lid_awake_power.h"
#include "app/qt/server/pairing_code_sheet.h"
#include "app/qt/server/server_pane_services.h"
#include "app/qt/server/server_menu_tray.h"
#include "app/qt/settings/settings_connections_pane.h"
#include "app/qt/server/server_pane_view.h"
#include "app/qt/tests/daemon_home.h"
#include "app/qt/tests/settings_fixture.h"

namespace app {
namespace {

using qt_test::waitFor;

// The macro has to be a string literal set by the build, since QStringLiteral takes it at compile
// time. mkpath also succeeds on a folder that already exists, so each test can call this just
// before saving.
QString screenshotDir() {
    const QString dir = QStringLiteral(ORVANE_SCREENSHOT_DIR) + QStringLiteral("/presence");
    QDir().mkpath(dir);
    return dir;
}

// A program's standard output, with the event loop running meanwhile (the
// program may be asking this process over the bus).
QString run(const QString& program, const QStringList& args) {
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(program, args);
    // A blocking wait would stall when gdbus asks this very process for its menu. A program that
    // cannot start also ends in NotRunning, so it gives empty output at once instead of using up
    // the 20 seconds.
    if (!waitFor([&] { return p.state() == QProcess::NotRunning; }, 20000)) {
        p.kill();
        p.waitForFinished();
        return {};
    }
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Blocks until a reply or an error message comes back. Errors arrive as a message type, so a
// caller that reads the arguments must check the type first.
QDBusMessage systemCall(const QString& service, const QString& path, const QString& iface,
                        const QString& method, const QVariantList& args = {}) {
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, iface, method);
    call.setArguments(args);
    return QDBusConnection::systemBus().call(call);
}

// Counts the lid locks held under this app's name. A failed call gives -1, so a wait for 0 cannot
// pass merely because logind did not answer.
int inhibitors() {
    const QDBusMessage reply = systemCall("org.freedesktop.login1", "/org/freedesktop/login1",
                                          "org.freedesktop.login1.Manager", "ListInhibitors");
    if (reply.type() != QDBusMessage::ReplyMessage) return -1;
    const QDBusArgument list = reply.arguments().at(0).value<QDBusArgument>();
    int n = 0;
    list.beginArray();
    while (!list.atEnd()) {
        QString what, who, why, mode;
        uint uid = 0, pid = 0;
        list.beginStructure();
        // The reads follow the reply signature a(ssssuu) in order; a skipped or swapped field
        // would break those after it. uid and pid are read just to use up the structure.
        list >> what >> who >> why >> mode >> uid >> pid;
        list.endStructure();
        if (what == "handle-lid-switch" && who == "Orvane" && mode == "block") ++n;
    }
    list.endArray();
    return n;
}

// Counts the Suspend entries in the mock's call log, each a structure of time and arguments. The
// log keeps growing, so after an earlier sleep a test has to compare with a count taken
// beforehand. A failed call gives -1, which equals no real count.
int suspends() {
    const QDBusMessage reply =
        systemCall("org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.DBus.Mock",
                   "GetMethodCalls", {QStringLiteral("Suspend")});
    if (reply.type() != QDBusMessage::ReplyMessage) return -1;
    const QDBusArgument list = reply.arguments().at(0).value<QDBusArgument>();
    int n = 0;
    list.beginArray();
    while (!list.atEnd()) {
        qulonglong time = 0;
        QVariantList args;
        list.beginStructure();
        list >> time >> args;
        list.endStructure();
        ++n;
    }
    list.endArray();
    return n;
}

// Properties.Set takes a variant as its third argument, hence the QDBusVariant: a bare bool would
// go out with the signature ssb instead of ssv.
void setUPower(const QString& property, bool value) {
    systemCall("org.freedesktop.UPower", "/org/freedesktop/UPower",
               "org.freedesktop.DBus.Properties", "Set",
               {QStringLiteral("org.freedesktop.UPower"), property,
                QVariant::fromValue(QDBusVariant(value))});
}

TEST(LidOnTheBus, InhibitorHeldOnlyOnMainsPowerAndSleepWhenLostWithTheLidClosed) {
    // The mock keeps the last value set, so the test fixes both properties before it builds
    // anything that depends on them.
    setUPower("OnBattery", false);
    setUPower("LidIsClosed", false);
    LogindPower power;
    MemoryUserDefaults defaults;
    // Declared last and so destroyed first, while the power and defaults it was built with still
    // exist.
    LidAwake lid(power, defaults);
    // Ties power events to the lid logic. The waits below expect the lock to come and go after a
    // property change, with no direct call on lid in between.
    power.changed = [&] { lid.apply(false); };
    lid.start();
    EXPECT_EQ(inhibitors(), 0);  // the option is off
    ASSERT_TRUE(lid.setEnabled(true));
    // Checked without a wait: the lock must already be held when setEnabled returns. The checks
    // after a property change do wait, because that news travels over the bus.
    EXPECT_EQ(inhibitors(), 1);

    setUPower("OnBattery", true);
    ASSERT_TRUE(waitFor([] { return inhibitors() == 0; }));
    EXPECT_EQ(suspends(), 0);  // lid open: no sleep
    setUPower("OnBattery", false);
    ASSERT_TRUE(waitFor([] { return inhibitors() == 1; }));

    // Baseline for the sleep check below, which wants exactly one more Suspend: with 0 logged
    // here, the wait ends at 1.
    const int before = suspends();
    setUPower("LidIsClosed", true);
    // The expected result is that nothing changes, so there is no condition to poll for; the fixed
    // pause gives a wrong release time to show up.
    QTest::qWait(200);
    EXPECT_EQ(inhibitors(), 1);  // on power, closing the lid keeps it
    setUPower("OnBattery", true);
    // Both results sit in one condition, so the test does not depend on whether the release or the
    // sleep is seen first.
    ASSERT_TRUE(waitFor([&] { return inhibitors() == 0 && suspends() == before + 1; }));

    setUPower("OnBattery", false);
    setUPower("LidIsClosed", false);
    ASSERT_TRUE(waitFor([] { return inhibitors() == 1; }));
    lid.set(false);  // quitting
    ASSERT_TRUE(waitFor([] { return inhibitors() == 0; }));
}

// This test's session bus has neither UPower nor logind: the switch fails
// naming what is missing and stays off.
TEST(LidOnTheBus, WithoutThePowerServicesTheSwitchSaysSoAndStaysOff) {
    LogindPower power(QDBusConnection::sessionBus());
    MemoryUserDefaults defaults;
    LidAwake lid(power, defaults);
    lid.start();
    const Result<void> refused = lid.setEnabled(true);
    ASSERT_FALSE(refused.ok());
    // rfind with position 0 matches at the start or not at all, so this is a prefix test. What
    // follows the colon is left open.
    EXPECT_EQ(refused.message().rfind("Staying awake with the lid closed needs UPower on the system "
                                      "bus, and it does not answer: ",
                                      0),
              0u)
        << refused.message();
    EXPECT_FALSE(lid.enabled());
}

// Run in a child by the test below: holds the inhibitor until killed.
TEST(LidOnTheBus, DISABLED_HoldTheInhibitorUntilKilled) {
    LogindPower power;
    ASSERT_TRUE(power.keepAwake(true));
    // The time limit ends the child by itself if the parent stops before killing it.
    QTest::qWait(60000);
}

TEST(LidOnTheBus, AnAppKilledOutrightLeavesNoInhibitor) {
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_also_run_disabled_tests",
                 "--gtest_filter=LidOnTheBus.DISABLED_HoldTheInhibitorUntilKilled"});
    ASSERT_TRUE(child.waitForStarted());
    // The lock seen here is the child's: this process takes none in this test. Waiting for it
    // matters, since a kill before the lock exists would let the check for 0 pass without testing
    // anything.
    ASSERT_TRUE(waitFor([] { return inhibitors() == 1; }));
    ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
    child.waitForFinished();
    // SIGKILL runs no destructor or handler, so the release cannot come from the app's own code;
    // it has to follow from the system closing the dead process's descriptors and bus connection.
    EXPECT_TRUE(waitFor([] { return inhibitors() == 0; }));
}

// Reads the tray item's name from the watcher mock's call log. Each pass overwrites the result, so
// the latest registration wins over those of earlier trays; it is empty when none is logged or the
// call fails.
QString registeredItem() {
    QDBusMessage call =
        QDBusMessage::createMethodCall("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                                       "org.freedesktop.DBus.Mock", "GetMethodCalls");
    call << QStringLiteral("RegisterStatusNotifierItem");
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call);
    if (reply.type() != QDBusMessage::ReplyMessage) return {};
    const QDBusArgument list = reply.arguments().at(0).value<QDBusArgument>();
    QString item;
    list.beginArray();
    while (!list.atEnd()) {
        qulonglong time = 0;
        QVariantList args;
        list.beginStructure();
        list >> time >> args;
        list.endStructure();
        item = args.value(0).toString();
    }
    list.endArray();
    return item;
}

// Reads the tray item from outside, as a desktop panel would. Each call starts a new gdbus and
// returns the reply as printed text, so a result is a snapshot and must be fetched again after a
// change.
struct ItemOnTheBus {
    QString service;
    QString menu() const {
        // Parent 0 is the menu's root, depth -1 asks for all levels and the empty list for all
        // properties. The "--" keeps gdbus from taking -1 as an option.
        return run("gdbus", {"call", "--session", "-d", service, "-o", "/MenuBar", "-m",
                             "com.canonical.dbusmenu.GetLayout", "--", "0", "-1", "[]"});
    }
    QString tooltip() const {
        return run("gdbus", {"call", "--session", "-d", service, "-o", "/StatusNotifierItem", "-m",
                             "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierItem",
                             "ToolTip"});
    }
};

TEST(TrayOnTheBus, RegistersListsTheMenuAndReconnects) {
    qt_test::DaemonHome home;
    ASSERT_TRUE(home.daemon.waitAccepting());
    // No daemon to launch: once this one is gone the client reports down.
    DaemonClient client(home.socket.string(), (home.home.path() / "no-daemon").string());
    client.start();
    ASSERT_TRUE(waitFor([&] { return client.core().live(); }));
    AppDelegate delegate(std::nullopt);
    MemoryUserDefaults defaults;
    // Set before the tray is built, so that the first menu read already has the line about
    // Tailscale devices.
    defaults.setBoolean(UserDefaults::kServerListenOnTailnet, true);
    ServerTray tray(client, defaults, delegate);
    ASSERT_TRUE(tray.show()) << "no tray: the watcher says no host is registered";
    ASSERT_TRUE(waitFor([] { return !registeredItem().isEmpty(); }));
    ItemOnTheBus item{registeredItem()};

    QString menu = item.menu();
    for (const char* entry :
         {"Orvane Server: Running", "Open to your Tailscale devices", "Check for Updates\u2026",
          "Settings\u2026", "Quit Orvane", "Orvane 0.1.0"})
        EXPECT_TRUE(menu.contains(QString::fromUtf8(entry))) << entry << "\n" << menu.toStdString();
    EXPECT_FALSE(menu.contains("Reconnect"));
    EXPECT_TRUE(item.tooltip().contains("Orvane Server is running"))
        << item.tooltip().toStdString();

    tray.menu().popup(QPoint(200, 100));
    ASSERT_TRUE(waitFor([&] { return tray.menu().isVisible(); }));
    QTest::qWait(100);
    tray.menu().grab().save(screenshotDir() + "/tray-menu-running.png");
    tray.menu().hide();

    home.daemon.kill();
    ASSERT_TRUE(waitFor([&] { return client.down(); }, 30000));
    EXPECT_TRUE(waitFor([&] { return item.tooltip().contains("Orvane Server is not running"); }));
    menu = item.menu();
    EXPECT_TRUE(menu.contains("Orvane Server: Not running")) << menu.toStdString();
    EXPECT_TRUE(menu.contains("Reconnect"));
    EXPECT_FALSE(menu.contains("Open to your Tailscale devices"));
    tray.menu().popup(QPoint(200, 100));
    ASSERT_TRUE(waitFor([&] { return tray.menu().isVisible(); }));
    QTest::qWait(100);
    tray.menu().grab().save(screenshotDir() + "/tray-menu-down.png");
    tray.menu().hide();

    // A daemon is back at the socket: Reconnect reaches it.
    e2e::DaemonProcess again(home.home.path(), home.socket);
    ASSERT_TRUE(again.waitAccepting());
    QAction* reconnect = nullptr;
    // Looked up by its text while the client is down, since the menu offers Reconnect in that
    // state and not while the server runs.
    for (QAction* a : tray.menu().actions())
        if (a->text() == "Reconnect") reconnect = a;
    ASSERT_TRUE(reconnect);
    reconnect->trigger();
    ASSERT_TRUE(waitFor([&] { return client.core().live() && !client.down(); }));
    EXPECT_TRUE(waitFor([&] { return item.tooltip().contains("Orvane Server is running"); }));
}

TEST(PairingOnScreen, TheCodeReadsBackAsTheConnectAddress) {
    PairSheet sheet("studio.tail1.ts.net");
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    const QString file = screenshotDir() + "/pair-sheet.png";
    ASSERT_TRUE(sheet.grab().save(file));
    // --raw drops the symbol type zbarimg prints before the data, and trimmed removes the final
    // newline, so the address can be compared whole.
    const QString decoded = run("zbarimg", {"--raw", "-q", file}).trimmed();
    EXPECT_EQ(decoded, "orvane://connect?address=studio.tail1.ts.net");
}

TEST(RestartTheDaemon, StopsTheDaemonAndNotAProcessNamedLikeIt) {
    qt_test::DaemonHome home;
    ASSERT_TRUE(home.daemon.waitAccepting());
    QProcess decoy;
    // Its command line is what a search by name would match.
    decoy.setProgram("/bin/bash");
    // exec -a, a bash feature, gives sleep a false first argument holding the daemon's name and
    // socket. Because exec replaces the shell, the decoy's process id is that of sleep itself, and
    // killing it leaves nothing behind.
    decoy.setArguments({"-c", "exec -a \"orvane-daemon --socket " +
                                  QString::fromStdString(home.socket.string()) + "\" sleep 60"});
    decoy.start();
    ASSERT_TRUE(decoy.waitForStarted());
    ASSERT_TRUE(stopDaemonAt(home.socket.string()));
    siginfo_t info{};
    // Waits for the daemon to exit but, through WNOWAIT, leaves it unreaped, so the object that
    // started it can still collect its exit status.
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(home.daemon.pid()), &info, WEXITED | WNOWAIT), 0);
    EXPECT_EQ(decoy.state(), QProcess::Running);
    decoy.kill();
    decoy.waitForFinished();
}

// Mains power, an open lid and calls that succeed without a bus, so the first page shows its
// ordinary state whatever the mocks hold.
struct NoPower : PowerSystem {
    Result<void> available() override { return {}; }
    bool onPower() override { return true; }
    bool lidClosed() override { return false; }
    Result<void> keepAwake(bool) override { return {}; }
    void sleepNow() override {}
};

TEST(PagesOnScreen, ServerAndRemotePages) {
    settings_test::SettingsFixture f;
    f.daemon.requests.clear();
    NoPower power;
    LidAwake lid(power, f.defaults);
    ServerPaneServices services;
    services.link = &f.daemon;
    services.lid = &lid;
    services.computerName = "Lab's MacBook Pro";
    // The context gets a pointer to a local object, so services and what it points to must outlive
    // the panes that use them.
    f.context->server = &services;
    f.defaults.setBoolean(UserDefaults::kServerListenOnTailnet, true);
    {
        ServerPane pane(*f.context);
        pane.resize(640, 760);
        pane.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
        Msg status;
        status.type = "server.status";
        status.started_at = 1.0e9;
        TailscaleDevice t;
        t.state = "Running";
        t.name = "studio.tail1.ts.net";
        t.cert = true;
        t.login = "ada@example.com";
        t.tags = std::vector<std::string>{"tag:dev"};
        status.tailscale = t;
        f.daemon.answer(status);
        QTest::qWait(100);
        pane.grab().save(screenshotDir() + "/server-pane.png");
        pane.openPairing();
        ASSERT_TRUE(pane.pairSheet());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(pane.pairSheet()));
        pane.pairSheet()->grab().save(screenshotDir() + "/server-pane-pair-sheet.png");
        pane.pairSheet()->accept();
    }
    {
        // What a person meets without the power services or the Serve
        // helper: the switches go back off and the page says why.
        LogindPower absent(QDBusConnection::sessionBus());
        LidAwake missing(absent, f.defaults);
        services.lid = &missing;
        f.defaults.setBoolean(UserDefaults::kServerListenOnTailnet, false);
        ServerPane pane(*f.context);
        pane.resize(640, 820);
        pane.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
        auto* lidBox = pane.findChild<QCheckBox*>(QStringLiteral("stayAwake"));
        ASSERT_TRUE(lidBox);
        lidBox->click();
        EXPECT_FALSE(lidBox->isChecked());
        QTest::qWait(100);
        pane.grab().save(screenshotDir() + "/server-pane-lid-missing.png");
        // Emptied right before the click, so that a request found afterwards is known to come from
        // the switch.
        f.daemon.requests.clear();
        auto* serve = pane.findChild<QCheckBox*>(QStringLiteral("serveOverTailscale"));
        ASSERT_TRUE(serve);
        serve->click();
        ASSERT_FALSE(f.daemon.requests.empty());
        f.daemon.answer(Error(
            "cannot start /usr/local/bin/orvane-tailscale: No such file or directory (os error 2). "
            "Serve over Tailscale needs the helper program orvane-tailscale, which does not come "
            "with Orvane: install it in /usr/local/bin, beside orvane-daemon."));
        EXPECT_FALSE(serve->isChecked());
        QTest::qWait(100);
        pane.grab().save(screenshotDir() + "/server-pane-serve-helper-missing.png");
        // missing ends with this block while services stays reachable through the context, so the
        // pointer goes back to the lid that lives until the test ends.
        services.lid = &lid;
    }
    f.daemon.requests.clear();
    ConnectionsPane connections(*f.context);
    connections.resize(640, 420);
    connections.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&connections));
    Msg hosts;
    hosts.type = "hosts.list";
    RemoteHost a;
    a.id = "h1";
    a.label = "Build box";
    a.hostname = "build.example";
    a.user = "ada";
    // The two hosts differ on purpose in shape: this one has a user and its own port, the next has
    // no user and SSH's standard port 22.
    a.port = 2222;
    RemoteHost b;
    b.id = "h2";
    b.label = "Pi";
    b.hostname = "pi.local";
    b.port = 22;
    hosts.hosts = std::vector<RemoteHost>{a, b};
    f.daemon.answer(hosts);
    QTest::qWait(100);
    connections.grab().save(screenshotDir() + "/connections-pane.png");
    EXPECT_EQ(connections.findChildren<QWidget*>("connection").size(), 2);
}

}  // namespace
}  // namespace app

// The application object must exist before the tests run, for the widgets and for
// applicationFilePath, which the kill test uses to start this program again. The --gtest flags
// given to that child pass through Qt to InitGoogleTest.
int main(int argc, char** argv) {
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
