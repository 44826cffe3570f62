// The workspace store and the terminal store on the Qt daemon client, against
// the real daemon in a temporary home.
#include <signal.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <algorithm>

#include "app/core/tests/store_fakes.h"
#include "app/qt/client/daemon_client.h"
#include "app/qt/tests/workspace_fixture.h"
#include "app/qt/workspace/workspace.h"
#include "app/tests/daemon_process.h"

namespace app {
namespace {

using qt_test::callDaemon;
using qt_test::waitFor;

using testing::HeadlessPane;

// The client's link, counting what the stores ask of the daemon.
struct CountingLink : DaemonLink {
    explicit CountingLink(DaemonClientCore& core) : real(core) {}
    void request(JSONValue::Object body, ReplyHandler handler) override {
        if (auto t = body.find("type"); t != body.end() && t->second.string()) types.push_back(*t->second.string());
        real.request(std::move(body), std::move(handler));
    }
    void snapshot(SnapshotHandler handler) override {
        ++snapshots;
        real.snapshot(std::move(handler));
    }
    void send(const Msg& m) override { real.send(m); }
    long count(const std::string& type) const { return std::count(types.begin(), types.end(), type); }

    CoreDaemonLink real;
    std::vector<std::string> types;
    int snapshots = 0;
};

TEST(WorkspaceEndToEnd, FollowsTheDaemonThroughTabsEventsSwitchesAndANewInstance) {
    e2e::TempDir home;
    const auto socket = home.path() / ".orvane/daemon.sock";
    auto daemon = std::make_unique<e2e::DaemonProcess>(home.path(), socket);
    ASSERT_TRUE(daemon->waitAccepting());
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", QByteArray::fromStdString(home.path().string()));
    struct RestoreHome {
        QByteArray value;
        ~RestoreHome() { qputenv("HOME", value); }
    } restoreHome{oldHome};

    DaemonClient client(socket.string(), e2e::daemonExe());
    CountingLink link(client.core());
    std::map<std::string, std::shared_ptr<HeadlessPane>> panes;
    TerminalStore terminals(link, [&](const std::string& id) {
        auto pane = std::make_shared<HeadlessPane>(80, 24);
        panes[id] = pane;
        return pane;
    });
    terminals.install(client.hooks());
    WorkspaceServices services;
    Workspace store(link, client.hooks(), [&] { client.start(); }, terminals, services, home.path().string());
    std::vector<std::optional<std::string>> errors;
    QObject::connect(&store, &Workspace::commandErrorChanged, [&] { errors.push_back(store.commandError()); });

    // The first tab is asked for once, and arrives through events and refreshes.
    ASSERT_TRUE(waitFor([&] { return store.tabs().size() == 1 && !store.refreshing(); }));
    EXPECT_EQ(link.count("layout.tab"), 1);
    const std::string pane = store.tab().focus;
    ASSERT_FALSE(pane.empty());

    // The pane's view gets its output; a title the program sets reaches the metadata.
    auto view = terminals.view(pane);
    ASSERT_TRUE(waitFor([&] { return !terminals.isAttaching(pane); }));
    terminals.send(*view, "printf '\\033]0;%s\\007' e2e-title\n");
    ASSERT_TRUE(waitFor([&] { return store.meta(pane).title == "e2e-title"; }));

    // The current workspace goes away while its revision was raised: the store
    // moves to the other one and its refresh loop ends after a few snapshots.
    auto created = callDaemon(
        client, {{"type", "layout.command"},
                 {"command", JSONValue::Object{
                                 {"op", "create_session"}, {"session", "w2"}, {"label", "Two"}}}});
    ASSERT_TRUE(created.ok()) << created.message();
    ASSERT_TRUE(
        waitFor([&] { return store.sessions().size() == 2 && !store.refreshing(); }));
    const int snapshotsBefore = link.snapshots;
    auto destroyed = callDaemon(
        client,
        {{"type", "layout.command"},
         {"command", JSONValue::Object{{"op", "destroy_session"}, {"session", "default"}}}});
    ASSERT_TRUE(destroyed.ok()) << destroyed.message();
    ASSERT_TRUE(waitFor([&] {
        return store.sessionID() == "w2" && store.tabs().size() == 1 && !store.refreshing();
    }));
    EXPECT_LT(link.snapshots - snapshotsBefore, 10);
    EXPECT_EQ(link.count("layout.tab"), 2);  // w2's first tab
    EXPECT_FALSE(terminals.existingView(pane));  // its block went away

    // A new daemon instance: "Reconnecting…" until its snapshot resets the store.
    const std::string w2pane = store.tab().focus;
    terminals.view(w2pane);
    const std::string oldInstance = store.snapshot()->instance;
    daemon.reset();
    ASSERT_TRUE(waitFor(
        [&] { return store.snapshot() && store.snapshot()->instance != oldInstance; }));
    ASSERT_GE(errors.size(), 2u);
    EXPECT_EQ(errors[errors.size() - 2], std::optional<std::string>("Reconnecting to daemon\u2026"));
    EXPECT_FALSE(store.commandError());
    EXPECT_TRUE(panes.at(w2pane)->removed);
    EXPECT_FALSE(store.metas().count(w2pane));
    ASSERT_TRUE(waitFor([&] { return store.tabs().size() == 1 && !store.refreshing(); }));

    const std::string& instance = store.snapshot()->instance;
    e2e::stopLaunched(static_cast<pid_t>(std::stol(instance.substr(0, instance.find('-')))));
}

}  // namespace
}  // namespace app
