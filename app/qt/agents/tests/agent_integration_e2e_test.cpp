// Agents reaching the person and driving the app, end to end: the real
// daemon, the store, a second protocol-2 client in the part of an agent's
// command-line tool, and a fake notification server on a private session bus.
#include <sys/stat.h>

#include <clocale>
#include <cstdio>
#include <fstream>

#include <gtest/gtest.h>

#include "app/qt/client/daemon_client.h"
#include "app/qt/agents/attention_notifications.h"
#include "app/qt/tests/fake_notification_server.h"
#include "app/qt/tests/workspace_fixture.h"
#include "app/qt/workspace/workspace.h"
#include "app/tests/daemon_process.h"
#include "support/base64.h"

namespace app {
namespace {

using qt_test::callDaemon;
using qt_test::FakeNotificationServer;
using qt_test::NotifyCall;
using qt_test::waitFor;
using testing::HeadlessPane;
namespace fs = std::filesystem;

struct AgentServices : workspace_fixture::FakeServices {
    fs::path config;
    DesktopNotifications* notifications = nullptr;
    std::optional<fs::path> configFolder() override { return config; }
    void startAttention(std::function<void(const std::string&)> onOpen,
                        std::function<void(const PermissionAnswer&)> onAnswer) override {
        if (notifications) notifications->start(std::move(onOpen), std::move(onAnswer));
    }
    bool notificationsAvailable() override { return notifications && notifications->available(); }
    void showNotification(const Notification& n) override {
        workspace_fixture::FakeServices::showNotification(n);
        if (notifications) notifications->show(n);
    }
};

class AgentsEndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        socket = home.path() / ".orvane/daemon.sock";
        services.config = home.path() / "cfg";
        services.bools[UserDefaults::kAllowAgentControl] = true;
        daemon = std::make_unique<e2e::DaemonProcess>(home.path(), socket);
        ASSERT_TRUE(daemon->waitAccepting());
        client = std::make_unique<DaemonClient>(socket.string(), e2e::daemonExe());
        agent = std::make_unique<DaemonClient>(socket.string(), e2e::daemonExe());
        agent->start();
        ASSERT_TRUE(waitFor([&] { return agent->core().live(); }));
    }
    void startStore() {
        link = std::make_unique<CoreDaemonLink>(client->core());
        terminals = std::make_unique<TerminalStore>(*link, [this](const std::string& id) {
            auto pane = std::make_shared<HeadlessPane>(100, 24);
            panes[id] = pane;
            return pane;
        });
        terminals->install(client->hooks());
        store = std::make_unique<Workspace>(
            *link, client->hooks(), [this] { client->start(); }, *terminals, services,
            home.path().string());
        ASSERT_TRUE(waitFor([&] { return store->tabs().size() == 1 && !store->refreshing(); }));
        ASSERT_TRUE(waitFor([&] { return offered() == allowed(); }));
    }
    void TearDown() override {
        store.reset();
        terminals.reset();
        link.reset();
        agent.reset();
        client.reset();
        daemon.reset();
    }
    bool allowed() { return services.bools[UserDefaults::kAllowAgentControl]; }
    // Whether the daemon offers the app's actions (true), knows the app
    // but without actions (false), or knows no app yet (none).
    std::optional<bool> offered() {
        const std::string probe = runRaw("no.such.action", {});
        if (probe.find("has no action") != std::string::npos) return true;
        if (probe.find("does not allow") != std::string::npos) return false;
        return std::nullopt;
    }
    // An agent's "ui.actions.run": the app's message, or "error: " and the
    // failure's text.
    std::string runRaw(const std::string& action, JSONValue::Object args) {
        Result<Msg> reply = callDaemon(*agent, {{"type", "ui.actions.run"},
                                                {"action", action},
                                                {"args", std::move(args)},
                                                {"timeout_ms", 20000}});
        if (!reply.ok()) return "error: " + reply.message();
        return reply->type + ": " + reply->message.value_or("");
    }
    std::string configText() const {
        std::ifstream in(services.config / "config.orvane", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    e2e::TempDir home;
    fs::path socket;
    std::unique_ptr<e2e::DaemonProcess> daemon;
    std::unique_ptr<DaemonClient> client;
    std::unique_ptr<DaemonClient> agent;
    std::unique_ptr<CoreDaemonLink> link;
    std::map<std::string, std::shared_ptr<HeadlessPane>> panes;
    std::unique_ptr<TerminalStore> terminals;
    AgentServices services;
    std::unique_ptr<Workspace> store;
};

TEST_F(AgentsEndToEnd, ActionsRunThroughTheDaemonChangeTheApp) {
    startStore();
    // A second workspace, so that "2" names something.
    ASSERT_TRUE(callDaemon(*agent, {{"type", "layout.command"},
                                    {"command", JSONValue::Object{{"op", "create_session"},
                                                                  {"session", "second"},
                                                                  {"label", "Zeta"}}}})
                    .ok());
    ASSERT_TRUE(waitFor([&] { return store->orderedSessions().size() == 2; }));
    const std::string pane = store->tab().focus;

    EXPECT_EQ(runRaw("workspace.select", {{"workspace", "2"}}),
              "ui.actions.done: Showing workspace Zeta");
    EXPECT_EQ(store->sessionID(), "second");
    EXPECT_EQ(runRaw("workspace.select", {{"workspace", "workspace"}}),
              "ui.actions.done: Showing workspace Workspace");
    EXPECT_EQ(store->sessionID(), "default");

    // The answer comes once the daemon has made the change.
    EXPECT_EQ(runRaw("pane.zoom", {}), "ui.actions.done: Zoomed " + pane);
    Result<Msg> snap = callDaemon(*agent, {{"type", "events.snapshot"}});
    ASSERT_TRUE(snap.ok() && snap->snapshot);
    EXPECT_EQ(snap->snapshot->sessions.at("default").windows.at(0).zoomedBlock, pane);
    ASSERT_TRUE(waitFor([&] { return store->tab().zoomed; }));
    EXPECT_EQ(runRaw("pane.zoom", {{"pane", pane}}), "ui.actions.done: Unzoomed " + pane);

    // Argument errors come back as the run's error.
    EXPECT_EQ(runRaw("tab.select", {{"tab", 2}}), "error: tab must be a non-empty string");
    EXPECT_EQ(runRaw("pane.zoom", {{"zzz", true}, {"enabled", 3}}),
              "error: pane.zoom takes no argument zzz");
    EXPECT_EQ(runRaw("workspace.select", {}), "error: workspace.select needs workspace");
    EXPECT_EQ(runRaw("pane.focus", {{"pane", "t999"}}), "error: no pane t999");
    EXPECT_EQ(runRaw("preview.open", {{"path", "notes.md"}}), "error: path must be absolute");

    // Qt gives the process the person's locale; the file still gets C numbers.
    const std::string before = std::setlocale(LC_ALL, nullptr);
    ASSERT_TRUE(std::setlocale(LC_ALL, "de_DE.UTF-8"))
        << "de_DE.UTF-8 is missing: run scripts/install-deps";
    EXPECT_EQ(runRaw("font.bigger", {}), "ui.actions.done: Font size 14");
    EXPECT_NE(configText().find("\nfont-size = 14\n"), std::string::npos) << configText();
    std::ofstream(services.config / "config.orvane") << "font-size = 12.5\n";
    store->writeConfig("cursor-style", "bar");  // reloads the file
    EXPECT_EQ(runRaw("font.bigger", {}), "ui.actions.done: Font size 13.5");
    EXPECT_EQ(configText(), "font-size = 13.5\ncursor-style = bar\n");
    std::setlocale(LC_ALL, before.c_str());
}

TEST_F(AgentsEndToEnd, RefusalsWhileAgentControlIsOff) {
    services.bools[UserDefaults::kAllowAgentControl] = false;
    startStore();
    // Registered without actions: the daemon refuses for the app.
    EXPECT_EQ(runRaw("pane.zoom", {}),
              "error: Orvane does not allow agents to control it. Turn on Settings \u2192 "
              "Integrations \u2192 "
              "Allow agents to control Orvane.");
    // Switched on: the settings register the catalog again.
    services.bools[UserDefaults::kAllowAgentControl] = true;
    store->registerActions();
    ASSERT_TRUE(waitFor([&] { return offered() == true; }));
    EXPECT_EQ(runRaw("sidebar.toggle", {}), "ui.actions.done: Sidebar hidden");
    // Switched off before the registration changed: the app itself refuses.
    services.bools[UserDefaults::kAllowAgentControl] = false;
    EXPECT_EQ(runRaw("sidebar.toggle", {}), "error: " + std::string(Workspace::kAgentControlOff));
    EXPECT_TRUE(store->sidebarHidden());
}

// A stand-in for an agent waiting on a permission prompt: a program called
// claude that, once told to go, reports the prompt, reads one key raw and
// shows it in hex, then asks again.
fs::path writeAgent(const fs::path& folder, const std::string& question, const std::string& again) {
    const fs::path script = folder / "claude";
    const auto report = [](const std::string& state, const std::string& msg) {
        return "printf '\\033]7501;id=p;app=claude;kind=permission;state=" + state +
               ";msg=" + base64::encode(msg) + "\\007'\n";
    };
    std::ofstream(script) << "#!/bin/sh\n"
                          << "read go\n"
                          // Raw before asking: the answer must come as typed.
                          << "stty raw -echo\n"
                          << report("blocked", question)
                          << "key=$(dd bs=1 count=1 2>/dev/null | od -An -tx1 | tr -d ' ')\n"
                          << "stty sane\n"
                          << "echo \"answer:$key\"\n"
                          << report("working", "thinking") << report("blocked", again)
                          << "exec sleep 600\n";
    ::chmod(script.c_str(), 0755);
    return script;
}

TEST_F(AgentsEndToEnd, APermissionPromptIsAnsweredFromTheNotification) {
    FakeNotificationServer server(QStringLiteral("body body-markup actions"));
    ASSERT_TRUE(server.ready())
        << "dbus-daemon or python3-dbusmock is missing: run scripts/install-deps";
    DesktopNotifications notifications(server.connect(QStringLiteral("orvane-app")));
    // The store outlives this test's body: it forgets the notifications first.
    const struct Detach {
        AgentServices& services;
        ~Detach() {
            services.notifications = nullptr;
            QDBusConnection::disconnectFromBus(QStringLiteral("orvane-app"));
        }
    } detach{services};
    services.notifications = &notifications;
    services.active = true;
    startStore();
    const std::string first = store->tab().focus;

    // The agent's pane opens in a second tab; the person stays on the first.
    const fs::path script = writeAgent(home.path(), "Run make <all> & deploy?", "Delete build/?");
    Result<Msg> spawned = callDaemon(*agent, {{"type", "layout.tab"},
                                              {"session", "default"},
                                              {"cols", 100},
                                              {"rows", 24},
                                              {"command", JSONValue::Array{script.string()}}});
    ASSERT_TRUE(spawned.ok()) << spawned.message();
    const std::string pane = *spawned->terminal;
    ASSERT_TRUE(waitFor([&] { return store->tabs().size() == 2; }));
    store->focus(first);
    ASSERT_TRUE(waitFor([&] { return store->tab().focus == first; }));
    terminals->view(pane);
    ASSERT_TRUE(waitFor([&] { return store->meta(pane).program.kind() == Program::Kind::claude; }));

    Msg go;
    go.type = "input";
    go.terminal = pane;
    go.data = "go\r";
    agent->core().send(go);
    std::vector<NotifyCall> calls;
    ASSERT_TRUE(waitFor([&] { return (calls = server.notifyCalls()).size() == 1; }));
    EXPECT_EQ(calls[0].summary, QStringLiteral("Claude Code needs you"));
    EXPECT_EQ(calls[0].body.toStdString(),
              "Workspace \u00B7 Terminal\nRun make &lt;all&gt; &amp; deploy?");
    EXPECT_EQ(calls[0].actions,
              (QStringList{"default", "Show", "approve", "Approve", "deny", "Deny"}));
    EXPECT_EQ(calls[0].replacesId, 0u);
    FakeNotificationServer::settle(QStringLiteral("orvane-app"));

    // Approve types a carriage return into the agent's pane.
    server.invoke(1, QStringLiteral("approve"));
    ASSERT_TRUE(waitFor([&] {
        return panes[pane]->screen().find("answer:0d") != std::string::npos;
    })) << panes[pane]->screen();

    // The agent asks again: the pane's notification is replaced.
    ASSERT_TRUE(waitFor([&] { return (calls = server.notifyCalls()).size() == 2; }));
    EXPECT_EQ(calls[1].replacesId, 1u);
    EXPECT_EQ(calls[1].body.toStdString(), "Workspace \u00B7 Terminal\nDelete build/?");
    FakeNotificationServer::settle(QStringLiteral("orvane-app"));

    // What the server was asked, for the person reading the log.
    for (const NotifyCall& c : calls)
        std::printf("Notify replaces_id=%u summary=\"%s\" body=\"%s\" actions=[%s]\n", c.replacesId,
                    qPrintable(c.summary), qPrintable(c.body),
                    qPrintable(c.actions.join(QStringLiteral(", "))));

    // A click on it brings the pane forward.
    server.invoke(1, QStringLiteral("default"));
    ASSERT_TRUE(waitFor([&] { return store->tab().focus == pane; }));
}

}  // namespace
}  // namespace app
