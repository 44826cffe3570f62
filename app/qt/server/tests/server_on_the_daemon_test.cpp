// The Server page, the tray and the phone pushes against the real daemon:
// the status line and the address come from the daemon's own
// "server.status", Serve over Tailscale runs a stand-in for the daemon's
// node program (placed beside a private link to the daemon's executable,
// where the daemon looks for it) that hears the sign-out, and the paired
// phones go through "push.register", "push.list" and "push.unregister" by
// the app's own code.
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QTest>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "app/core/server/phone_push.h"
#include "app/core/server/push_device.h"
#include "app/qt/shell/app_delegate.h"
#include "app/qt/client/daemon_client.h"
#include "app/qt/shell/main_window.h"
#include "app/qt/shell/orvane_app.h"
#include "app/qt/server/phone_push_relay.h"
#include "app/qt/server/server_menu_tray.h"
#include "app/qt/server/server_pane_view.h"
#include "app/qt/settings/settings_window.h"
#include "app/qt/tests/daemon_home.h"
#include "app/qt/tests/event_loop_wait.h"

namespace app {
namespace {

namespace fs = std::filesystem;
using qt_test::waitFor;

QString shotPath(const char* name) {
    const QString dir = QStringLiteral(ORVANE_SCREENSHOT_DIR) + QStringLiteral("/presence");
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + QString::fromUtf8(name) + QStringLiteral(".png");
}

void screenshot(QWidget& window, const char* name) {
    QTest::qWait(250);
    const QPixmap shot = window.screen()->grabWindow(window.winId());
    ASSERT_FALSE(shot.isNull());
    ASSERT_TRUE(shot.save(shotPath(name)));
}

std::string fileText(const fs::path& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A home with its own link to the daemon's executable and, beside it, a
// stand-in node program that reports a signed-in node with a certificate
// and then keeps what it is told until its input closes (the daemon stops
// it, or ends), its report pipe held open by the shell meanwhile.
struct HomeWithNode {
    e2e::TempDir home;
    fs::path exe = home.path() / "bin/orvane-daemon";
    fs::path socket = home.path() / ".orvane/daemon.sock";
    QByteArray oldHome = qgetenv("HOME");

    HomeWithNode() {
        fs::create_directories(exe.parent_path());
        std::error_code linked;
        fs::create_hard_link(e2e::daemonExe(), exe, linked);
        if (linked) fs::copy_file(e2e::daemonExe(), exe);
        const fs::path node = exe.parent_path() / "orvane-tailscale";
        std::ofstream(node) << "#!/bin/sh\n"
                               "echo \"$*\" >> \"$HOME/node-starts\"\n"
                               "printf '{\"state\":\"Running\",\"login\":\"ada@example.com\","
                               "\"name\":\"studio.tail1.ts.net\",\"cert\":true,"
                               "\"tags\":[\"tag:dev\"]}\\n'\n"
                               "cat >> \"$HOME/node-input\"\n";
        fs::permissions(node, fs::perms(0755));
        qputenv("HOME", QByteArray::fromStdString(home.path().string()));
    }
    ~HomeWithNode() { qputenv("HOME", oldHome); }
};

TEST(ServerOnTheDaemon, ThePageShowsTheDaemonsStatusAndItsAddressOverTailscale) {
    HomeWithNode home;
    e2e::DaemonProcess daemon(home.home.path(), home.socket, home.exe);
    ASSERT_TRUE(daemon.waitAccepting());
    DaemonClient client(home.socket.string(), home.exe.string());
    OrvaneApp app(client, home.home.path().string());
    MainWindow& main = app.window();
    main.resize(900, 560);
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    ASSERT_TRUE(waitFor([&] { return client.core().live(); }));

    app.delegate().openSettings();
    auto* window = dynamic_cast<SettingsWindow*>(app.delegate().settingsWindow());
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    window->resize(760, 820);
    window->select(SettingsPane::server);
    auto* pane = window->findChild<ServerPane*>();
    ASSERT_NE(pane, nullptr);
    auto* line = pane->findChild<QLabel*>(QStringLiteral("serverStatusLine"));
    auto* address = pane->findChild<QLabel*>(QStringLiteral("serverAddress"));
    auto* listen = pane->findChild<QCheckBox*>(QStringLiteral("serveOverTailscale"));
    ASSERT_TRUE(line && address && listen);

    // Not serving: the daemon's pid and start time, no node status.
    ASSERT_TRUE(waitFor([&] { return line->text().startsWith("Running for "); }))
        << line->text().toStdString();
    ASSERT_TRUE(pane->status());
    EXPECT_EQ(pane->status()->pid, daemon.pid());
    EXPECT_FALSE(pane->status()->tailscale);
    EXPECT_EQ(address->text(), "Turn on Serve over Tailscale to get an address.");
    screenshot(*window, "server-page-daemon");

    // Serving: the daemon starts the node program with the page's host
    // name; its report reaches the page as the address.
    listen->click();
    ASSERT_TRUE(waitFor([&] { return address->text() == "https://studio.tail1.ts.net"; }, 20000))
        << address->text().toStdString() << "\n"
        << pane->error().value_or("") << "\n"
        << fileText(home.home.path() / "daemon.err");
    ASSERT_TRUE(pane->status() && pane->status()->tailscale);
    EXPECT_EQ(pane->status()->tailscale->login, "ada@example.com");
    EXPECT_EQ(pane->status()->tailscale->tags, std::vector<std::string>{"tag:dev"});
    const std::string hostname = pane->findChild<QLineEdit*>()->text().toStdString();
    EXPECT_NE(fileText(home.home.path() / "node-starts").find("-hostname " + hostname + " "),
              std::string::npos)
        << fileText(home.home.path() / "node-starts");
    screenshot(*window, "server-page-daemon-listening");

    ServerTray& tray = app.tray();
    tray.menu().popup(QPoint(200, 100));
    ASSERT_TRUE(waitFor([&] { return tray.menu().isVisible(); }));
    QTest::qWait(150);
    tray.menu().grab().save(shotPath("tray-menu-daemon-listening"));
    tray.menu().hide();

    // Signing out reaches the node program as its "logout" line.
    pane->signOut();
    ASSERT_TRUE(waitFor([&] { return fileText(home.home.path() / "node-input") == "logout\n"; }))
        << pane->error().value_or("");
    EXPECT_FALSE(pane->error());

    // Off again: the daemon stops the node and reports no status.
    listen->click();
    ASSERT_TRUE(waitFor([&] { return pane->status() && !pane->status()->tailscale; }, 20000));
    EXPECT_EQ(address->text(), "Turn on Serve over Tailscale to get an address.");
}

// The relay in memory: every body posted, answered with the next status.
struct ScriptedRelay : PushRelay {
    std::vector<JSONValue::Object> posts;
    std::vector<int> answers;
    void post(const JSONValue::Object& body,
              std::function<void(std::optional<int>)> done) override {
        posts.push_back(body);
        const int status = posts.size() <= answers.size() ? answers[posts.size() - 1] : 200;
        done(status);
    }
};

std::string textOf(const JSONValue::Object& body, const std::string& key) {
    auto found = body.find(key);
    if (found == body.end() || !found->second.string()) return {};
    return *found->second.string();
}

TEST(ServerOnTheDaemon, PairedPhonesRoundTripThroughTheDaemon) {
    qt_test::DaemonHome home;
    ASSERT_TRUE(home.daemon.waitAccepting());
    DaemonClient client(home.socket.string(), (home.home.path() / "no-daemon").string());
    client.start();
    ASSERT_TRUE(waitFor([&] { return client.core().live(); }));
    CoreDaemonLink link(client.core());

    auto ask = [&](JSONValue::Object request) {
        std::optional<Result<Msg>> reply;
        link.request(std::move(request), [&](Result<Msg> r) { reply = std::move(r); });
        EXPECT_TRUE(waitFor([&] { return reply.has_value(); }));
        return reply ? std::move(*reply) : Result<Msg>(fail("no reply"));
    };
    auto devices = [&] {
        auto reply = ask({{"type", "push.list"}});
        EXPECT_TRUE(reply && reply->devices) << (reply ? "" : reply.error().message);
        return reply && reply->devices ? *reply->devices : std::vector<PushDevice>{};
    };

    const std::string token(64, 'a'), start(64, 'b'), activity(64, 'c');
    PushDevice phone{token, true, "Ada's phone", start, activity};
    auto registered = ask({{"type", "push.register"}, {"device", JSONValue::read(phone.toJson())}});
    ASSERT_TRUE(registered) << registered.error().message;
    auto listed = devices();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].token, token);
    EXPECT_TRUE(listed[0].sandbox);
    EXPECT_EQ(listed[0].name, "Ada's phone");
    EXPECT_EQ(listed[0].start_token, start);
    EXPECT_EQ(listed[0].activity_token, activity);

