// The Qt client against the real daemon: connection through QLocalSocket,
// requests and events on the Qt event loop, and recovery when the daemon dies.
#include "app/qt/client/daemon_client.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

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


// A daemon on a socket the test made, served by a thread of its own with
// blocking writes, so that it writes while the test keeps the main thread
// busy. It answers the handshake, then writes a burst of output when asked,
// and may close the connection after it.
class ThreadedDaemon {
  public:
    explicit ThreadedDaemon(const std::filesystem::path& socket) {
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket.c_str());
        listening_ = ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                     ::listen(listener_, 4) == 0;
        if (listening_) thread_ = std::thread([this] { serve(); });
    }
    ~ThreadedDaemon() {
        {
            std::lock_guard lock(mutex_);
            quitting_ = true;
        }
        changed_.notify_all();
        // Wakes the thread from an accept, or from a write nobody reads.
        ::shutdown(listener_, SHUT_RDWR);
        if (const int peer = peer_.load(); peer >= 0) ::shutdown(peer, SHUT_RDWR);
        if (thread_.joinable()) thread_.join();
        if (peer_ >= 0) ::close(peer_);
        ::close(listener_);
    }
    bool listening() const { return listening_; }
    bool subscribed() const { return subscribed_; }

    // Starts writing `frames` output frames of `bytesEach` bytes each for
    // terminal t1; returns what they carry.
    std::string burst(int frames, std::size_t bytesEach, bool closeAfter) {
        std::string carried;
        std::string wire;
        for (int n = 0; n < frames; ++n) {
            std::string bytes;
            while (bytes.size() < bytesEach) bytes += "frame " + std::to_string(n) + " line " + std::to_string(bytes.size()) + "\r\n";
            carried += bytes;
            wire += FrameDecoder::frame("{\"data\":\"" + base64::encode(bytes) + "\",\"end\":" +
                                        std::to_string(carried.size()) + ",\"terminal\":\"t1\",\"type\":\"output\"}");
        }
        {
            std::lock_guard lock(mutex_);
            wire_ = std::move(wire);
            closeAfter_ = closeAfter;
            burstAsked_ = true;
        }
        changed_.notify_all();
        return carried;
    }
    // Waits, without turning any event loop, until the burst is written.
    bool waitWritten(std::chrono::seconds limit) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [this] { return written_; });
    }

  private:
    void serve() {
        const int peer = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (peer < 0) return;
        peer_ = peer;
        FrameDecoder decoder;
        char buffer[4096];
        while (!subscribed_) {
            const ssize_t n = ::read(peer, buffer, sizeof buffer);
            if (n <= 0) return;
            auto payloads = decoder.push(std::string_view(buffer, std::size_t(n)));
            if (!payloads) return;
            for (const std::string& payload : *payloads) {
                auto msg = Msg::decode(payload);
                if (!msg) return;
                const std::string id = std::to_string(msg->id.value_or(0));
                std::string reply;
                if (msg->type == "hello") {
                    reply = R"({"id":)" + id + R"(,"type":"hello_ok","protocol":2,"stale":false})";
                } else if (msg->type == "events.subscribe_all") {
                    reply = R"({"id":)" + id + R"(,"type":"events.subscribed","subscription":"app","snapshot":)"
                            R"({"protocol":2,"instance":"I","sequence":1,"sessions":{}}})";
                }
                if (!reply.empty() && !writeAll(peer, FrameDecoder::frame(reply))) return;
                if (msg->type == "events.subscribe_all") subscribed_ = true;
            }
        }
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return burstAsked_ || quitting_; });
        if (quitting_) return;
        const std::string wire = wire_;
        const bool closeAfter = closeAfter_;
        lock.unlock();
        const bool wrote = writeAll(peer, wire);
        if (wrote && closeAfter) ::shutdown(peer, SHUT_RDWR);
        lock.lock();
        written_ = wrote;
        changed_.notify_all();
    }
    static bool writeAll(int fd, std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            bytes.remove_prefix(std::size_t(n));
        }
        return true;
    }

    int listener_ = -1;
    bool listening_ = false;
    std::atomic<int> peer_{-1};
    std::atomic<bool> subscribed_{false};
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string wire_;
    bool closeAfter_ = false;
    bool burstAsked_ = false;
    bool written_ = false;
    bool quitting_ = false;
    std::thread thread_;
};

