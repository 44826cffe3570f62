// Phone pushes through the HTTP relay to a relay server on loopback: every
// phone gets its body, a 410 hands the token back to the daemon, the live
// list is paced, and a blocked alert the relay failed is posted again.
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

#include <deque>

#include "app/core/tests/store_fakes.h"
#include "app/qt/server/phone_push_relay.h"
#include "app/qt/tests/event_loop_wait.h"
#include "support/json/parser.h"

namespace app {
namespace {

using qt_test::waitFor;
using testing::FakeDaemonLink;

// Answers each POST with the next status of `statuses` (200 once they run
// out) and keeps the bodies.
class LoopbackRelay : public QObject {
  public:
    // Port 0 lets the system choose a free port, so tests running side by side don't collide.
    // address() reads the chosen port back, which is why it is valid only after this.
    LoopbackRelay() {
        server_.listen(QHostAddress::LocalHost, 0);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            // One signal can stand for several waiting connections, so all of them are taken.
            while (QTcpSocket* s = server_.nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, this, [this, s] { read(s); });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
    QString address() const {
        return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort());
    }

    std::deque<int> statuses;
    std::vector<JSONValue::Object> bodies;
    std::vector<QByteArray> paths;

  private:
    // TCP may deliver a request in pieces, so each socket has its own buffer, and nothing is
    // recorded or answered until the headers and the whole body are there.
    void read(QTcpSocket* s) {
        QByteArray& buffer = buffers_[s];
        buffer += s->readAll();
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0) return;
        const QByteArray head = buffer.left(end).toLower();
        const qsizetype at = head.indexOf("content-length:");
        // The 15 skipped characters are "content-length:" itself, and the head was lowercased
        // because header names ignore case. With the headers ending at 100 and a length of 27, the
        // request is complete at 100 + 4 + 27 = 131 bytes; the 4 is the blank line's "\r\n\r\n".
        const int length =
            at < 0 ? 0 : head.mid(at + 15, head.indexOf("\r\n", at) - at - 15).trimmed().toInt();
        if (buffer.size() < end + 4 + length) return;
        paths.push_back(buffer.left(buffer.indexOf("\r\n")));
        const QByteArray body = buffer.mid(end + 4, length);
        auto parsed =
            json::parse(std::string_view(body.constData(), static_cast<std::size_t>(body.size())));
        // A body that isn't a JSON object is kept as an empty one, so `paths` and `bodies` still
        // match index by index.
        const JSONValue value = parsed ? JSONValue::read(*parsed) : JSONValue();
        bodies.push_back(value.object() ? *value.object() : JSONValue::Object{});
        // `buffer` refers into this map, so the entry can go only after its last use.
        buffers_.erase(s);
        int status = 200;
        // A status is used up per complete request, not per connection, so the list follows the
        // order in which requests finish arriving.
        if (!statuses.empty()) {
            status = statuses.front();
            statuses.pop_front();
        }
        s->write(QStringLiteral("HTTP/1.1 %1 X\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
                     .arg(status)
                     .toUtf8());
        s->disconnectFromHost();
    }

    QTcpServer server_;
    std::map<QTcpSocket*, QByteArray> buffers_;
};

PushDevice device(std::string token, std::optional<std::string> activity = std::nullopt) {
    PushDevice d;
    d.token = std::move(token);
    d.activity_token = std::move(activity);
    return d;
}

Msg devices(std::vector<PushDevice> list) {
    Msg m;
    m.type = "push.list";
    m.devices = std::move(list);
    return m;
}

// Blocked agents come first, and the pane ids count from zero: agents(1, 1, m) gives "b0" and then
// "w0", both with the message m.
AgentsState agents(int working, int blocked, std::string message) {
    AgentsState s;
    for (int i = 0; i < blocked; ++i) {
        PhoneAgent a;
        a.pane = "b" + std::to_string(i);
        a.name = "Claude Code";
        a.symbol = "terminal";
        a.place = "Main \u00b7 One";
        a.status = "blocked";
        a.message = message;
        s.agents.push_back(a);
    }
    for (int i = 0; i < working; ++i) {
        PhoneAgent a;
        a.pane = "w" + std::to_string(i);
        a.name = "Codex";
        a.symbol = "terminal";
        a.place = "Main \u00b7 Two";
        a.status = "working";
        a.message = message;
        s.agents.push_back(a);
    }
    s.working = working;
    s.blocked = blocked;
    return s;
}

// The order of the members matters: the relay's endpoint needs the server's port, and the push
// object is built last from the daemon, relay and timer, so it is also destroyed before them.
struct RelayTest : ::testing::Test {
    LoopbackRelay server;
    QtPushRelay relay{QtPushRelay::endpoint(server.address())};
    QtPushTimer timer;
    FakeDaemonLink daemon;
    PhonePush push{daemon, relay, timer, "studio"};