    // A live list the relay says is gone: the app clears only the phone's
    // activity token; the daemon keeps the rest of what it knows.
    ScriptedRelay relay;
    QtPushTimer timer;
    PhonePush push(link, relay, timer, "studio");
    relay.answers = {410};
    AgentsState state;
    state.agents.push_back(
        PhoneAgent{"p1", "Claude", std::nullopt, "sparkles", std::nullopt, "~/src", "working"});
    state.working = 1;
    push.activity(state);
    ASSERT_TRUE(waitFor([&] {
        auto now = devices();
        return !now.empty() && !now[0].activity_token;
    }));
    ASSERT_EQ(relay.posts.size(), 1u);
    EXPECT_EQ(textOf(relay.posts[0], "token"), activity);
    EXPECT_EQ(textOf(relay.posts[0], "event"), "update");
    listed = devices();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].name, "Ada's phone");
    EXPECT_TRUE(listed[0].sandbox);
    EXPECT_EQ(listed[0].start_token, start);

    // A notification to a token the relay says is gone: the phone is forgotten.
    relay.answers.push_back(410);
    push.send(PhoneNotification{"p1", "p1", "Claude finished", "~/src", "Done", false});
    ASSERT_TRUE(waitFor([&] { return devices().empty(); }));
    ASSERT_EQ(relay.posts.size(), 2u);
    EXPECT_EQ(textOf(relay.posts[1], "token"), token);
}

}  // namespace
}  // namespace app
