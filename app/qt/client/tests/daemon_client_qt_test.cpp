// The Qt client against the real daemon: connection through QLocalSocket,
// requests and events on the Qt event loop, and recovery when the daemon dies.
#include "app/qt/client/daemon_client.h"

#include <signal.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>

#include "app/qt/tests/event_loop_wait.h"
#include "app/tests/daemon_process.h"

namespace app {
namespace {

using qt_test::callDaemon;
using qt_test::waitFor;

TEST(AppQtClientEndToEnd, ConnectsFollowsEventsAndSurvivesTheDaemon) {
    e2e::TempDir home;
    const auto socket = home.path() / ".orvane/daemon.sock";
    auto daemon = std::make_unique<e2e::DaemonProcess>(home.path(), socket);
    ASSERT_TRUE(daemon->waitAccepting());

    // The daemon the client launches later keeps its files in the temporary home.
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", QByteArray::fromStdString(home.path().string()));
    struct RestoreHome {
        QByteArray value;
        ~RestoreHome() { qputenv("HOME", value); }
    } restoreHome{oldHome};

    DaemonClient client(socket.string(), e2e::daemonExe());
    std::vector<std::string> instances;
    std::vector<std::uint64_t> events;
    int disconnects = 0;
    client.hooks().onSnapshot = [&](const EventSnapshot& s) { instances.push_back(s.instance); };
    client.hooks().onEvent = [&](const EventEnvelope& e) { events.push_back(e.sequence); };
    client.hooks().onDisconnect = [&] { ++disconnects; };
    QSignalSpy staleChanges(&client, &DaemonClient::staleChanged);
    client.start();
    ASSERT_TRUE(waitFor([&] { return client.core().live(); }));
    EXPECT_FALSE(client.down());
    EXPECT_FALSE(client.stale());  // the daemon's executable is the one it runs
    EXPECT_EQ(staleChanges.size(), 0);

    // A request's effects come back as events, in order.
    auto renamed = callDaemon(client, {{"type", "layout.command"},
                                 {"command", JSONValue::Object{{"op", "label"},
                                                               {"session", "default"},
                                                               {"label", "Work"}}}});
    ASSERT_TRUE(renamed.ok()) << renamed.message();
    EXPECT_EQ(renamed->type, "ok");
    ASSERT_TRUE(waitFor([&] { return !events.empty(); }));
    for (std::size_t i = 1; i < events.size(); ++i) EXPECT_EQ(events[i], events[i - 1] + 1);

    // The daemon dies with a request waiting; the client launches a new one.
    daemon->signal(SIGSTOP);
    std::optional<Result<Msg>> waiting;
    client.core().request(JSONValue::Object{{"type", "ping"}},
                          [&](Result<Msg> r) { waiting = std::move(r); });
    daemon.reset();
    ASSERT_TRUE(waitFor([&] { return waiting.has_value(); }));
    EXPECT_EQ(waiting->message(), "daemon disconnected");
    ASSERT_TRUE(waitFor([&] { return instances.size() == 2 && client.core().live(); }));
    EXPECT_NE(instances[1], instances[0]);
    EXPECT_EQ(disconnects, 1);
    auto pong = callDaemon(client, {{"type", "ping"}});
    ASSERT_TRUE(pong.ok()) << pong.message();

    // The launched daemon is not our child; stop it by its process id.
    const std::string& instance = instances[1];
    e2e::stopLaunched(static_cast<pid_t>(std::stol(instance.substr(0, instance.find('-')))));
}

TEST(AppQtClientEndToEnd, GivesUpWhenTheDaemonCannotBeLaunched) {
    e2e::TempDir home;
    DaemonClient client((home.path() / "none.sock").string(), (home.path() / "missing").string());
    QSignalSpy downChanges(&client, &DaemonClient::downChanged);
    client.start();
    std::optional<Result<Msg>> reply;
    client.core().request(JSONValue::Object{{"type", "ping"}},
                          [&](Result<Msg> r) { reply = std::move(r); });
    ASSERT_TRUE(waitFor([&] { return reply.has_value(); }));
    EXPECT_EQ(reply->message(),
              "cannot launch " + (home.path() / "missing").string() + ": No such file or directory");
    EXPECT_TRUE(client.down());
    ASSERT_EQ(downChanges.size(), 1);
    EXPECT_EQ(downChanges[0][0].toBool(), true);
}

}  // namespace
}  // namespace app

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
