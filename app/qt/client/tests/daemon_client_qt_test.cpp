// The Qt client against the real daemon: connection through QLocalSocket,
// requests and events on the Qt event loop, and recovery when the daemon dies.
#include "app/qt/client/daemon_client.h"

#include <signal.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "app/core/client/frame_decoder.h"
#include "app/qt/tests/event_loop_wait.h"
#include "app/tests/daemon_process.h"
#include "support/base64.h"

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

// A daemon on a socket the test made: it answers the handshake, then writes
// a large burst of output at once.
class BurstServer {
  public:
    explicit BurstServer(const std::filesystem::path& socket) {
        server_.listen(QString::fromStdString(socket.string()));
        QObject::connect(&server_, &QLocalServer::newConnection, [this] {
            peer_ = server_.nextPendingConnection();
            QObject::connect(peer_, &QLocalSocket::readyRead, [this] { answer(); });
        });
    }
    bool listening() const { return server_.isListening(); }
    bool subscribed() const { return subscribed_; }

    // The output, as frames of the daemon's own form; what they carry.
    std::string burst(int frames, std::size_t bytesEach) {
        std::string carried;
        std::string wire;
        for (int n = 0; n < frames; ++n) {
            std::string bytes;
            while (bytes.size() < bytesEach) bytes += "frame " + std::to_string(n) + " line " + std::to_string(bytes.size()) + "\r\n";
            carried += bytes;
            wire += FrameDecoder::frame("{\"data\":\"" + base64::encode(bytes) + "\",\"end\":" +
                                        std::to_string(carried.size()) + ",\"terminal\":\"t1\",\"type\":\"output\"}");
        }
        peer_->write(wire.data(), qint64(wire.size()));
        return carried;
    }

  private:
    void answer() {
        const QByteArray bytes = peer_->readAll();
        auto payloads = decoder_.push(std::string_view(bytes.constData(), std::size_t(bytes.size())));
        ASSERT_TRUE(payloads.ok());
        for (const std::string& payload : *payloads) {
            auto msg = Msg::decode(payload);
            ASSERT_TRUE(msg.ok());
            std::string reply;
            const std::string id = std::to_string(msg->id.value_or(0));
            if (msg->type == "hello") {
                reply = R"({"id":)" + id + R"(,"type":"hello_ok","protocol":2,"stale":false})";
            } else if (msg->type == "events.subscribe_all") {
                reply = R"({"id":)" + id + R"(,"type":"events.subscribed","subscription":"app","snapshot":)"
                        R"({"protocol":2,"instance":"I","sequence":1,"sessions":{}}})";
                subscribed_ = true;
            }
            if (!reply.empty()) {
                const std::string frame = FrameDecoder::frame(reply);
                peer_->write(frame.data(), qint64(frame.size()));
            }
        }
    }

    QLocalServer server_;
    QLocalSocket* peer_ = nullptr;
    FrameDecoder decoder_;
    bool subscribed_ = false;
};

// While the views are behind, the client leaves the daemon's output in the
// socket; once they have caught up it reads on, and every byte arrives, in
// order, without the views asking twice.
TEST(AppQtClientBackPressure, OutputLeftInTheSocketWhileTheViewsAreBehindArrivesWhole) {
    e2e::TempDir home;
    std::filesystem::permissions(home.path(), std::filesystem::perms::owner_all);
    const auto socket = home.path() / "daemon.sock";
    BurstServer daemon(socket);
    ASSERT_TRUE(daemon.listening());
    DaemonClient client(socket.string(), (home.path() / "missing").string());
    std::string got;
    bool behind = false;
    client.hooks().onOutput = [&](const std::string&, const std::string& bytes, std::optional<std::uint64_t>) {
        got += bytes;
        behind = true;
    };
    client.hooks().outputBacklogged = [&] { return behind; };
    client.start();
    ASSERT_TRUE(waitFor([&] { return client.core().live() && daemon.subscribed(); }));

    // Far more than the socket and the client's read buffer hold.
    const std::string sent = daemon.burst(96, 64 * 1024);
    ASSERT_TRUE(waitFor([&] { return !got.empty(); }));
    EXPECT_TRUE(client.core().readingPaused());
    // Held: the rest does not come however long the loop runs.
    EXPECT_FALSE(waitFor([&] { return got.size() == sent.size(); }, 500));
    EXPECT_LT(got.size(), sent.size());

    // Caught up, again and again: each time one more read comes through.
    for (int round = 0; round < 1000 && got.size() < sent.size(); ++round) {
        const std::size_t before = got.size();
        behind = false;
        client.core().resumeReading();
        ASSERT_TRUE(waitFor([&] { return got.size() > before; })) << got.size() << " of " << sent.size();
    }
    EXPECT_EQ(got.size(), sent.size());
    EXPECT_TRUE(got == sent);
}

}  // namespace
}  // namespace app

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