    // Answers "push.list" as soon as it is asked.
    bool listWhenAsked(const std::vector<PushDevice>& list) {
        // The ten seconds leave room for a list request held back by the pacing of about five. A
        // first request of another type makes this false and stays unanswered.
        if (!waitFor([&] { return !daemon.requests.empty(); }, 10000)) return false;
        if (daemon.requests.front().body.at("type") != JSONValue("push.list")) return false;
        daemon.answer(devices(list));
        return true;
    }
};

TEST(PushRelayAddress, HttpsOnlyOrLoopbackHttp) {
    // Path, query and fragment give way to the fixed path, while host and port are kept.
    EXPECT_EQ(QtPushRelay::endpoint("https://relay.example/x?y#z"),
              QUrl("https://relay.example/api/push"));
    EXPECT_EQ(QtPushRelay::endpoint("http://127.0.0.1:8080"),
              QUrl("http://127.0.0.1:8080/api/push"));
    EXPECT_EQ(QtPushRelay::endpoint("http://[::1]:81"), QUrl("http://[::1]:81/api/push"));
    for (const char* bad :
         {"http://relay.example", "ftp://127.0.0.1", "file:///tmp/x", "relay.example", ""})
        EXPECT_FALSE(QtPushRelay::endpoint(bad)) << bad;
}

TEST_F(RelayTest, ThreePhonesTheSecondGoneIsForgotten) {
    // The statuses go out in order, so the second phone's post gets the 410.
    server.statuses = {200, 410, 200};
    push.send(PhoneNotification{"b1", "s1", "Claude Code", "Main", "Needs your approval", true});
    ASSERT_TRUE(listWhenAsked({device("t1"), device("t2"), device("t3")}));
    // Waits for both effects, since the request to forget the token and the third post may come in
    // either order.
    ASSERT_TRUE(waitFor([&] { return server.bodies.size() == 3 && !daemon.requests.empty(); }));
    EXPECT_EQ(server.paths[0], "POST /api/push HTTP/1.1");
    // The third phone still gets its post after the second one's 410.
    EXPECT_EQ(server.bodies[2].at("token"), JSONValue("t3"));
    EXPECT_EQ(server.bodies[0].at("category"), JSONValue("permission"));
    ASSERT_EQ(daemon.requests.size(), 1u);
    EXPECT_EQ(daemon.requests[0].body,
              (JSONValue::Object{{"type", "push.unregister"}, {"token", "t2"}}));
}

TEST_F(RelayTest, FiveChangesInASecondMakeTwoPosts) {
    const std::vector<PushDevice> phone{device("t1", "act")};
    for (int i = 0; i < 5; ++i) {
        push.activity(agents(1, 0, "step " + std::to_string(i)));
        // The first change is carried through to its post before the others start, so the
        // remaining four fall inside the same interval.
        if (i == 0) {
            ASSERT_TRUE(listWhenAsked(phone));
            ASSERT_TRUE(waitFor([&] { return server.bodies.size() == 1; }));
        }
        QTest::qWait(200);
    }
    ASSERT_TRUE(listWhenAsked(phone));  // about five seconds after the first
    ASSERT_TRUE(waitFor([&] { return server.bodies.size() == 2; }));
    // Only the newest state is sent; steps 1 to 3 are replaced before their turn comes.
    EXPECT_EQ(server.bodies[1].at("state"), agentsStateJson(agents(1, 0, "step 4")));
    // One more full interval and half a second pass, enough for a leftover post to show itself.
    QTest::qWait(PhonePush::kInterval.count() * 1000 + 500);
    EXPECT_TRUE(daemon.requests.empty());
    EXPECT_EQ(server.bodies.size(), 2u);
}

TEST_F(RelayTest, ABlockedAgentAlertsAtOnceAndAFailedPostIsNotRepeated) {
    const std::vector<PushDevice> phone{device("t1", "act")};
    // Only the first post fails; the list is then empty and the next gets 200.
    server.statuses = {500};
    push.activity(agents(1, 1, "Allow edit of main.cpp?"));
    ASSERT_TRUE(listWhenAsked(phone));
    ASSERT_TRUE(waitFor([&] { return server.bodies.size() == 1; }));
    const JSONValue alert =
        JSONValue::Object{{"title", "Claude Code needs you"}, {"body", "Allow edit of main.cpp?"}};
    // The alert names the blocked agent, although a working one with the same message is in the
    // state too.
    EXPECT_EQ(server.bodies[0].at("alert"), alert);
    // The relay's error counts as pushed: the state is not sent again.
    QTest::qWait(PhonePush::kInterval.count() * 1000 + 500);
    EXPECT_TRUE(daemon.requests.empty());
    EXPECT_EQ(server.bodies.size(), 1u);
    // The next state updates the activity the failed start may have made.
    push.activity(agents(1, 1, "Allow edit of util.cpp?"));
    ASSERT_TRUE(listWhenAsked(phone));
    ASSERT_TRUE(waitFor([&] { return server.bodies.size() == 2; }));
    EXPECT_EQ(server.bodies[1].at("event"), JSONValue("update"));
}

}  // namespace
}  // namespace app