// The socket is read while the main thread is busy (painting, in the app):
// the daemon gets rid of far more than the socket holds without the event
// loop turning once, and all of it, then the end of the connection, reaches
// the core in order once the loop turns.
TEST(AppQtClientReader, OutputIsTakenOffTheSocketWhileTheMainThreadIsBusy) {
    e2e::TempDir home;
    std::filesystem::permissions(home.path(), std::filesystem::perms::owner_all);
    const auto socket = home.path() / "daemon.sock";
    ThreadedDaemon daemon(socket);
    ASSERT_TRUE(daemon.listening());
    DaemonClient client(socket.string(), (home.path() / "missing").string());
    std::string got;
    int disconnects = 0;
    std::size_t gotAtDisconnect = 0;
    client.hooks().onOutput = [&](const std::string&, const std::string& bytes, std::optional<std::uint64_t>) {
        got += bytes;
    };
    client.hooks().onDisconnect = [&] {
        if (disconnects++ == 0) gotAtDisconnect = got.size();
    };
    client.start();
    ASSERT_TRUE(waitFor([&] { return client.core().live() && daemon.subscribed(); }));

    // About 5.6 MB on the wire: many times what the socket holds, less than
    // the reader's buffer.
    const std::string sent = daemon.burst(64, 64 * 1024, true);
    ASSERT_TRUE(daemon.waitWritten(std::chrono::seconds(60))) << "the daemon's output waited for the main thread";
    EXPECT_TRUE(got.empty());  // nothing reaches the core off the event loop

    ASSERT_TRUE(waitFor([&] { return disconnects > 0; }));
    EXPECT_EQ(gotAtDisconnect, sent.size());
    EXPECT_TRUE(got == sent);
}

// The daemon ends the connection while the views are behind: what it wrote
// before the end is still read (as the views catch up) and handed over
// whole, and only then is the connection reported lost.
TEST(AppQtClientReader, OutputBeforeTheEndArrivesWholeWhileTheViewsAreBehind) {
    e2e::TempDir home;
    std::filesystem::permissions(home.path(), std::filesystem::perms::owner_all);
    const auto socket = home.path() / "daemon.sock";
    ThreadedDaemon daemon(socket);
    ASSERT_TRUE(daemon.listening());
    DaemonClient client(socket.string(), (home.path() / "missing").string());
    std::string got;
    bool behind = false;
    int disconnects = 0;
    std::size_t gotAtDisconnect = 0;
    client.hooks().onOutput = [&](const std::string&, const std::string& bytes, std::optional<std::uint64_t>) {
        got += bytes;
        behind = true;
    };
    client.hooks().outputBacklogged = [&] { return behind; };
    client.hooks().onDisconnect = [&] {
        if (disconnects++ == 0) gotAtDisconnect = got.size();
    };
    client.start();
    ASSERT_TRUE(waitFor([&] { return client.core().live() && daemon.subscribed(); }));

    // More than the reader's buffer and the socket hold together.
    const std::string sent = daemon.burst(160, 64 * 1024, true);
    ASSERT_TRUE(waitFor([&] { return !got.empty(); }));
    EXPECT_TRUE(client.core().readingPaused());
    for (int round = 0; round < 1000 && disconnects == 0; ++round) {
        const std::size_t before = got.size();
        behind = false;
        client.core().resumeReading();
        ASSERT_TRUE(waitFor([&] { return got.size() > before || disconnects > 0; }))
            << got.size() << " of " << sent.size();
    }
    ASSERT_TRUE(waitFor([&] { return disconnects > 0; }));
    EXPECT_TRUE(daemon.waitWritten(std::chrono::seconds(60)));
    EXPECT_EQ(gotAtDisconnect, sent.size());
    EXPECT_TRUE(got == sent);
}

}  // namespace
}  // namespace app

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
